/*
 * Holds the state of the in-race display and prepares everything it shows: fonts, textures,
 * layout, texts and flag animations. RI_Init measures the screen, derives the scale k, loads the
 * font, then reads the layout and fills in the start values; that order matters, because the
 * layout needs k and the font, and compiling or aligning a text needs its font and anchor.
 * RI_Reset repeats the last two steps and RI_Free ends the cycle. In between, the setters change
 * single elements, and each text is compiled to glyphs as it is set. All of this works on one
 * shared state object, which ri_state() hands out by reference.
 */
#include "presentation/race_info.h"
#include "core/hook_record.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "QS2/engine.h"
#include "QS2/mesh_anim.h"
#include "QS2/render_driver.h"
#include "catalogue/language.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "core/path.h"
#include "platform/time.h"
#include "presentation/font.h"
#include "presentation/race_info_internal.h"
#include "race/car.h"
#include "race/lap_tracking.h"
#include "store/store.h"

namespace {

// The one state object. The name tables below hold addresses of its members, so it is assigned
// over in ri_test_reset but never moved.
RaceInfoState g;

constexpr uint8_t kOrange[3] = {223, 154, 20};
constexpr int kHudFonts = 4;

std::string data_path(const char* format) {
  return format_static(format, data_dir ? data_dir : "");
}

void colour(RI_Text* t, const uint8_t* rgb) { RI_SetTextColour(t, rgb[0], rgb[1], rgb[2], 255); }
void white(RI_Text* t) { RI_SetTextColour(t, 255, 255, 255, 255); }

// The section's origin in pixels: design units times k, truncated; a
// negative value counts from the right or bottom edge.
void section_origin(Store* store, const char* section, const char* fatal, int* ox, int* oy) {
  // The chosen section stays selected in the store, and the key() calls that follow in the loaders
  // depend on it.
  if (store_set_section(store, section) != 0) ETRACE_FATAL(fatal, section);
  const int x = store_get_int(store, "x", 0);
  const int y = store_get_int(store, "y", 0);
  *ox = clamp_to_int<int>(float(x) * g.k);
  *oy = clamp_to_int<int>(float(y) * g.k);
  // The sign of the design value decides the edge. With a 1024-pixel width k is 0.8, so x = -200
  // becomes -160 and then 864. The vertical origin uses the same k, which comes from the width.
  if (x < 0) *ox += g.width;
  if (y < 0) *oy += g.height;
}

int key(Store* store, const char* prefix, const char* suffix, int def) {
  char name[64];
  // Joins the element's prefix and the field's suffix, so "Time2_3" and "X" ask for "Time2_3X"; a
  // key that is absent yields def.
  std::snprintf(name, sizeof name, "%s%s", prefix, suffix);
  return store_get_int(store, name, def);
}

struct NamedText {
  const char* name;
  RI_Text* text;
};
struct NamedIcon {
  const char* name;
  RI_Icon* icon;
};

// Time displays' parts by name ("LapTimes.Time2_3", "SplitTime.Time4").
RI_Text* time_part(const char* name) {
  int row = 0, part = 0;
  // Names count from 1 and the arrays from 0: "LapTimes.Time2_3" gives rows[1].part[2]. The range
  // test keeps a stray number from indexing outside the arrays.
  if (std::sscanf(name, "LapTimes.Time%d_%d", &row, &part) == 2 && row >= 1 && row <= 4 &&
      part >= 1 && part <= 5)
    return &g.rows[row - 1].part[part - 1];
  if (std::sscanf(name, "SplitTime.Time%d", &part) == 1 && part >= 1 && part <= 5)
    return &g.split.part[part - 1];
  return nullptr;
}

const NamedText* texts() {
  // The entry with null pointers ends every walk over this table. free_texts() releases glyphs
  // through it as well, so a new text field belongs here, not just in the layout.
  static const NamedText table[] = {
      {"Tacho.GearNumber", &g.gear_number},
      {"Laps.CurrentLap", &g.current_lap},
      {"Laps.NumberLaps", &g.number_laps},
      {"Position.CurrentPosition", &g.current_position},
      {"Position.NumberPositions", &g.number_positions},
      {"Position.Letters", &g.letters},
      {"TearOffs.CurrentTearOffs", &g.current_tear_offs},
      {"TearOffs.StartingTearOffs", &g.starting_tear_offs},
      {"SplitTime.Symbol", &g.symbol},
      {"FinalPlacing.Text1", &g.text1},
      {"FinalPlacing.Text2", &g.text2},
      {"General.Disqualified", &g.disqualified},
      {"General.LastLap", &g.last_lap},
      {"General.QualifyingOver", &g.qualifying_over},
      {"General.PracticeOver", &g.practice_over},
      {"General.PaceCar", &g.pace_car},
      {"General.CountDown", &g.countdown},
      {nullptr, nullptr},
  };
  return table;
}

const NamedIcon* icons() {
  // Ended by a null entry like the text table; the wheel indices follow the same FL, FR, BL, BR
  // order that RI_LoadLayout uses.
  static const NamedIcon table[] = {
      {"Damage.Underlay", &g.damage_underlay},
      {"Damage.FLWheel", &g.wheel[0]},
      {"Damage.FRWheel", &g.wheel[1]},
      {"Damage.BLWheel", &g.wheel[2]},
      {"Damage.BRWheel", &g.wheel[3]},
      {"Damage.Engine", &g.engine},
      {"Damage.GearBox", &g.gearbox},
      {"Damage.Front", &g.front},
      {"Damage.FrontFL", &g.front_fl},
      {"Damage.FrontFR", &g.front_fr},
      {"Damage.Rear", &g.rear},
      {"Damage.Left", &g.left},
      {"Damage.Right", &g.right},
      {"Tacho.Underlay", &g.tacho_underlay},
      {"Tacho.Needle", &g.needle},
      {"Cockpit.CockpitGear", &g.cockpit_gear},
      {"Laps.Underlay", &g.laps_underlay},
      {"Position.Underlay", &g.position_underlay},
      {"TearOffs.Underlay", &g.tear_offs_underlay},
      {"LapTimes.Underlay", &g.lap_times_underlay},
      {"SplitTime.Underlay", &g.split_underlay},
      {"LapRecord.Underlay", &g.lap_record_icon},
      {"FinalPlacing.Underlay1", &g.final1},
      {"FinalPlacing.Underlay2", &g.final2},
      {nullptr, nullptr},
  };
  return table;
}

// Pads to two digits, so 5 becomes "05" and, after the shift in RI_SetNumber, "af".
void set_number_text(RI_Text* t, int n) { RI_SetNumber(t, n, "%.2i"); }

// The texts every start and restart shows.
void message_texts() {
  // The strings are set before the loop below because RI_AlignRight measures compiled glyphs and
  // does nothing for an empty text.
  RI_SetText(&g.practice_over, "SESSION OVER");
  RI_SetText(&g.disqualified, "DISQUALIFIED");
  RI_SetText(&g.last_lap, "LAST LAP");
  RI_SetText(&g.pace_car, "PACE CAR");
  RI_SetText(&g.qualifying_over, "QUALIFYING OVER");
  RI_SetText(&g.countdown, "");
  for (RI_Text* t :
       {&g.practice_over, &g.disqualified, &g.last_lap, &g.pace_car, &g.qualifying_over}) {
    RI_AlignRight(t);
    t->shown = 0;
  }
  // The countdown is empty at this point, so it is hidden without being aligned, and -1 marks that
  // it holds no number yet.
  g.countdown.shown = 0;
  g.countdown.value = -1;
}

void free_texts() {
  // Only glyphs are released; each text keeps its place, font and colour. The time parts are not
  // in the name table and need the second loop.
  for (const NamedText* t = texts(); t->name; ++t) RI_FreeText(t->text);
  for (RI_Time* time : {&g.rows[0], &g.rows[1], &g.rows[2], &g.rows[3], &g.split})
    for (RI_Text& part : time->part) RI_FreeText(&part);
}

}  // namespace

