/*
 * Keeps one selection per part row, shows the entry under it and runs a purchase in two steps
 * around a question box. sif_prepare_parts fills every row from garage_part_lists, and the
 * generated up, down and purchase commands then act on a row number that indexes both kRowTable
 * and page.selection. A purchase copies the chosen offer into the page state, and
 * sif_purchase_upgrade_verified takes it from there once the player agrees. After a paid purchase
 * the whole page is prepared again, because fitting one part changes what the lists have to show.
 */
#include "GameStructure/sif_parts.h"

#include "GameStructure/sif.h"
#include "GameStructure/sif_garage.h"
#include "GameStructure/sif_yard.h"
#include "career/career_hooks.h"
#include "career/garage_parts.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

constexpr int kTextInstalled = 221, kTextAllCompounds = 400, kTextPurchaseQuestion = 76;
constexpr int kTextWeightReductionName = 745, kTextOk = 441, kTextCancel = 84;
constexpr int kRows = 9;  // every kind but the suspension

// Ties a row to its index in garage_part_lists, its two keys in "parts info" and its three buttons
// on the page. The row number and the kind are separate values, so lists are reached through kind
// and selections through the row.
struct Row {
  UpgradeKind kind;
  const char* message_key;
  const char* cost_key;
  const char* purchase;
  const char* up;
  const char* down;
};

// The order matters: the row numbers given to SIF_PARTS_ROW at the end index this table, so moving
// a line here would connect the commands to another kind of part.
constexpr Row kRowTable[kRows] = {
    {kUpgradeCompound, "tire message", "tire cost", "pbPurchaseTire", "pbTireUp", "pbTireDown"},
    {kUpgradeTireWidth, "tire width message", "tire width cost", "pbPurchaseTireWidth",
     "pbTireWidthUp", "pbTireWidthDown"},
    {kUpgradeEngine, "engine message", "engine cost", "pbPurchaseEngine", "pbEngineUp",
     "pbEngineDown"},
    {kUpgradeExhaust, "exhaust message", "exhaust cost", "pbPurchaseExhaust", "pbExhaustUp",
     "pbExhaustDown"},
    {kUpgradeCarburetor, "fuel injectors message", "fuel injectors cost", "pbPurchaseFuelInjectors",
     "pbFuelInjectorsUp", "pbFuelInjectorsDown"},
    {kUpgradeGearbox, "gearbox message", "gearbox cost", "pbPurchaseGearbox", "pbGearboxUp",
     "pbGearboxDown"},
    {kUpgradePerformance, "performance message", "performance cost", "pbPurchasePerformance",
     "pbPerformanceUp", "pbPerformanceDown"},
    {kUpgradeWeightReduction, "weight reduction message", "weight reduction cost",
     "pbPurchaseWeightReduction", "pbWeightReductionUp", "pbWeightReductionDown"},
    {kUpgradeBrakes, "brakes message", "brakes cost", "pbPurchaseBrakes", "pbBrakesUp",
     "pbBrakesDown"},
};
constexpr const char* kPage = "Parts";

// The page's state while it shows: the row's selections and the purchase
// whose question is open.
struct PartsPage {
  int selection[kRows] = {};
  // A copy of the offer, not a pointer into the list, so the confirmed purchase does not depend on
  // the row's selection at that time.
  PartOffer pending;
  bool have_pending = false;
} page;

// Does not report the store as changed; the callers do that once after writing both the message
// and the cost.
void set_text(const char* key, const char* text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "parts info");
  store_set_string(s, key, text);
  store_pop_section(s);
}

// The row's selection kept within its list (-1 for an empty list).
int clamped_selection(int row) {
  const PartList& list = garage_part_lists[kRowTable[row].kind];
  if (list.count == 0) {
    page.selection[row] = 0;
    return -1;
  }
  // Writes the corrected value back, so later steps start from it: with 3 entries a selection of 5
  // becomes 2, and -4 becomes 0.
  if (page.selection[row] < 0) page.selection[row] = 0;
  if (page.selection[row] >= list.count) page.selection[row] = list.count - 1;
  return page.selection[row];
}

void show_row(int row) {
  const Row& r = kRowTable[row];
  const int at = clamped_selection(row);
  // An empty list leaves the texts and disabled buttons that prepare_row has set.
  if (at < 0) return;
  const PartOffer& entry = garage_part_lists[r.kind].entries[at];
  set_text(r.message_key, entry.text.c_str());
  // An installed entry shows "installed" text in place of its price and cannot be bought, so
  // button and cost must be updated together on each step.
  qsshell_set_button_enabled(kPage, r.purchase, entry.installed ? 0 : 1);
  if (entry.installed)
    set_text(r.cost_key, sif_text(kTextInstalled).c_str());
  else
    set_text(r.cost_key, sif_format_money(entry.cost));
  qsshell_set_store_changed();
}

