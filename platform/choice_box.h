// A modal box that asks the player to pick one of a few choices, and the
// list of the host's displays.
//
// `choice_box_show` shows the text with one button per choice and blocks
// until one is pressed. It returns the index of the button, or -1 when the
// box was closed without a choice. With no display to show it on (headless
// runs) nobody can answer, so the default choice is taken. Tests install a
// capture that answers instead of the player. Main thread only.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Answers for the player: the index of the choice, or -1 for a closed box.
using ChoiceBoxCapture = int (*)(const char* title, const char* text,
                                 const std::vector<std::string>& choices, int default_choice);

// `default_choice` is taken by the Return key, `escape_choice` by Escape
// (either may be -1 for none).
int choice_box_show(const char* title, const char* text, const std::vector<std::string>& choices,
                    int default_choice, int escape_choice);
// nullptr removes the capture.
void choice_box_set_capture(ChoiceBoxCapture capture);

// The names of the displays in display order; exactly one name when there is
// no real display (headless) or the video layer has not started.
std::vector<std::string> display_names();

}  // namespace plat