RaceInfoState& ri_state() { return g; }

namespace {
// Filled by position, so the order must match the fields of RaceInfoLaps. Several slots share a
// signature, and the compiler would not notice two of them swapped.
constexpr RaceInfoLaps kLapTracking = {
    LT_GetCarPosition,       LT_GetNumCars,        LT_GetCarFinishPlace,
    LT_GetCarCurrentLapTime, LT_GetCarLastLapTime, LT_GetCarLaps,
    LT_GetCarInPosition,     LT_GetRaceTime,       LT_GetCarRaceLaps};
const RaceInfoLaps* g_laps = &kLapTracking;
}  // namespace

const RaceInfoLaps& ri_laps() { return *g_laps; }
// Keeps the pointer, not a copy, so the caller's table has to stay alive until another source is
// set.
void RI_SetLapSource(const RaceInfoLaps* laps) { g_laps = laps ? laps : &kLapTracking; }
const RaceInfoLaps& RI_GetLapSource() { return *g_laps; }

int ri_player() {
  // While a race event runs, its own player car counts; otherwise car_player does. An index
  // outside the car slots falls back to car 0, so callers can use the result as an index.
  const int player = race_event_is_running() ? race_event_player_car() : car_player;
  return player >= 0 && player < kCarSlots ? player : 0;
}

