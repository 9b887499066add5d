/*
 * Shows the wear of the current garage car, prices its repairs and carries them out. The page is
 * built from the car's conditions and its catalogue prices; a command checks that there is
 * something to repair, takes the money, changes the condition and builds the page again, so texts
 * and buttons follow the car. Payment comes before the change, and a refused payment leaves the
 * condition as it was. The script purchase at the end is separate: it works on shell store texts
 * and touches no garage car.
 */
#include "GameStructure/sif_repairs.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "GameStructure/sif.h"
#include "GameStructure/sif_garage.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "catalogue/carlist.h"
#include "core/etrace.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

constexpr const char* kPage = "Repair";
constexpr const char* kSection = "tuning car";
// A rear tyre costs this many times the front price, rounded up to a whole amount in tyre_price.
constexpr float kRearTyreShare = 1.4f;
// The most 0.01 steps the chassis repair takes: every part from 0 to 1,
// with room for the rounding of single-precision steps.
constexpr int kChassisSteps = kGarageChassisParts * 128;
// The colour sets of a part that is fine and of one that can be repaired.
constexpr int kColourFine = 1, kColourWorn = 2;
constexpr unsigned kInitialColour = 32;

// Rows are wheel numbers: front left, front right, rear left, rear right. The control table below,
// the numbered replace commands and the front test in tyre_price rely on the same order.
constexpr const char* kTyreKeys[4][2] = {
    {"front left tire performance", "front left tire cost"},
    {"front right tire performance", "front right tire cost"},
    {"rear left tire performance", "rear left tire cost"},
    {"rear right tire performance", "rear right tire cost"},
};
constexpr const char* kTyreControls[4][2] = {{"txtReplaceFL", "pbReplaceFL"},
                                             {"txtReplaceFR", "pbReplaceFR"},
                                             {"txtReplaceRL", "pbReplaceRL"},
                                             {"txtReplaceRR", "pbReplaceRR"}};

// One buffer shared by all calls of sif_condition_text: a returned text is overwritten by the next
// call, so it has to be stored or copied first.
char condition_text[32];

// Holds a value within 0..1; a NaN fails both comparisons and becomes 0.
float unit(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

// Drops the fraction. Negative values and NaN give 0, and values from INT_MAX upwards give
// INT_MAX, because converting a double outside the int range is undefined.
int saturate(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  return int(v);
}

const char* car_name(const GarageCar& g) { return g.car ? g.car : "?"; }

Store* car_store(const GarageCar& g) {
  const int car = carlist_find_car(g.car ? g.car : "");
  if (car < 0) ETRACE_FATAL("garage car %s is not in the car catalogue", car_name(g));
  return carlist_stores[size_t(car)];
}

struct RepairPrices {
  int tyre = 0;     // one front tyre
  int engine = 0;   // a full engine repair at the car's engine level
  int gearbox = 0;  // a full rear-end repair
  int chassis = 0;  // a full chassis repair
};

// Reads everything and closes the section before any check can be fatal. The engine price is taken
// from the array while the section is still open.
RepairPrices read_prices(const GarageCar& g) {
  Store* s = car_store(g);
  RepairPrices p;
  store_push_section(s, "repairs");
  p.tyre = store_get_int(s, "tyre replacement", -1);
  int count = 0;
  const int* engine = store_get_int_array(s, "engine repair", &count, nullptr);
  const bool have_engine = engine != nullptr;
  // The level is a zero-based index, so three prices serve levels 0 to 2 and level 3 is fatal.
  const bool engine_fits = have_engine && g.engine_level >= 0 && g.engine_level < count;
  if (engine_fits) p.engine = engine[g.engine_level];
  // INT_MIN marks a missing price here, which keeps it apart from a negative one: missing is
  // fatal, negative becomes 0 below. The tyre and chassis prices use -1, as both cases are fatal
  // for them.
  p.gearbox = store_get_int(s, "gearbox repair", INT_MIN);
  p.chassis = store_get_int(s, "chassis repair", -1);
  store_pop_section(s);
  if (p.tyre < 0)
    ETRACE_FATAL("tyre replacement cost for car %s is missing or negative", car_name(g));
  if (!have_engine) ETRACE_FATAL("car %s is missing its engine repair costs", car_name(g));
  if (!engine_fits) ETRACE_FATAL("car %s does not have enough engine repair costs", car_name(g));
  if (p.gearbox == INT_MIN) ETRACE_FATAL("car %s is missing its gearbox repair cost", car_name(g));
  if (p.chassis < 0)
    ETRACE_FATAL("chassis repair cost for car %s is missing or negative", car_name(g));
  // A negative price from the data would pay the player for a repair.
  if (p.engine < 0) p.engine = 0;
  if (p.gearbox < 0) p.gearbox = 0;
  return p;
}

int tyre_price(const RepairPrices& p, int wheel) {
  // Adding 0.999 before the fraction is dropped rounds up: a front price of 251 gives 351.4, then
  // 352.399, and so 352.
  return wheel < 2 ? p.tyre : saturate(double(float(p.tyre) * kRearTyreShare + 0.999f));
}

int part_price(float condition, float limit, int full_price) {
  // The full price is for a repair from 0 to 1. From 0.55 to 0.9 the gap of 0.35 is charged as
  // 0.4, so a full price of 1000 gives 400.
  return saturate(double(sif_repair_amount(condition, limit)) * double(full_price));
}

// Returns a reference into the car, so assigning to it changes the tyre. Wear is kept for each
// compound and wheel, so only the fitted compound's tyre is affected; a compound number out of
// range falls back to 0.
float& fitted_condition(GarageCar& g, int wheel) {
  int compound = g.wheels[wheel].compound;
  if (compound < 0 || compound >= kGarageCompounds) compound = 0;
  return g.compounds[compound].condition[wheel];
}

void set_key(Store* s, const char* key, const char* text) { store_set_string(s, key, text); }

void show_state(const char* text_control, const char* button, bool can_repair) {
  career_neighbours().set_control_colour_flags(
      kPage, text_control, can_repair ? kColourWorn : kColourFine, kInitialColour);
  qsshell_set_button_enabled(kPage, button, can_repair ? 1 : 0);
}

void show_part(Store* s, const char* condition_key, const char* cost_key, const char* control,
               const char* button, float condition, float limit, int price) {
  set_key(s, condition_key, sif_condition_text(condition));
  set_key(s, cost_key, sif_format_money(price));
  // The same comparison as in repair_part, so the button is enabled just when a repair would be
  // accepted.
  show_state(control, button, condition < unit(limit));
}

// Pays and prepares the page again; the not-enough-money answer otherwise.
bool pay(int price) {
  if (!sif_pay(price)) {
    sif_not_enough_money();
    return false;
  }
  // Only the money display is refreshed here; the callers rebuild the page after they have changed
  // the condition.
  sif_show_money();
  return true;
}

void replace_tire(int wheel) {
  GarageCar* g = garage_current_car();
  if (!g) return;
  float& condition = fitted_condition(*g, wheel);
  // A tyre in full condition is never charged for, even if the command arrives while its button is
  // disabled.
  if (condition >= 1.0f) return;
  if (!pay(tyre_price(read_prices(*g), wheel))) return;
  condition = 1.0f;
  sif_prepare_repairs();
}

void repair_part(float& condition, float limit, int full_price) {
  const float m = unit(limit);
  // The negated comparison also turns away a NaN condition.
  if (condition >= 1.0f || !(condition < m)) return;
  if (!pay(part_price(condition, m, full_price))) return;
  // The part goes exactly to its limit, not up by the charged tenths: from 0.55 with limit 0.9 it
  // ends at 0.9 although 0.4 was paid for.
  condition = m;
  sif_prepare_repairs();
}

}  // namespace

