// The video pages' commands and toggle feeders ("OptionsVideo" and
// "OptionsVideoMore"): the adapters, colour depths and resolutions the
// graphics layer offers, shown as groups of the shell store, and the
// rendering options of the rendering options store ("render.str", reached
// through `D3D8_GetOptionsStore`), each shown as a text of the shell
// store's section "video options" from the language texts.
//
// Shell-store layout: "group sections"/"video device" lists one section
// "video device %u" per adapter and "group index"/"video device" is the
// chosen one; each adapter's section holds "colour depths", "bpp 16
// resolutions", "bpp 32 resolutions" (with two depths), "avail
// resolutions" (the current depth's list), "screen resolution" (the chosen
// "W x H"), "current colour depth index" (0 = 16 bit, 1 = 32 bit),
// "current colour depth", "device name" and "device name 2" (the name
// wrapped at 20 characters). The group "video options" has one section of
// the same name with "particles", "gamma", "lighting detail",
// "filtering", "multisampling", "shadow", "shadow string", "particle
// string" and "skidmark string".
//
// The display mode the player picks is stored by `UpdateVideoOptions`;
// `apply_video_options` also asks the shell to restart in it on the video
// page. Every other option changes its key at once and takes effect at the
// next race or shell start. Commands are entries of the named-function
// tables; the toggle feeders return 1 when the option equals their
// argument (or is on), else 0. Main thread only.
#pragma once

// Builds the adapter groups once per run and writes every option's text;
// shows "pbApply" when the chosen adapter is not the one in use, and
// enables the buttons of the options the device supports.
void reset_video_options();
// Stores the chosen adapter and mode and the two in-memory render flags;
// apply also asks the shell for the display-mode restart.
void UpdateVideoOptions();
void apply_video_options();
// Shows "pbApply" when the chosen adapter, resolution or depth is not the
// stored one.
void update_apply_button();
void NextColourDepth();
void PreviousColourDepth();
void update_particle_slider();
void update_gamma();
void set_shadow_level();
void NextFiltering();
void PreviousFiltering();
void NextMultisampling();
void PreviousMultisampling();
// The render flag "alpha"/"render" kept in memory until the mode is stored.
void toggle_alpha();
void toggle_environment_mapping();
void toggle_high_res_textures();
void toggle_32bit_textures();
void toggle_wait_for_refresh();
void toggle_specular();
int get_video_option(int option);
int get_shadow_level(int level);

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

// Steps the filtering setting by `step` (0 refreshes) over the settings
// the device supports, 1 .. 3 wrapping; stores it and writes its text.
void step_filtering(int step);
// Cuts `text` into at most 16 lines of at most `width` characters, not
// splitting a run of letters unless it fills a whole line; trailing blanks
// of a line are dropped. Fatal "Can't wrap text to 0 characters." for 0.
int wrap_text_lines(const char* text, int width, char*** out_lines);
// One block: n row pointers, then n rows of width x height bytes (fatal
// "Out of memory." when it cannot be had). Free it with free().
char** alloc_string_table(int n, int width, int height);

// For tests: the adapter groups are built again at the next reset.
void video_options_test_reset();