int ri_lap_slot(int lap) {
  // Slots run from 1 to 100 and then wrap: lap 100 uses slot 100, lap 101 uses slot 1 again. Laps
  // below 1 share slot 1.
  if (lap < 1) return 1;
  return (lap - 1) % kRaceInfoLapTimes + 1;
}

// Null slots are skipped where they are called.
void RI_SetNeighbours(const RaceInfoNeighbours& neighbours) {
  hook_record_install("RaceInfoNeighbours", &g.hooks, &neighbours, RaceInfoNeighbours{});
}

void RI_SetDefaultTexelRules() { g.default_texel_rules = true; }
bool ri_default_texel_rules() { return g.default_texel_rules; }

// The factor is 1 / 1280, so a width of 1920 gives 1.5 and 640 gives 0.5.
float RI_GetScale() { return float(g.width) * 0.00078125f; }

// --- Layout ------------------------------------------------------------------

void RI_LoadIconCoords(RI_Icon* icon, Store* store, const char* section, const char* prefix) {
  int ox, oy;
  // Selects the section too, so it must run before the key() calls below.
  section_origin(store, section, "RI_LoadIconCoords() Error setting section [%s] in store file\n",
                 &ox, &oy);
  const float px = float(key(store, prefix, "X", 0)), py = float(key(store, prefix, "Y", 0));
  const float pw = float(key(store, prefix, "W", 100)), ph = float(key(store, prefix, "H", 100));
  const float pu = float(key(store, prefix, "U", 0)), pv = float(key(store, prefix, "V", 0));
  *icon = RI_Icon();
  // The icon has just been reset, which also hides it and stops any fade or slide. With k = 0.8,
  // an origin of 16, X = 10 and W = 100, left is 24 and right is 104.
  icon->left = float(ox) + px * g.k;
  icon->right = float(ox) + (px + pw) * g.k;
  icon->top = float(oy) + py * g.k;
  icon->bottom = float(oy) + (py + ph) * g.k;
  // W and H serve twice: scaled by k for the screen, and unscaled here as the size of the patch in
  // texels.
  const float u[4] = {pu, pu + pw, pu + pw, pu};
  const float v[4] = {pv, pv, pv + ph, pv + ph};
  for (int i = 0; i < 4; ++i) {
    icon->u[i] = u[i];
    icon->v[i] = v[i];
  }
}

void RI_LoadTextCoords(RI_Text* text, Store* store, const char* section, const char* prefix,
                       float size) {
  int ox, oy;
  section_origin(store, section, "RI_LoadTextCoords() Error setting section [%s] in store file\n",
                 &ox, &oy);
  const float px = float(key(store, prefix, "X", 0)), py = float(key(store, prefix, "Y", 0));
  // Texts start on whole pixels, unlike icons, whose offsets keep their fraction.
  const int left = clamp_to_int<int>(g.k * px + float(ox));
  const int top = clamp_to_int<int>(g.k * py + float(oy));
  text->left = left;
  text->top = top;
  // The width is a nominal 100 pixels whatever the string. The height carries the size: at 0.8 it
  // is 25.6 pixels, cut to a whole pixel together with the top.
  text->right = left + 100;
  text->bottom = clamp_to_int<int>(size * 32.0f + float(top));
  text->anchor_x = left;
  // Takes the font loaded by RI_Init, so that load has to come before any layout. Colour, glyphs
  // and the shown flag are not touched here.
  text->font = g.font;
}

