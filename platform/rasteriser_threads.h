// The thread count of Mesa's software rasteriser, when the user has not
// chosen one (LP_NUM_THREADS unset or empty).
//
// Left to itself the rasteriser starts a thread for every core the process
// may use. A race frame at the display's rate is a few milliseconds of
// rasterising, cut into many small scenes (the shadow and mirror passes, the
// HUD), and each hand-off wakes every thread and waits for the last: on six
// cores the race costs about twice the CPU it does on one, for the same
// frame rate. Two threads keep the uncapped frame rate and most of the
// parallelism a larger screen wants; with fewer than three usable cores the
// main thread rasterises itself (a single rasteriser thread only adds the
// hand-off, and two would compete with the main thread). Other drivers
// ignore the variable.
#pragma once

namespace plat {

// The count for `usable_cores` cores (0: the calling thread rasterises).
int software_rasteriser_threads(int usable_cores);

// Sets LP_NUM_THREADS for this process from the cores it may run on, unless
// the user set it. Called before the first graphics context exists (the
// rasteriser reads it once, when it starts); later calls change nothing.
void choose_software_rasteriser_threads();

}  // namespace plat
