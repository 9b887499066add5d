/*
 * Carries the current garage car's set-up to the wheels, suspension, chassis and performance pages
 * and back, through the shell store's "tuning car" section. A prepare call writes the car's values
 * there in page units, the page's commands change them in the store, and a read call converts them
 * back into the GarageCar. Until that read the car keeps its old values, except for the tyre
 * compound, which is set on the car directly. A reset changes the car first and then prepares the
 * page, so edits not yet read are lost.
 */
#include "GameStructure/sif_tuning.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "career/career_hooks.h"
#include "career/garage.h"
#include "catalogue/carlist.h"
#include "core/etrace.h"
#include "shell/input_hook.h"
#include "shell/shell.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr const char* kSection = "tuning car";
// The order front left, front right, rear left, rear right is also that of GarageCar::wheels, the
// corner keys, the compound rows and the defaults by wheel, so these must be reordered together or
// not at all.
constexpr const char* kWheelNames[4] = {"front left", "front right", "rear left", "rear right"};
constexpr const char* kCornerKeys[4] = {"fl weight", "fr weight", "rl weight", "rr weight"};
constexpr const char* kGearKeys[4] = {"first gear", "second gear", "third gear", "fourth gear"};
constexpr const char* kCompoundRows[4] = {"pbCompoundFL%d", "pbCompoundFR%d", "pbCompoundRL%d",
                                          "pbCompoundRR%d"};
// Both chassis tables are indexed by vehicle_type, which gives only 0, 1 or 2.
constexpr const char* kChassisMeshes[3] = {"ps", "lm", "mod"};
constexpr const char* kChassisPictures[3] = {"stock", "latemodel", "modified"};

// Defaults of a key missing when a page is read back, by wheel.
constexpr float kDefaultSpacing[4] = {0.0f, 0.0f, 0.0f, 2.0f};
constexpr float kDefaultSize[4] = {84.0f, 84.5f, 96.0f, 105.0f};
constexpr float kDefaultBrake[4] = {0.2f, 0.0f, 0.8f, 0.8f};
constexpr float kDefaultPressure[4] = {11.5f, 11.5f, 8.5f, 8.5f};
constexpr float kDefaultSteeringLock = 28.5f, kDefaultTorsion = 1.25f, kDefaultFinalDrive = 4.9f;

// The suspension page shows a damper value v in 0..1 as 0.2 + 0.6 v.
constexpr float kDamperPageLow = 0.2f, kDamperPageHigh = 0.8f, kDamperPageSpan = 0.6f;
// The inverse of kDamperPageSpan, 1 / 0.6: a page value of 0.35 gives (0.35 - 0.2) * 1.6666666,
// about 0.25.
constexpr float kDamperFromPage = 1.6666666f;
// Descriptive texts: soft, medium and hard settings; the shock types.
constexpr int kTextSoft = 634, kTextMedium = 402, kTextHard = 255;
constexpr int kTextShockEven = 653, kTextShockHardSoft = 184, kTextShockSoftHard = 677,
              kTextShockMixed = 144;
constexpr size_t kShockTextLength = 49;
constexpr float kSoftBelow = 0.34f, kHardAbove = 0.66f;

// Corner weights: each share within the set-up table's range (0.2 .. 0.4),
// the four summing to 1; the page shows them in percent.
constexpr float kShareTolerance = 0.0001f;
// The range's first entry serves all four corners, and the percent limits derive from it, so the
// slider and the stored shares cannot drift apart.
float share_low() { return loadsave_setup_range(SetupValue::kWeightShare).low[0]; }
float share_high() { return loadsave_setup_range(SetupValue::kWeightShare).high[0]; }
float percent_low() { return share_low() * 100.0f; }
float percent_high() { return share_high() * 100.0f; }
// Upper bound on the rounds of both weight solvers, so that input which never settles still ends
// in their fallback.
constexpr int kWeightSteps = 200;