void RI_LoadLayout() {
  const char* language = language_get_name();
  const std::string path = format_static("%sqsii\\hud_%s.str", data_dir ? data_dir : "",
                                         language ? language : "english");
  Store* store = store_create();
  if (!store) ETRACE_FATAL("Insufficient memory");
  // The load returns the error handler's answer, not the error: the code is
  // the store's own.
  if (store_load_file(store, path.c_str()) != 0) {
    // The fault text is copied out because the store it comes from is freed before the message is
    // built.
    const std::string why = store_fault_text(store);
    store_free(store);
    ETRACE_FATAL("registry restore error restoring file '%s':\n%s", path.c_str(), why.c_str());
  }
  // Happens once the file has loaded. From here the texts are empty, so callers must fill them
  // again, as RI_Init and RI_Reset do with ri_start_values().
  free_texts();
  const float k = g.k;
  RI_LoadIconCoords(&g.damage_underlay, store, "Damage", "Underlay");
  // This order fixes the meaning of the wheel indices: 0 and 1 are the front pair, 2 and 3 the
  // rear pair.
  const char* wheels[4] = {"FLWheel", "FRWheel", "BLWheel", "BRWheel"};
  for (int i = 0; i < 4; ++i) RI_LoadIconCoords(&g.wheel[i], store, "Damage", wheels[i]);
  RI_LoadIconCoords(&g.engine, store, "Damage", "Engine");
  RI_LoadIconCoords(&g.gearbox, store, "Damage", "GearBox");
  RI_LoadIconCoords(&g.front, store, "Damage", "Front");
  RI_LoadIconCoords(&g.front_fl, store, "Damage", "FrontFL");
  RI_LoadIconCoords(&g.front_fr, store, "Damage", "FrontFR");
  RI_LoadIconCoords(&g.rear, store, "Damage", "Rear");
  RI_LoadIconCoords(&g.left, store, "Damage", "Left");
  RI_LoadIconCoords(&g.right, store, "Damage", "Right");
  RI_LoadIconCoords(&g.tacho_underlay, store, "Tacho", "Underlay");
  RI_LoadIconCoords(&g.needle, store, "Tacho", "Needle");
  RI_LoadTextCoords(&g.gear_number, store, "Tacho", "GearNumber", k);
  white(&g.gear_number);
  RI_LoadIconCoords(&g.cockpit_gear, store, "Cockpit", "CockpitGear");
  RI_LoadIconCoords(&g.laps_underlay, store, "Laps", "Underlay");
  RI_LoadTextCoords(&g.current_lap, store, "Laps", "CurrentLap", k);
  colour(&g.current_lap, kOrange);
  RI_LoadTextCoords(&g.number_laps, store, "Laps", "NumberLaps", k);
  white(&g.number_laps);
  RI_LoadIconCoords(&g.position_underlay, store, "Position", "Underlay");
  RI_LoadTextCoords(&g.current_position, store, "Position", "CurrentPosition", k);
  colour(&g.current_position, kOrange);
  RI_LoadTextCoords(&g.number_positions, store, "Position", "NumberPositions", k);
  white(&g.number_positions);
  RI_LoadTextCoords(&g.letters, store, "Position", "Letters", k);
  colour(&g.letters, kOrange);
  RI_LoadIconCoords(&g.tear_offs_underlay, store, "TearOffs", "Underlay");
  RI_LoadTextCoords(&g.current_tear_offs, store, "TearOffs", "CurrentTearOffs", k);
  white(&g.current_tear_offs);
  RI_LoadTextCoords(&g.starting_tear_offs, store, "TearOffs", "StartingTearOffs", k);
  colour(&g.starting_tear_offs, kOrange);
  RI_LoadIconCoords(&g.lap_times_underlay, store, "LapTimes", "Underlay");
  for (int row = 1; row <= 4; ++row)
    for (int part = 1; part <= 5; ++part) {
      char name[32];
      std::snprintf(name, sizeof name, "Time%i_%i", row, part);
      RI_Text* t = &g.rows[row - 1].part[part - 1];
      RI_LoadTextCoords(t, store, "LapTimes", name, k);
      // The fourth row is set apart in orange; the other three are white.
      if (row == 4)
        colour(t, kOrange);
      else
        white(t);
    }
  RI_LoadIconCoords(&g.split_underlay, store, "SplitTime", "Underlay");
  for (int part = 1; part <= 5; ++part) {
    char name[16];
    std::snprintf(name, sizeof name, "Time%i", part);
    RI_LoadTextCoords(&g.split.part[part - 1], store, "SplitTime", name, k);
    colour(&g.split.part[part - 1], kOrange);
  }
  RI_LoadTextCoords(&g.symbol, store, "SplitTime", "Symbol", k);
  colour(&g.symbol, kOrange);
  RI_LoadIconCoords(&g.lap_record_icon, store, "LapRecord", "Underlay");
  RI_LoadIconCoords(&g.final1, store, "FinalPlacing", "Underlay1");
  RI_LoadIconCoords(&g.final2, store, "FinalPlacing", "Underlay2");
  // Keeps each panel's layout corner in whole pixels, separate from the icon's own rectangle, so
  // the resting place is still known if the icon is moved.
  g.final1_x = int(g.final1.left);
  g.final1_y = int(g.final1.top);
  g.final2_x = int(g.final2.left);
  g.final2_y = int(g.final2.top);
  RI_LoadTextCoords(&g.text1, store, "FinalPlacing", "Text1", k);
  white(&g.text1);
  RI_LoadTextCoords(&g.text2, store, "FinalPlacing", "Text2", k);
  white(&g.text2);
  struct Message {
    RI_Text* text;
    const char* prefix;
  };
  // The six messages share the "General" section and differ only in their key prefix.
  for (const Message& m :
       {Message{&g.disqualified, "Disqualified"}, Message{&g.last_lap, "LastLap"},
        Message{&g.qualifying_over, "QualifyingOver"}, Message{&g.practice_over, "PracticeOver"},
        Message{&g.pace_car, "PaceCar"}, Message{&g.countdown, "CountDown"}}) {
    RI_LoadTextCoords(m.text, store, "General", m.prefix, k);
    white(m.text);
  }
  // The layout was copied out as numbers, so nothing refers to the store after this.
  store_free(store);
}

