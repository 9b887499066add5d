// The video pages' commands and toggle feeders that change the rendering
// options store ("render.str", reached through `D3D8_GetOptionsStore`) at
// once: the skid-mark level and the lighting detail. Each writes its text
// into the shell store's section "video options" ("skidmark string",
// "lighting detail") from the language texts. The commands are entries of
// the named-function tables; the feeders return 1 when the option equals
// their argument, else 0.
//
// Main thread only.
#pragma once

// Skid-mark levels 0 (none) to 4 ("misc"/"skidmarks", default 2), then the
// text.
void set_skidmark_level_0();
void set_skidmark_level_1();
void set_skidmark_level_2();
void set_skidmark_level_3();
void set_skidmark_level_4();
// Writes "skidmark string" for the stored level (empty outside 0 .. 4).
void update_skidmark_text();
int get_skidmark_level(int level);

// "lighting"/"detail level" 1 (high) or 0 (low), and its text.
void SetHighLightingDetail();
void SetLowLightingDetail();
int get_lighting_detail_level(int level);