float sif_repair_amount(float condition, float limit) {
  const double gap = double(unit(limit)) - double(condition);
  if (!(gap > 0.0)) return 0.0f;
  // A limit set a tenth above a condition comes out a hair above 0.1 in
  // single precision: that gap is one tenth, not two.
  constexpr double kRounding = 1e-5;
  // A gap of 0.15 becomes 1.5 tenths and is charged as 0.2. From 0.5 to 0.6 the stored floats give
  // about 1.0000002 tenths; taking off the rounding allowance keeps that at one.
  const double tenths = std::ceil(gap * 10.0 - kRounding) / 10.0;
  return unit(float(tenths));
}

const char* sif_condition_text(float condition) {
  float percent = condition * 100.0f;
  // Without the cap, 0.9996 would be 99.96 and print as 100.0%.
  if (percent > 99.9f && percent != 100.0f) percent = 99.9f;
  std::snprintf(condition_text, sizeof condition_text, "%.1f%%", double(percent));
  return condition_text;
}

int sif_money_from_text(const char* text) {
  long long v = 0;
  for (const char* p = text ? text : ""; *p && *p != '.'; ++p) {
    // Currency signs, separators and a minus sign are all skipped: "$12,345.67" gives 12345, and a
    // null or empty text gives 0. The result is therefore never negative.
    if (*p < '0' || *p > '9') continue;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so the wider total cannot overflow however long the text is.
    if (v > INT_MAX) return INT_MAX;
  }
  return int(v);
}

