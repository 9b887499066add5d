// The demo in-race display's layout store, shared by the demo data builder
// and the tests: the sections and keys `RI_LoadLayout` reads, in 1280-pixel
// design units, for the demo's display textures (256 texels a side: hud1
// the position, lap, split, lap-record and damage-diagram plates; hud2 the
// tachometer, needle, tear-off plate, cockpit gear plate and damage marks;
// hud3 the lap-time and final-placing plates).
#pragma once
#include <string>

std::string ri_demo_layout();