// --- Texts --------------------------------------------------------------------

void RI_SetText(RI_Text* text, const char* string) {
  // Without a usable font the text becomes empty instead of keeping old glyphs, and RI_DrawText
  // then skips it.
  if (text->font < 0 || !qsshell_font(text->font)) {
    text->glyphs.clear();
    text->count = 0;
    return;
  }
  CompiledText glyphs;
  // Compiles into a fresh buffer and takes its storage over, so glyphs of a longer earlier string
  // cannot remain behind the new ones.
  text->count = qsshell_text_compile(text->font, string, &glyphs);
  text->glyphs = std::move(glyphs);
}

void RI_SetTextRect(RI_Text* text, int x, int y, float size) {
  // The anchor is left alone, so a later RI_AlignRight goes back to the layout's x, not to this
  // one.
  text->left = x;
  text->top = y;
  text->right = x + 100;
  text->bottom = clamp_to_int<int>(float(y) + 32.0f * size);
}

void RI_SetNumber(RI_Text* text, int n, const char* format, char* copy_out) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, n);
  // The HUD font's digits for counts sit at "a" to "j".
  for (char* c = buffer; *c; ++c) *c = char(*c + 49);
  RI_SetText(text, buffer);
  text->value = n;
  // The copy holds the shifted letters with their terminator, not the plain number; the caller's
  // buffer needs room for up to 32 bytes.
  if (copy_out) std::memcpy(copy_out, buffer, std::strlen(buffer) + 1);
}

void RI_SetTime(RI_Time* time, float seconds) {
  // Works in whole hundredths, cut rather than rounded, with negative times shown as zero. 83.456
  // seconds gives 8345, which splits into 01, 23 and 45.
  const int h = std::max(0, clamp_to_int<int>(seconds * 100.0f));
  // Minutes wrap at 100 to stay two digits wide, so 6000 seconds shows as 00:00:00.
  const int minutes = (h / 100 / 60) % 100;
  const int secs = (h / 100) % 60;
  const int hundredths = h % 100;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2i", minutes);
  // Goes through RI_SetText, not RI_SetNumber, because times use the font's plain digits and must
  // not be shifted.
  RI_SetText(&time->part[0], buffer);
  RI_SetText(&time->part[1], ":");
  std::snprintf(buffer, sizeof buffer, "%.2i", secs);
  RI_SetText(&time->part[2], buffer);
  RI_SetText(&time->part[3], ":");
  std::snprintf(buffer, sizeof buffer, "%.2i", hundredths);
  RI_SetText(&time->part[4], buffer);
}