// The gear ratios and the final drive step and stay within the set-up
// table's ranges; a gear stays kGearGap from its neighbours.
constexpr float kGearGap = 0.05f;
float gear_step() { return loadsave_setup_range(SetupValue::kGearRatio).step; }
float final_drive_step() { return loadsave_setup_range(SetupValue::kFinalDrive).step; }

// A NaN fails both comparisons and comes out as lo, so the result lies in the range for any input.
float clampf(float v, float lo, float hi) { return v > hi ? hi : (v >= lo ? v : lo); }

// Builds the store key of one wheel's value: wheel 3 and "size" give "rear right size".
std::string key(int wheel, const char* what) {
  return std::string(kWheelNames[wheel]) + " " + what;
}

// The shell store with section "tuning car" current for a scope.
struct TuningSection {
  // Null when the shell has no store. The accessors pass it on unchecked, so callers test it
  // before using them. Scopes may nest, since each one pops only the section it pushed.
  Store* s;
  explicit TuningSection(const char* section = kSection) : s(qsshell_store()) {
    if (s) store_push_section(s, section);
  }
  ~TuningSection() {
    if (s) store_pop_section(s);
  }
  TuningSection(const TuningSection&) = delete;
  TuningSection& operator=(const TuningSection&) = delete;
  float get(const std::string& k, float def) const { return store_get_float(s, k.c_str(), def); }
  int get_int(const std::string& k, int def) const { return store_get_int(s, k.c_str(), def); }
  void set(const std::string& k, float v) const { store_set_float(s, k.c_str(), v); }
};

// Makes "tuning car" the only section of its group and selects it, which group_current_section
// relies on when a gear is stepped. The prepare functions call this last, so its change notice
// also covers the values they have just written.
void set_tuning_group() {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "group index");
  store_set_int(s, kSection, 0);
  store_pop_section(s);
  store_push_section(s, "group sections");
  const char* names[] = {kSection};
  store_set_string_array(s, kSection, names, 1);
  store_pop_section(s);
  qsshell_set_store_changed();
}

int vehicle_type(const GarageCar& g) {
  // A car without a name, one missing from the catalogue or a class outside 0..2 is treated as
  // class 0, which keeps the table lookups in bounds.
  const int car = carlist_find_car(g.car ? g.car : "");
  const int type = car >= 0 ? carlist_get_vehicle_type(car) : 0;
  return type >= 0 && type < 3 ? type : 0;
}

// The quick race prepares the tuning pages' values before its own pages
// show them; menus without a page's buttons or controls skip them.
void enable_button(const char* page, const char* button, int enabled) {
  if (qsshell_page_has_button(page, button)) qsshell_set_button_enabled(page, button, enabled);
}
void show_button(const char* page, const char* button, int shown) {
  if (qsshell_page_has_button(page, button)) qsshell_set_button_visible(page, button, shown);
}
void show_control(const char* page, const char* control, int shown) {
  if (qsshell_page_has_control(page, control)) qsshell_set_control_visible(page, control, shown);
}

// The order matters: reset changes the car, prepare copies the new values to the store, and only
// then can the sliders pick them up.
void reset_page(void (*reset)(), void (*prepare)()) {
  reset();
  prepare();
  career_neighbours().refresh_sliders();
}

// Stagger is the right rear size less the left rear size, read from the store, so both sizes must
// be written first. The defaults give 105 - 96 = 9.
void write_stagger(const TuningSection& t) {
  t.set("stagger", t.get(key(3, "size"), 105.0f) - t.get(key(2, "size"), 96.0f));
}

// Returns 0 for soft, 1 for medium and 2 for hard; values exactly at 0.34 or 0.66 count as medium.
int band(float v) { return v < kSoftBelow ? 0 : (v > kHardAbove ? 2 : 1); }

