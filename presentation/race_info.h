// The in-race display (HUD): the 2-D overlay drawn after the 3-D picture:
// damage diagram, tachometer with gear (or the cockpit's dash needle), lap
// counter, position, tear-offs, lap times, the time split to the car ahead
// or behind, the lap-record flash, the final placing panel, race messages
// with a waving flag and the caution countdown.
//
// Every element's place and texture rectangle come from the per-language
// layout store "%sqsii\hud_%s.str" in 1280-pixel design units (k = screen
// width / 1280); each section has "x" and "y", its origin (negative: from
// the right or bottom edge), icons "<P>X" "<P>Y" "<P>W" "<P>H" "<P>U" "<P>V"
// (offset, size in design units, texture place in texels), texts "<P>X"
// "<P>Y". All numbers are drawn with the HUD font, whose digits for counts
// sit at the letters "a" to "j" (`RI_SetNumber` adds 49 to each character);
// lap times use the plain digits.
//
// The display reads cars and laps through lap tracking and the car records
// and the damage model's readers of the view car, and reaches what lives
// above it (the tyre-wear option, visor tear-offs, the race
// session's state, commentary, the driver's animated meshes) through
// `RaceInfoNeighbours`, whose defaults show no damage and no tear-offs.
//
// Update apart from draw: `RI_Update` keeps the lap history, the lap
// record, the splits, the final placing and the countdown and runs the
// panels' animations once per race frame, whether or not the display is
// shown; `RI_Draw` only draws. Texts are compiled to glyphs when their
// value changes. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "race/race_event.h"

struct Store;

// One textured screen rectangle.
struct RI_Icon {
  float left = 0, right = 0, top = 0, bottom = 0;                         // screen pixels
  uint32_t colour[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};  // ARGB per corner
  // Corner texture coordinates in texels: top-left, top-right,
  // bottom-right, bottom-left.
  float u[4] = {}, v[4] = {};
  int shown = 0;
  float timer = 0;  // seconds shown (lap record, final placing)
  int fade_active = 0;
  float fade_elapsed = 0, fade_duration = 0;  // seconds
  int fade_start[4] = {}, fade_end[4] = {};   // alpha, red, green, blue
  int slide_active = 0;
  float slide_elapsed = 0, slide_duration = 0;                 // seconds
  int slide_x0 = 0, slide_y0 = 0, slide_x1 = 0, slide_y1 = 0;  // top-left corner
};

// One text field.
struct RI_Text {
  int value = -1;  // the last number shown, where the element keeps one
  int shown = 0;   // message texts
  int count = 0;   // glyphs
  std::vector<int32_t> glyphs;
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels
  int font = 0;
  uint8_t red = 255, green = 255, blue = 255, alpha = 255;
  int anchor_x = 0;  // the layout's left edge, where right-aligned texts end
};

// A time display: minutes, ":", seconds, ":", hundredths.
struct RI_Time {
  RI_Text part[5];
};

constexpr int kRaceInfoLapTimes = 100;  // the leader's times are kept for laps 1..100
constexpr int kRaceInfoDesignWidth = 1280;

struct RaceInfoNeighbours {
  // The race session froze its results (no more lap bookkeeping).
  int (*results_frozen)();
  // The race event's type (5: no lap-record commentary).
  int (*event_type)();
  // Plays a commentary line ("lap record").
  void (*announce_race)(const char* key);
  // Tyre wear is on (the damage model's own switch says whether damage is
  // shown at all).
  int (*tyre_wear_on)();
  // Visor tear-offs: in use, left, and at the start.
  int (*tear_offs_on)();
  int (*tear_offs_left)();
  int (*tear_offs_start)();
  // Loads an animated mesh into the driver; its index.
  int (*load_anim_mesh)(const char* path);
};
void RI_SetNeighbours(const RaceInfoNeighbours& neighbours);