void RI_SetTextColour(RI_Text* text, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  text->red = red;
  text->green = green;
  text->blue = blue;
  text->alpha = alpha;
}

void RI_DrawText(const RI_Text* text) {
  // The font is looked up again at each draw, since a text keeps its font index after the fonts
  // themselves are freed.
  if (text->count <= 0 || !qsshell_font(text->font)) return;
  qsshell_set_text_colour(text->red, text->green, text->blue, text->alpha);
  const PixelRect rect{text->left, text->top, text->right, text->bottom};
  qsshell_text_draw(text->font, text->count, text->glyphs.data(), rect, 10.0f);
}

void RI_FreeText(RI_Text* text) {
  text->glyphs.clear();
  // Clearing alone would keep the vector's capacity; this asks for the memory back too.
  text->glyphs.shrink_to_fit();
  text->count = 0;
}

void RI_AlignRight(RI_Text* text) {
  const ShellFont* f = qsshell_font(text->font);
  // Needs compiled glyphs, so call it after the text is set and again whenever the string changes.
  if (!f || text->count <= 0) return;
  const FontGlyph& g0 = f->glyphs[0];
  // The scale is the box height over the height of the font's first glyph, so the measured width
  // follows the text's size on screen.
  const float scale = float(text->bottom - text->top) / float(g0.y1 - g0.y0);
  const int width = int(qsshell_text_advance(text->font, text->count, text->glyphs.data(), scale));
  // Measured from the anchor and not from the current left edge, so repeated calls do not drift.
  // An anchor of 500 and a width of 40 give left 460 and right 560.
  text->left = text->anchor_x - width;
  text->right = text->left + 100;
}

const char* RI_PlaceSuffix(int place) {
  // The teens are caught first; otherwise 11, 12 and 13 would take the endings of 1, 2 and 3.
  if (place >= 10 && place <= 19) return "TH";
  // 21 gives remainder 0 and "ST", 20 gives 9 and "TH". Zero gives -1, which also lands in the
  // default.
  switch ((place - 1) % 10) {
    case 0: return "ST";
    case 1: return "ND";
    case 2: return "RD";
    default: return "TH";
  }
}

void RI_SetPosition(int position) {
  // No padding here, so the number's width changes between 9 and 10, and the alignment has to
  // follow each time.
  RI_SetNumber(&g.current_position, position, "%i");
  RI_AlignRight(&g.current_position);
  RI_SetText(&g.letters, RI_PlaceSuffix(position));
}

// --- Life cycle -----------------------------------------------------------------

void ri_start_values() {
  const int player = ri_player();
  set_number_text(&g.current_lap, 1);
  set_number_text(&g.number_laps, ri_laps().car_race_laps(player));
  set_number_text(&g.number_positions, ri_laps().num_cars());
  // A hook that is not installed counts as no tear-offs.
  g.tear_offs_left = g.hooks.tear_offs_left ? g.hooks.tear_offs_left() : 0;
  g.tear_offs_start = g.hooks.tear_offs_start ? g.hooks.tear_offs_start() : 0;
  set_number_text(&g.current_tear_offs, g.tear_offs_left);
  set_number_text(&g.starting_tear_offs, g.tear_offs_start);
  for (float& h : g.history) h = 0;
  for (RI_Time& row : g.rows) RI_SetTime(&row, 0);
  RI_SetTime(&g.split, 0);
  RI_SetText(&g.symbol, "");
  for (float& t : g.leader_time) t = 0;
  for (float& s : g.last_split) s = 0;
  g.player_mark = g.ahead_mark = 0;
  g.last_laps = 1;
  g.current_position.value = -1;  // rebuilt by the first update
  g.gear_number.value = -1000;
  message_texts();
  // Overwrites any record set earlier, so RI_SetLapRecord has to come after RI_Init or RI_Reset.
  // The racing flag and final placing below are reset in the same way.
  g.lap_record = kRaceInfoNoRecord;
  g.racing_event = 1;
  g.final_placing = 0;
  g.final_shown = false;
  g.final1.shown = g.final2.shown = 0;
  g.lap_record_icon.shown = 0;
  // Restarts the frame clock, so time from before this start is not carried over.
  g.last_counter = plat::counter_now();
  g.frame_time = 0;
}