// Works on the wheel stored under "wheel to set", which the caller must set beforehand; a missing
// key means wheel 0. The command name serves only the fatal message.
void damper_string(const char* what, const char* command) {
  const TuningSection t;
  if (!t.s) return;
  const int w = t.get_int("wheel to set", 0);
  if (w < 0 || w > 3) ETRACE_FATAL("Unknown wheel passed to %s.", command);
  const float p = clampf(t.get(key(w, what), 0.0f), kDamperPageLow, kDamperPageHigh);
  // Back from the page's 0.2..0.8 to the car's 0..1 before choosing a word: page value 0.35
  // becomes about 0.25 and reads soft, while 0.5 stays 0.5 and reads medium.
  const float v = (p - kDamperPageLow) * kDamperFromPage;
  const int text = v <= kSoftBelow ? kTextSoft : (v < kHardAbove ? kTextMedium : kTextHard);
  const std::string value = career_text(text);
  store_set_string(t.s, key(w, (std::string(what) + " string").c_str()).c_str(), value.c_str());
  // The shock type depends on compression and rebound together, so a change to either one renews
  // it.
  sif_update_shock_type_strings(w);
}

// All four weights are written back, because holding one corner moves the others.
void adjust_corner(int corner) {
  const TuningSection t;
  if (!t.s) return;
  float percent[4];
  for (int k = 0; k < 4; ++k) percent[k] = t.get(kCornerKeys[k], 25.0f);
  sif_adjust_weights(corner, percent);
  for (int k = 0; k < 4; ++k) t.set(kCornerKeys[k], percent[k]);
  qsshell_set_store_changed();
}

void step_final_drive(float step) {
  const TuningSection t;
  if (!t.s) return;
  t.set("final drive",
        garage_limit_setup(SetupValue::kFinalDrive, t.get("final drive", 0.0f) + step));
  qsshell_set_store_changed();
}

}  // namespace

// --- wheels -----------------------------------------------------------------

void sif_prepare_tuning_wheels() {
  const GarageCar* g = garage_current_car();
  if (!g) return;
  {
    // The block ends the "tuning car" section before "tuning chassis" is opened, so the two do not
    // nest.
    const TuningSection t;
    if (!t.s) return;
    for (int w = 0; w < 4; ++w) {
      const WheelSetup& s = g->wheels[w];
      t.set(key(w, "toe"), s.toe);
      t.set(key(w, "spacing"), s.offset);
      t.set(key(w, "size"), s.tire_size);
      t.set(key(w, "brake"), s.brake_share);
      t.set(key(w, "psi"), s.pressure);
    }
    t.set("steering lock", g->steering_lock);
    write_stagger(t);
  }
  {
    const TuningSection chassis("tuning chassis");
    store_set_string(
        chassis.s, "mesh file",
        format_temp("shell\\meshes\\%s_chassis.qs2", kChassisMeshes[vehicle_type(*g)]));
  }
  // One missing compound is enough to show the message. Each compound has a button in every
  // wheel's row, such as pbCompoundFL3 for compound 3 at the front left.
  bool lacking = false;
  for (int c = 0; c < kGarageCompounds; ++c) {
    const int available = g->compounds[c].available ? 1 : 0;
    if (!available) lacking = true;
    for (const char* row : kCompoundRows) {
      char name[32];
      std::snprintf(name, sizeof name, row, c);
      enable_button("TuneWheels", name, available);
    }
  }
  show_control("TuneWheels", "txtCompoundMessage", lacking ? 1 : 0);
  set_tuning_group();
}

// The stagger is not read back, because it is derived from the two rear sizes. A missing key takes
// its wheel's own default, so the four wheels can differ.
void sif_read_tuning_wheels() {
  GarageCar* g = garage_current_car();
  const TuningSection t;
  if (!g || !t.s) return;
  for (int w = 0; w < 4; ++w) {
    WheelSetup& s = g->wheels[w];
    s.toe = t.get(key(w, "toe"), 0.0f);
    s.offset = t.get(key(w, "spacing"), kDefaultSpacing[w]);
    s.tire_size = t.get(key(w, "size"), kDefaultSize[w]);
    s.brake_share = t.get(key(w, "brake"), kDefaultBrake[w]);
    s.pressure = t.get(key(w, "psi"), kDefaultPressure[w]);
  }
  g->steering_lock = t.get("steering lock", kDefaultSteeringLock);
}