void prepare_row(int row) {
  const Row& r = kRowTable[row];
  page.selection[row] = 0;
  const int count = garage_part_lists[r.kind].count;
  if (count == 0) {
    // Only the compound list can be empty: every compound is there.
    set_text(r.message_key, sif_text(kTextAllCompounds).c_str());
    set_text(r.cost_key, "");
    // With no entry there is nothing to step through or buy, so all three buttons go off and
    // show_row is not reached.
    for (const char* button : {r.purchase, r.up, r.down})
      qsshell_set_button_enabled(kPage, button, 0);
    qsshell_set_store_changed();
    return;
  }
  // A single entry needs no step buttons, except in the compound row, which keeps them: an engine
  // list of 1 gives 0, a compound list of 1 gives 1.
  const int steps = r.kind == kUpgradeCompound || count > 1 ? 1 : 0;
  qsshell_set_button_enabled(kPage, r.up, steps);
  qsshell_set_button_enabled(kPage, r.down, steps);
  show_row(row);
}

void up(int row) {
  // Stops at the last entry without wrapping: with 3 entries the selection goes 0, 1, 2 and stays
  // at 2. The row is redrawn either way.
  if (page.selection[row] < garage_part_lists[kRowTable[row].kind].count - 1) ++page.selection[row];
  show_row(row);
}

void down(int row) {
  if (page.selection[row] > 0) --page.selection[row];
  show_row(row);
}

void purchase(int row) {
  const int at = clamped_selection(row);
  if (at < 0) return;
  const PartOffer& entry = garage_part_lists[kRowTable[row].kind].entries[at];
  // The installed part is not for sale; its button is disabled.
  if (entry.installed) return;
  page.pending = entry;
  page.have_pending = true;
  // Checked before asking, so the player is not offered a part that is too dear; a price equal to
  // the money passes.
  if (page.pending.cost > career.money) {
    sif_not_enough_money();
    return;
  }
  // The weight reduction entry's text is only an argument of text 745, so it is formatted into a
  // full name before it goes into the question.
  const std::string name =
      kRowTable[row].kind == kUpgradeWeightReduction
          ? qsshell_format_string(kTextWeightReductionName, page.pending.text.c_str())
          : page.pending.text;
  const std::string question = qsshell_format_string(kTextPurchaseQuestion, name.c_str(),
                                                     sif_format_money(page.pending.cost));
  // The callback takes no arguments, which is why the offer waits in page.pending. Cancel has no
  // callback, so nothing is paid or fitted.
  qsshell_question_box(question.c_str(), career_text(kTextOk), career_text(kTextCancel),
                       sif_purchase_upgrade_verified, nullptr);
}

}  // namespace

void sif_prepare_parts() {
  // Must come before the rows are prepared, since they read the counts and entries of the lists.
  garage_prepare_parts();
  for (int row = 0; row < kRows; ++row) prepare_row(row);
}

void sif_purchase_upgrade_verified() {
  if (!page.have_pending) return;
  // Cleared before paying, so a second call for the same answer returns at once and cannot charge
  // twice.
  page.have_pending = false;
  // Payment decides: when it fails, the part is not fitted and the page stays as it was.
  if (!sif_pay(page.pending.cost)) {
    sif_not_enough_money();
    return;
  }
  garage_apply_upgrade(page.pending);
  sif_show_money();
  sif_prepare_parts();
  sif_export_garage_cars();
}

int sif_parts_selection(int kind) {
  // Searches by kind because row numbers need not equal the kind values.
  for (int row = 0; row < kRows; ++row)
    if (kRowTable[row].kind == kind) return page.selection[row];
  return -1;
}

void sif_parts_test_reset() { page = PartsPage{}; }

// Defines the three public commands of one row, each passing its fixed row number to the shared
// functions above.
#define SIF_PARTS_ROW(row, up_name, down_name, purchase_name) \
  void up_name() { up(row); }                                 \
  void down_name() { down(row); }                             \
  void purchase_name() { purchase(row); }

SIF_PARTS_ROW(0, sif_tire_upgrade_up, sif_tire_upgrade_down, sif_purchase_tire_upgrade)
SIF_PARTS_ROW(1, sif_tire_width_upgrade_up, sif_tire_width_upgrade_down,
              sif_purchase_tire_width_upgrade)
SIF_PARTS_ROW(2, sif_engine_upgrade_up, sif_engine_upgrade_down, sif_purchase_engine_upgrade)
SIF_PARTS_ROW(3, sif_exhaust_upgrade_up, sif_exhaust_upgrade_down, sif_purchase_exhaust_upgrade)
SIF_PARTS_ROW(4, sif_carburetor_upgrade_up, sif_carburetor_upgrade_down,
              sif_purchase_carburetor_upgrade)
SIF_PARTS_ROW(5, sif_gearbox_upgrade_up, sif_gearbox_upgrade_down, sif_purchase_gearbox_upgrade)
SIF_PARTS_ROW(6, sif_performance_upgrade_up, sif_performance_upgrade_down,
              sif_purchase_performance_upgrade)
SIF_PARTS_ROW(7, sif_weight_reduction_upgrade_up, sif_weight_reduction_upgrade_down,
              sif_purchase_weight_reduction_upgrade)
SIF_PARTS_ROW(8, sif_brakes_upgrade_up, sif_brakes_upgrade_down, sif_purchase_brakes_upgrade)

#undef SIF_PARTS_ROW