void RI_Init() {
  // These sizes stand when there is no driver or it offers no size query.
  int w = 640, h = 480;
  if (const RenderDriver* d = QS2_GetDriver(); d && d->GetScreenSize) d->GetScreenSize(&w, &h);
  // At least one pixel each way keeps k above zero.
  g.width = std::max(1, w);
  g.height = std::max(1, h);
  g.k = RI_GetScale();
  qsshell_fonts_init(kHudFonts);
  qsshell_set_text_clip(0);
  // One width test picks both the font and the texture set, so the two match:
  // "hud1_english_hires.tex" goes with "hudfont.gff".
  const bool hires = g.width >= kRaceInfoDesignWidth;
  g.font = qsshell_font_load(hires ? "hudfont.gff" : "hudfont_lores.gff");
  const char* language = language_get_name();
  if (!language) language = "english";
  const char* names[3] = {"%sqsii\\hud1_%s", "%sqsii\\hud2_%s", "%sqsii\\hud3_%s"};
  for (int i = 0; i < 3; ++i) {
    std::string name = format_static(names[i], data_dir ? data_dir : "", language);
    name += hires ? "_hires.tex" : "_lores.tex";
    g.textures[i] = QS2_RegisterTexture(name.c_str(), 0);
  }
  // Width, height, k and the font must be set by now, as the layout uses all four. The start
  // values follow because the layout load empties the texts.
  RI_LoadLayout();
  ri_start_values();

  // A race the program quit in the middle of (no RI_Free) left its flags.
  QS2_MeshAnimFree(g.flag);
  QS2_MeshAnimFree(g.victory_flag);
  const std::string flag = data_path("%s\\misc\\flag1.moo");
  g.flag = QS2_MeshAnimLoad(flag.c_str());
  if (!g.flag) ETRACE_FATAL("Unable to load Flag animation\n%s", flag.c_str());
  const std::string victory = data_path("%s\\misc\\victory_flag.moo");
  g.victory_flag = QS2_MeshAnimLoad(victory.c_str());
  if (!g.victory_flag) ETRACE_FATAL("Unable to load victory flag animation\n%s", victory.c_str());
  g.flag_mesh = g.hooks.load_anim_mesh ? g.hooks.load_anim_mesh(flag.c_str()) : 0;
  if (g.hooks.load_anim_mesh) g.hooks.load_anim_mesh(victory.c_str());
  // RI_SetMessage overwrites the animation's texture, so its own one is remembered for messages
  // that have no coloured flag.
  g.flag_own_texture = g.flag->texture;
  // RI_SetMessage picks these by index: 0 green, 1 yellow, 2 white, 3 black. Keep the order in
  // step with its switch.
  const char* flags[4] = {"%smisc\\flag_green.3df", "%smisc\\flag_yellow.3df",
                          "%smisc\\flag_white.3df", "%smisc\\flag_black.3df"};
  for (int i = 0; i < 4; ++i)
    g.flag_textures[i] = QS2_RegisterTexture(data_path(flags[i]).c_str(), 0);
  g.flag_shown = 0;
  g.message = kMessageRestart;
  // Set last, so RI_GetFont() answers -1 until the first setup has finished.
  g.initialised = true;
}

void RI_Reset() {
  // Rereads the layout file but keeps the fonts, textures and flag animations of RI_Init, which
  // must have run before. The layout load drops all glyphs, so the start values have to come
  // second.
  RI_LoadLayout();
  ri_start_values();
  g.flag_shown = 0;
  g.message = kMessageRestart;
}

void RI_Free() {
  if (g.flag) QS2_MeshAnimFree(g.flag);
  if (g.victory_flag) QS2_MeshAnimFree(g.victory_flag);
  // Cleared so that the next RI_Init, which frees whatever flags it finds, does not free these a
  // second time.
  g.flag = g.victory_flag = nullptr;
  free_texts();
  // Undoes the switch-off made in RI_Init, so text drawn elsewhere is clipped again.
  qsshell_set_text_clip(1);
  qsshell_fonts_free();
  g.font = -1;
  g.initialised = false;
}

// --- Setters --------------------------------------------------------------------