void sif_reset_tuning_wheels() { reset_page(garage_reset_wheels, sif_prepare_tuning_wheels); }

void sif_set_tyre_compound() {
  GarageCar* g = garage_current_car();
  const TuningSection t;
  if (!g || !t.s) return;
  const int v = t.get_int("compound selected", 0);
  // The buttons number wheel and compound together, five to a wheel: 12 is wheel 2, compound 2.
  const int wheel = v / 5, compound = v % 5;
  // Only a compound the car has can be fitted; the buttons of the others
  // are disabled.
  if (v < 0 || wheel > 3 || !g->compounds[compound].available) return;
  // Goes straight into the car, so sif_read_tuning_wheels has no compound to read.
  g->wheels[wheel].compound = compound;
  qsshell_set_store_changed();
}

// Uses the same numbering as sif_set_tyre_compound: with n = 7 it asks whether wheel 1 has
// compound 2. Without a car, or with n outside 0..19, the toggle is off.
int sif_tyre_compound_toggle(int n) {
  const GarageCar* g = garage_current_car();
  if (!g || n < 0 || n / 5 > 3) return 0;
  return g->wheels[n / 5].compound == n % 5 ? 1 : 0;
}

// For a change of the right rear size: that size stands and the left rear gives way, so the
// stagger does not go below 0. With 90 on the right and 96 on the left, the left becomes 90 and
// the stagger 0.
void sif_update_stagger_rr() {
  const TuningSection t;
  if (!t.s) return;
  const float rr = t.get(key(3, "size"), 105.0f);
  if (t.get(key(2, "size"), 96.0f) > rr) t.set(key(2, "size"), rr);
  write_stagger(t);
  qsshell_set_store_changed();
}

// The mirror case, where the left rear size stands and a smaller right rear is raised to it: left
// 98 and right 95 give 98 on both.
void sif_update_stagger_lr() {
  const TuningSection t;
  if (!t.s) return;
  const float rl = t.get(key(2, "size"), 96.0f);
  if (t.get(key(3, "size"), 105.0f) < rl) t.set(key(3, "size"), rl);
  write_stagger(t);
  qsshell_set_store_changed();
}

// --- suspension -------------------------------------------------------------

void sif_prepare_tuning_suspension() {
  const GarageCar* g = garage_current_car();
  if (!g) return;
  {
    const TuningSection t;
    if (!t.s) return;
    for (int w = 0; w < 4; ++w) {
      t.set(key(w, "travel"), g->wheels[w].travel);
      t.set(key(w, "torsion"), g->wheels[w].torsion);
      // The car's value is limited before it is scaled, so one outside the table's range cannot
      // put the slider beyond its page range. A compression of 0.25 shows as 0.2 + 0.6 * 0.25 =
      // 0.35.
      t.set(key(w, "compression"),
            kDamperPageLow + kDamperPageSpan * garage_limit_setup(SetupValue::kCompression,
                                                                  g->wheels[w].compression, w));
    }
  }
  // The string command takes its wheel from the store, so the key is set before each call. The
  // shock types it writes here still use the rebound values from before this call; the steps below
  // write them again once the new rebounds are stored.
  for (int w = 0; w < 4; ++w) {
    {
      const TuningSection t;
      store_set_int(t.s, "wheel to set", w);
    }
    sif_update_compression_string();
  }
  {
    const TuningSection t;
    for (int w = 0; w < 4; ++w)
      t.set(key(w, "rebound"),
            kDamperPageLow + kDamperPageSpan *
                                 garage_limit_setup(SetupValue::kRebound, g->wheels[w].rebound, w));
  }
  for (int w = 0; w < 4; ++w) {
    {
      const TuningSection t;
      store_set_int(t.s, "wheel to set", w);
    }
    sif_update_rebound_string();
  }
  // Passing -1 renews all four wheels, now that both damper values of each are in the store.
  sif_update_shock_type_strings(-1);
  set_tuning_group();
}

