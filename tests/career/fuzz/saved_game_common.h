// The series of the saved-game fuzz target and its seeds: names beginning
// with 'S' are series of two computer drivers, every other name is unknown.
#pragma once

inline int fuzz_series_drivers(const char* name, int) { return name[0] == 'S' ? 2 : -1; }
