// The in-race display's module. What is built so far is the start-up switch
// "-defaulttexelrules", which the display's drawing reads; the rest of the
// display joins this module. Main thread only.
#pragma once

// Sets the default-texel-rules switch (off until called; the start-up calls
// it for "-defaulttexelrules"). It stays set for the life of the program.
void RI_SetDefaultTexelRules();
// Whether the switch is set.
bool ri_default_texel_rules();
// Clears the switch (tests).
void ri_test_reset();