void sif_read_tuning_suspension() {
  GarageCar* g = garage_current_car();
  const TuningSection t;
  if (!g || !t.s) return;
  for (int w = 0; w < 4; ++w) {
    WheelSetup& s = g->wheels[w];
    s.travel = t.get(key(w, "travel"), 0.0f);
    s.torsion = t.get(key(w, "torsion"), kDefaultTorsion);
    // Limiting to the page range first keeps the converted value within about 0..1: 0.2 becomes 0
    // and 0.8 becomes 1. The default for a missing key, 0.5, stays 0.5.
    const float c = clampf(t.get(key(w, "compression"), 0.5f), kDamperPageLow, kDamperPageHigh);
    const float r = clampf(t.get(key(w, "rebound"), 0.5f), kDamperPageLow, kDamperPageHigh);
    s.compression = (c - kDamperPageLow) * kDamperFromPage;
    s.rebound = (r - kDamperPageLow) * kDamperFromPage;
  }
}

void sif_reset_tuning_suspension() {
  reset_page(garage_reset_suspension, sif_prepare_tuning_suspension);
}

void sif_update_compression_string() {
  damper_string("compression", "sif_update_compression_string");
}

void sif_update_rebound_string() { damper_string("rebound", "sif_update_rebound_string"); }

void sif_update_lookup_shock_type_string() {
  int wheel = -1;
  {
    const TuningSection t;
    if (!t.s) return;
    // A missing key leaves -1, which makes the call below renew every wheel.
    wheel = t.get_int("wheel to set", -1);
  }
  sif_update_shock_type_strings(wheel);
}

void sif_update_shock_type_strings(int wheel) {
  // Accepts a wheel 0..3 or -1 for all; anything else is fatal, even when there is no store.
  if (wheel < -1 || wheel > 3)
    ETRACE_FATAL("Unknown wheel passed to sif_update_shock_type_strings.");
  const TuningSection t;
  if (!t.s) return;
  for (int w = 0; w < 4; ++w) {
    if (wheel >= 0 && w != wheel) continue;
    const int c = band(t.get(key(w, "compression"), 0.0f));
    const int r = band(t.get(key(w, "rebound"), 0.0f));
    int text = kTextShockMixed;
    // Equal bands share one text, whether soft, medium or hard. Only the two opposite pairs have
    // texts of their own, so hard compression with medium rebound falls to the mixed text.
    if (c == r)
      text = kTextShockEven;
    else if (c == 2 && r == 0)
      text = kTextShockHardSoft;
    else if (c == 0 && r == 2)
      text = kTextShockSoftHard;
    std::string value = career_text(text);
    if (value.size() > kShockTextLength) value.resize(kShockTextLength);
    store_set_string(t.s, key(w, "shock type").c_str(), value.c_str());
  }
  qsshell_set_store_changed();
}

// --- chassis ----------------------------------------------------------------

void sif_weights_from_percent(const float percent[4], float share[4]) {
  for (int k = 0; k < 4; ++k) share[k] = percent[k] * 0.01f;
  for (int step = 0; step < kWeightSteps; ++step) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) sum += share[k] = clampf(share[k], share_low(), share_high());
    // The test stands right after the limiting and before the division, so shares accepted here
    // are within the range as well as summing to 1.
    if (std::fabs(sum - 1.0f) <= kShareTolerance) return;
    for (int k = 0; k < 4; ++k) share[k] /= sum;
  }
  // Four shares within the range that sum to 1 always exist; an input that
  // does not settle gets the even share.
  for (int k = 0; k < 4; ++k) share[k] = 0.25f;
}