void RI_SetMessage(int message) {
  // Stored before any check, so RI_GetMessage() returns it even when no flag can be raised.
  g.message = message;
  // Hiding all three first means at most one of these texts shows after the call.
  g.disqualified.shown = g.pace_car.shown = g.last_lap.shown = 0;
  if (message == kMessageNone || message == kMessageRestart) {
    g.flag_shown = 0;
    return;
  }
  // For an unknown number, or before the flag is loaded, the texts are already hidden but the
  // flag's visibility stays as it was.
  if (message < 1 || message > 6 || !g.flag) return;
  TextureRef texture = g.flag_own_texture;
  switch (message) {
    case kMessageStart: texture = g.flag_textures[0]; break;
    case kMessageWhiteFlag: texture = g.flag_textures[2]; break;
    case kMessagePaceCar: texture = g.flag_textures[1]; break;
    case kMessageDisqualified:
    case kMessageWrongWay: texture = g.flag_textures[3]; break;
    default: break;
  }
  g.flag->texture = texture;
  g.flag_shown = 1;
  // The start and wrong-way messages raise a flag without words, so they get no text here.
  RI_Text* text = message == kMessageWhiteFlag      ? &g.last_lap
                  : message == kMessagePaceCar      ? &g.pace_car
                  : message == kMessageDisqualified ? &g.disqualified
                                                    : nullptr;
  if (text) {
    RI_SetText(text, message == kMessageWhiteFlag ? "LAST LAP"
                     : message == kMessagePaceCar ? "PACE CAR"
                                                  : "DISQUALIFIED");
    // Aligned only after the string is compiled, since the width comes from the glyphs.
    RI_AlignRight(text);
    text->shown = 1;
  }
}

int RI_GetMessage() { return g.message; }
int RI_GetFont() { return g.initialised ? g.font : -1; }

void RI_ShowSessionEnd(int type, int on) {
  // Any nonzero value is stored as 1. RI_SetMessage does not clear these two texts, so they stay
  // until switched off here or by a fresh start.
  if (type == 2) g.practice_over.shown = on ? 1 : 0;
  if (type == 3) g.qualifying_over.shown = on ? 1 : 0;
}

void RI_SetFinalPlacing(int place) { g.final_placing = place; }
int RI_GetFinalPlacing() { return g.final_placing; }
void RI_SetLapRecord(int hundredths) { g.lap_record = hundredths; }
int RI_GetLapRecord() { return g.lap_record; }
void RI_SetRacingEvent(int racing) { g.racing_event = racing; }
// The start values do not reset the class, so it carries over a restart.
void RI_SetCarClass(int vehicle_type) { g.car_class = vehicle_type; }

// --- Test views -----------------------------------------------------------------

const RI_Text* ri_text(const char* name) {
  for (const NamedText* t = texts(); t->name; ++t)
    if (std::strcmp(t->name, name) == 0) return t->text;
  // Time parts are not listed in the table, so their names are parsed instead; an unknown name
  // ends as null.
  return time_part(name);
}

const RI_Icon* ri_icon(const char* name) {
  for (const NamedIcon* i = icons(); i->name; ++i)
    if (std::strcmp(i->name, name) == 0) return i->icon;
  return nullptr;
}

const char* ri_text_string(const char* name) {
  // The result points into this one string and holds until the next call, so copy it before asking
  // for a second text.
  static std::string out;
  out.clear();
  const RI_Text* t = ri_text(name);
  const ShellFont* f = t ? qsshell_font(t->font) : nullptr;
  if (!f) return "";
  // Counts read back as letters: after a start, "Laps.CurrentLap" holds 1 as "ab", not "01".
  for (int i = 0; i < t->count; ++i) out += f->characters[size_t(t->glyphs[size_t(i)])];
  return out.c_str();
}

float ri_lap_history(int slot) { return slot >= 1 && slot <= 4 ? g.history[slot] : 0; }
float ri_leader_time(int lap) {
  return lap >= 1 && lap <= kRaceInfoLapTimes ? g.leader_time[lap] : 0;
}
int ri_flag_shown() { return g.flag_shown; }

void ri_test_reset() {
  // The lap source lives outside the state object and has to be put back on its own.
  RI_SetLapSource(nullptr);
  // The animations are freed before the state is overwritten, because it holds the pointers to
  // them.
  if (g.flag) QS2_MeshAnimFree(g.flag);
  if (g.victory_flag) QS2_MeshAnimFree(g.victory_flag);
  g = RaceInfoState();
}