// Where the display reads laps and positions: lap tracking's own queries
// unless a test gives a scripted race. Every slot must be set.
struct RaceInfoLaps {
  int (*car_position)(int car);  // 0 = leading
  int (*num_cars)();
  int (*car_finish_place)(int car);  // 0-based, -1 still racing
  float (*car_current_lap_time)(int car);
  float (*car_last_lap_time)(int car);
  int (*car_laps)(int car);
  int (*car_in_position)(int position);  // -1 none
  float (*race_time)();
  int (*car_race_laps)(int car);
};
// Null gives lap tracking back.
void RI_SetLapSource(const RaceInfoLaps* laps);
// The source in use (the car tags read it too).
const RaceInfoLaps& RI_GetLapSource();

// Sets the default-texel-rules switch (off until called; the start-up calls
// it for "-defaulttexelrules"). It stays set for the life of the program.
void RI_SetDefaultTexelRules();
bool ri_default_texel_rules();

// Race start, after the race scene: font, textures, flag animations and
// layout. Fatal "Unable to load Flag animation\n%s" and "Unable to load
// victory flag animation\n%s" (the animation's path), the layout's errors
// (its path, then the store's fault with the line of a parse failure) and the
// font's.
void RI_Init();
// Race end: the flag animations and every font freed, text clipping on.
void RI_Free();
// A restart of the session: layout, texts and values as at `RI_Init`.
void RI_Reset();
// Once per race frame, shown or not: the bookkeeping of laps, record,
// splits, placing and countdown, and the panels' animations.
void RI_Update(int race_started);
// The frame's overlay; nothing when `visible` is 0.
void RI_Draw(int race_started, int cockpit, int visible);

void RI_SetMessage(int message);
int RI_GetMessage();
// 2 shows or hides "SESSION OVER", 3 "QUALIFYING OVER"; 1 changes nothing.
void RI_ShowSessionEnd(int type, int on);
void RI_SetFinalPlacing(int place);  // 1-based, 0 none
int RI_GetFinalPlacing();
// The lap record each completed lap is compared with, in hundredths. The
// race session hands over the track's record for the player's class, which
// is kNoLapTime (0x40000000) when the track has none, so the first timed
// lap then flashes as a record. `RI_Init` and `RI_Reset` leave
// kRaceInfoNoRecord until the session says otherwise: no lap beats it (a
// network race never sets one).
constexpr int kRaceInfoNoRecord = -1;
void RI_SetLapRecord(int hundredths);
int RI_GetLapRecord();
void RI_SetRacingEvent(int racing);
// 0 Pro Stock, 1 Late Model, 2 Concept Modified (the cockpit's dash).
void RI_SetCarClass(int vehicle_type);
float RI_GetScale();
// The HUD font (-1 before RI_Init), for the replay display's texts.
int RI_GetFont();

// Layout.
void RI_LoadLayout();
void RI_LoadIconCoords(RI_Icon* icon, Store* store, const char* section, const char* prefix);
void RI_LoadTextCoords(RI_Text* text, Store* store, const char* section, const char* prefix,
                       float size);

// Text operations (the replay display uses them too).
void RI_SetText(RI_Text* text, const char* string);
void RI_SetTextRect(RI_Text* text, int x, int y, float size);
void RI_SetNumber(RI_Text* text, int n, const char* format, char* copy_out = nullptr);
void RI_SetTime(RI_Time* time, float seconds);
void RI_SetTextColour(RI_Text* text, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
void RI_DrawText(const RI_Text* text);
void RI_FreeText(RI_Text* text);
// The text moved so that it ends at its layout x.
void RI_AlignRight(RI_Text* text);
void RI_SetPosition(int position);
// "ST", "ND", "RD" or "TH" for a place counted from 1.
const char* RI_PlaceSuffix(int place);

void RI_DrawIcon(const RI_Icon* icon);
void RI_DrawIconAt(const RI_Icon* icon, float dx, float dy);
void RI_AnimateIcon(RI_Icon* icon, float frame_time);
void RI_DrawCockpitTacho();

// What tests look at: the elements by name ("Laps.CurrentLap",
// "LapTimes.Time2_3", "SplitTime.Symbol", ...) and the module's values.
const RI_Text* ri_text(const char* name);
const RI_Icon* ri_icon(const char* name);
// The text's characters as compiled (glyph characters of the font).
const char* ri_text_string(const char* name);
float ri_lap_history(int slot);  // 1..4
float ri_leader_time(int lap);   // 1..100
int ri_flag_shown();
// Forgets everything, the switch included.
void ri_test_reset();