// Keeps the moved corner and spreads the difference over the other three. With 40, 25, 25, 25 and
// corner 0, the sum is 15 too high, so each other corner gives up 5 and ends at 20. Percentages
// are changed in place, and an invalid corner leaves them untouched.
void sif_adjust_weights(int corner, float percent[4]) {
  if (corner < 0 || corner > 3) return;
  // The corner's own slider runs from 20 to 40, which keeps a solution
  // within reach of the other three.
  percent[corner] = clampf(percent[corner], percent_low(), percent_high());
  // A single NaN or infinity would spoil the sum and no round could settle, so such a weight
  // starts from the even 25.
  for (int k = 0; k < 4; ++k)
    if (k != corner && !std::isfinite(percent[k])) percent[k] = 25.0f;
  for (int step = 0; step < kWeightSteps; ++step) {
    // What the four still lack to reach 100; negative when they exceed it.
    float d = 100.0f - percent[corner];
    for (int k = 0; k < 4; ++k)
      if (k != corner) d -= percent[k];
    if (std::fabs(d) < kShareTolerance) return;
    // A corner already at its bound cannot take its third, so the remainder goes into the next
    // round. With 40 held and 21, 21, 30 the others become 20, 20, 26, and later rounds bring the
    // last one down towards 20.
    for (int k = 0; k < 4; ++k)
      if (k != corner) percent[k] = clampf(percent[k] + d / 3.0f, percent_low(), percent_high());
  }
  // Not settled within the steps (rounding at a bound): the others share
  // the rest evenly, which lies within 20..26.7 each.
  for (int k = 0; k < 4; ++k)
    if (k != corner) percent[k] = (100.0f - percent[corner]) / 3.0f;
}

void sif_prepare_tuning_chassis() {
  const GarageCar* g = garage_current_car();
  if (!g) return;
  {
    const TuningSection t;
    if (!t.s) return;
    // The car stores shares of 1 and the page shows percent, so 0.25 appears as 25.
    for (int k = 0; k < 4; ++k) t.set(kCornerKeys[k], g->wheels[k].weight_share * 100.0f);
    const char* picture = kChassisPictures[vehicle_type(*g)];
    store_set_string(t.s, "chassis left", format_temp("shell\\textures\\%s_a.tex", picture));
    store_set_string(t.s, "chassis right", format_temp("shell\\textures\\%s_b.tex", picture));
  }
  for (const char* view : {"gbChassisLeft", "gbChassisRight"})
    if (qsshell_page_has_control("TuneChassis", view)) qsshell_clear_mesh_view("TuneChassis", view);
  set_tuning_group();
}

void sif_read_tuning_chassis() {
  GarageCar* g = garage_current_car();
  const TuningSection t;
  if (!g || !t.s) return;
  float percent[4], share[4];
  for (int k = 0; k < 4; ++k) percent[k] = t.get(kCornerKeys[k], 25.0f);
  // The page's numbers need not add up to exactly 100; this turns them into shares that meet the
  // range and the sum before the car gets them.
  sif_weights_from_percent(percent, share);
  for (int k = 0; k < 4; ++k) g->wheels[k].weight_share = share[k];
}

void sif_reset_tuning_chassis() { reset_page(garage_reset_weights, sif_prepare_tuning_chassis); }

// The number is the corner that keeps its slider value, in the order of kCornerKeys; the other
// three make up the rest.
void sif_adjust_weight_0() { adjust_corner(0); }
void sif_adjust_weight_1() { adjust_corner(1); }
void sif_adjust_weight_2() { adjust_corner(2); }
void sif_adjust_weight_3() { adjust_corner(3); }

// --- performance ------------------------------------------------------------

void sif_prepare_tuning_performance() {
  const GarageCar* g = garage_current_car();
  if (!g) return;
  {
    const TuningSection t;
    if (!t.s) return;
    // All four ratios are stored even for a two-gear car; only the controls of the third and
    // fourth gear are hidden below, so the read call still finds every key.
    for (int k = 0; k < 4; ++k) t.set(kGearKeys[k], g->gear_ratio[k]);
    t.set("final drive", g->final_drive);
  }
  const int shown = garage_is_two_gear_car(*g) ? 0 : 1;
  for (const char* button :
       {"pbThirdGearUp", "pbThirdGearDown", "pbFourthGearUp", "pbFourthGearDown"})
    show_button("TunePerformance", button, shown);
  for (const char* control : {"grRatioThird", "grRatioFourth", "txt3rd", "txt4th"})
    show_control("TunePerformance", control, shown);
  set_tuning_group();
}