void sif_prepare_repairs() {
  GarageCar* g = garage_current_car();
  Store* s = qsshell_store();
  if (!g || !s) return;
  // Read before the shell section is opened, so a fatal price error does not leave that section
  // open.
  const RepairPrices prices = read_prices(*g);
  store_push_section(s, kSection);
  for (int w = 0; w < 4; ++w) {
    const float condition = fitted_condition(*g, w);
    set_key(s, kTyreKeys[w][0], sif_condition_text(condition));
    // The price of a whole tyre is shown whatever the wear; a tyre in full condition only has its
    // button disabled.
    set_key(s, kTyreKeys[w][1], sif_format_money(tyre_price(prices, w)));
    show_state(kTyreControls[w][0], kTyreControls[w][1], condition < 1.0f);
  }
  show_part(s, "engine performance", "engine cost", "txtRepairEngine", "pbRepairEngine",
            g->engine_condition, g->engine_repair_limit,
            part_price(g->engine_condition, g->engine_repair_limit, prices.engine));
  show_part(s, "rear-end performance", "rear-end cost", "txtRepairRearEnd", "pbRepairRearEnd",
            g->gearbox_condition, g->gearbox_repair_limit,
            part_price(g->gearbox_condition, g->gearbox_repair_limit, prices.gearbox));
  const float chassis = garage_chassis_condition(*g);
  show_part(s, "chassis performance", "chassis cost", "txtRepairChassis", "pbRepairChassis",
            chassis, g->chassis_repair_limit,
            part_price(chassis, g->chassis_repair_limit, prices.chassis));
  store_pop_section(s);
  // Makes the "tuning car" group a list with a single section of the same name and selects it.
  // tunecar_purchase_repair looks up the group's current section to find the cost texts written
  // above.
  store_push_section(s, "group index");
  store_set_int(s, kSection, 0);
  store_pop_section(s);
  store_push_section(s, "group sections");
  const char* names[] = {kSection};
  store_set_string_array(s, kSection, names, 1);
  store_pop_section(s);
  qsshell_set_store_changed();
}

void sif_replace_tire_0() { replace_tire(0); }
void sif_replace_tire_1() { replace_tire(1); }
void sif_replace_tire_2() { replace_tire(2); }
void sif_replace_tire_3() { replace_tire(3); }

void sif_repair_engine() {
  GarageCar* g = garage_current_car();
  if (!g) return;
  // Prices are read before it is known whether a repair is needed, so broken price data is fatal
  // even for an engine in good condition.
  const int price = read_prices(*g).engine;
  repair_part(g->engine_condition, g->engine_repair_limit, price);
}

void sif_repair_rear_end() {
  GarageCar* g = garage_current_car();
  if (!g) return;
  const int price = read_prices(*g).gearbox;
  repair_part(g->gearbox_condition, g->gearbox_repair_limit, price);
}

void sif_repair_chassis() {
  GarageCar* g = garage_current_car();
  if (!g) return;
  const float limit = unit(g->chassis_repair_limit);
  const float mean = garage_chassis_condition(*g);
  if (!(mean < limit)) return;
  // The price is fixed from the overall condition before any part changes; the steps below do not
  // alter it.
  if (!pay(part_price(mean, limit, read_prices(*g).chassis))) return;
  // Raises the weakest part by 0.01 at a time and measures the whole chassis again after each
  // step. With parts at 0.50 and 0.80, the first climbs to about 0.80 before the other gains
  // anything. The step count bounds the loop in case rounding keeps the overall value just under
  // the limit.
  for (int step = 0; step < kChassisSteps && garage_chassis_condition(*g) < limit; ++step) {
    int weakest = 0;
    // The strict comparison lets the lowest-numbered part win a tie.
    for (int p = 1; p < kGarageChassisParts; ++p)
      if (g->chassis_condition[p] < g->chassis_condition[weakest]) weakest = p;
    // Every part at 1 is as far as a repair goes.
    if (!(g->chassis_condition[weakest] < 1.0f)) break;
    g->chassis_condition[weakest] = std::fmin(g->chassis_condition[weakest] + 0.01f, 1.0f);
  }
  sif_prepare_repairs();
}

// Pays with the shell's money text and records the repair in the store; career.money and the car's
// conditions are not changed.
void tunecar_purchase_repair(const char* repair_key, const char* cost_key) {
  Store* s = qsshell_store();
  if (!s || !repair_key || !cost_key) return;
  store_push_section(s, "player data");
  const char* money_text = store_get_string(s, "money", nullptr);
  // Parsed money is never negative, so -1 can only mean that the text is missing.
  const int money = money_text ? sif_money_from_text(money_text) : -1;
  store_pop_section(s);
  if (money < 0) ETRACE_FATAL("can't find money in shell store");
  const std::string section = group_current_section(s, kSection);
  store_push_section(s, section.c_str());
  const char* cost_text = store_get_string(s, cost_key, nullptr);
  if (!cost_text) {
    store_pop_section(s);
    ETRACE_FATAL("can't find money in shell store");
  }
  // The number is taken before the cost text is replaced below. Once paid, the text reads $0, so
  // buying again costs nothing.
  const int cost = sif_money_from_text(cost_text);
  if (money >= cost) store_set_string(s, cost_key, "$0");
  store_pop_section(s);
  // Too little money ends the purchase without a notice and with the store's values unchanged.
  if (money < cost) return;
  store_push_section(s, "player data");
  store_set_string(s, "money", sif_format_money(money - cost));
  store_pop_section(s);
  store_push_section(s, "repair");
  store_set_int(s, repair_key, 100);
  store_pop_section(s);
  qsshell_set_store_changed();
}
