// The raw input events of one frame, read by one reader for every frame
// that plays a race: the race's own, the network race's and the replay
// viewer's.
//
// The reader hands the frame's raw events, in order, to the frame's taker
// (its camera, its actions, its hotkeys). An Escape key down is asked first
// whether it hands the keyboard on (it opens an escape menu, or leaves the
// race or the viewer): when it does, it is that hand-over's alone, and the
// reading stops there. No later event of the frame reaches the camera or the
// actions; they wait in the queue for whoever has the keyboard now (the
// escape menu reads them), or go with the queue when the race ends. An
// Escape that hands nothing on (an edit box has the keyboard) is an ordinary
// event for the taker.
//
// Called from the main thread only, once per frame, between the latch clear
// and the action update of the caller's input step.
#pragma once

#include "race/race_event.h"

// `next` gives 1 and the next raw event, or 0 when none waits; `escape` acts
// on an Escape key down and gives 1 when it handed the keyboard on; `take`
// gets every other event. Returns 1 when an Escape handed the keyboard on.
int frame_keys_read(int (*next)(RaceRawEvent* out), int (*escape)(),
                    void (*take)(const RaceRawEvent& event));