void sif_read_tuning_performance() {
  GarageCar* g = garage_current_car();
  const TuningSection t;
  if (!g || !t.s) return;
  // A missing gear key reads as 0, while a missing final drive takes 4.9.
  for (int k = 0; k < 4; ++k) g->gear_ratio[k] = t.get(kGearKeys[k], 0.0f);
  g->final_drive = t.get("final drive", kDefaultFinalDrive);
}

void sif_reset_tuning_performance() {
  reset_page(garage_reset_gears_unclamped, sif_prepare_tuning_performance);
}

// Moves one gear by step, limits it to the table's range and then between its neighbours, since
// ratios fall from first to fourth gear. A null previous key means no upper neighbour; a null next
// key leaves kGearGap itself as the lower bound. With neighbours at 2.50 and 1.60 the gear stays
// within 1.65..2.45, so a step to 2.47 ends at 2.45.
void tunecar_step_gear_ratio(const char* previous_key, const char* gear_key, const char* next_key,
                             float step) {
  Store* s = qsshell_store();
  if (!s || !gear_key) return;
  // The section name comes from the group's list and index, so set_tuning_group must have run
  // before a gear is stepped.
  const std::string section = group_current_section(s, kSection);
  store_push_section(s, section.c_str());
  const float v = store_get_float(s, gear_key, 0.0f);
  const bool has_upper = previous_key != nullptr;
  const float upper = has_upper ? store_get_float(s, previous_key, 0.0f) - kGearGap : 0.0f;
  const float lower = next_key ? store_get_float(s, next_key, 0.0f) + kGearGap : kGearGap;
  const float n = garage_limit_setup(SetupValue::kGearRatio, v + step);
  float result = n;
  // The lower bound is tested first and wins when the neighbours leave no room: with 2.00 above
  // and 1.95 below, the bounds are 1.95 and 2.00, and a value of 1.97 becomes 2.00.
  if (n < lower)
    result = lower;
  else if (has_upper && n > upper)
    result = upper;
  store_set_float(s, gear_key, result);
  store_pop_section(s);
  qsshell_set_store_changed();
}

// First gear has no gear before it, so only the table's range limits it upwards.
void tune_gearratio_first_up() {
  tunecar_step_gear_ratio(nullptr, kGearKeys[0], kGearKeys[1], gear_step());
}
void tune_gearratio_first_down() {
  tunecar_step_gear_ratio(nullptr, kGearKeys[0], kGearKeys[1], -gear_step());
}
void tune_gearratio_second_up() {
  tunecar_step_gear_ratio(kGearKeys[0], kGearKeys[1], kGearKeys[2], gear_step());
}
void tune_gearratio_second_down() {
  tunecar_step_gear_ratio(kGearKeys[0], kGearKeys[1], kGearKeys[2], -gear_step());
}
void tune_gearratio_third_up() {
  tunecar_step_gear_ratio(kGearKeys[1], kGearKeys[2], kGearKeys[3], gear_step());
}
void tune_gearratio_third_down() {
  tunecar_step_gear_ratio(kGearKeys[1], kGearKeys[2], kGearKeys[3], -gear_step());
}
// Fourth gear has no gear after it, so apart from the table's range only kGearGap bounds it from
// below.
void tune_gearratio_fourth_up() {
  tunecar_step_gear_ratio(kGearKeys[2], kGearKeys[3], nullptr, gear_step());
}
void tune_gearratio_fourth_down() {
  tunecar_step_gear_ratio(kGearKeys[2], kGearKeys[3], nullptr, -gear_step());
}

// Up and down name the direction of the number; at the end of the table's range a further step
// leaves the value at the limit.
void sif_final_drive_down() { step_final_drive(-final_drive_step()); }
void sif_final_drive_up() { step_final_drive(final_drive_step()); }
