/*
 * Carries out the player's dealings with cars: browsing the garage and the yard, buying, selling,
 * and closing down a career. Results reach the pages through the shell store, so an action changes
 * the career or garage first and then exports money, lists and paint. Buying and selling take two
 * steps, a question box and then a confirmed function that checks its conditions again before
 * anything changes hands. The balance in career.money is changed here through sif_pay and
 * sif_earn. The page-opening functions at the end refuse with a notice when the garage is empty,
 * and otherwise prepare their data before pushing the page.
 */
#include "GameStructure/sif_garage.h"

#include <strings.h>
#include <climits>
#include <cstring>

#include "GameStructure/sif.h"
#include "GameStructure/sif_lap_records.h"
#include "GameStructure/sif_parts.h"
#include "GameStructure/sif_season.h"
#include "GameStructure/sif_sponsors.h"
#include "GameStructure/sif_yard.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/garage_parts.h"
#include "career/series.h"
#include "career/shop.h"
#include "career/sponsor.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "devices/sndhand.h"
#include "shell/language_texts.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kTextYardTitle = 643, kTextPurchaseQuestion = 76, kTextSaleQuestion = 587;
constexpr int kTextOk = 441, kTextCancel = 84, kTextBoxOk = 768, kTextBoxCancel = 395;
constexpr int kTextNoMoney = 769, kTextCannotAfford = 770;
constexpr int kTextNoCarToSell = 772, kTextNoCarForParts = 776;
constexpr int kTextRetireQuestion = 551, kTextNoCarForSponsors = 775, kTextNoCarForPractice = 774,
              kTextPracticeNeedsRepair = 783;

// Garage index of the car offered on the selling page. It is kept apart from the garage's current
// car, so browsing cars to sell does not change which car the player has selected.
int sell_selection = 0;

// Does not mark the shell store as changed; the callers do so once their other updates are done.
void set_group_index(const char* group, int index) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "group index");
  store_set_int(s, group, index);
  store_pop_section(s);
}

void notice(int text) { qsshell_message_box(career_text(text), career_text(kTextOk), nullptr); }

// The display name of a car folder.
std::string display_name(const char* car) {
  // A null folder is looked up as an empty name, and a car that is not in the list gives an empty
  // display name.
  const int index = carlist_find_car(car ? car : "");
  return index >= 0 ? carlist_get_display_name(index) : "";
}

// Shows garage car `index` in the car view: its skin composed with the
// player's number and the sponsor of its vehicle type.
void show_garage_car(int index) {
  // An index without a car leaves the view as it was, because nothing is written before this
  // check.
  const GarageCar* g = garage_car(index);
  if (!g) return;
  // Written before composing so that sif_compose_view_paint, which reads this index back, finds
  // the car now on view.
  set_group_index("garage cars", index);
  const CareerNeighbours& n = career_neighbours();
  n.free_composed();
  const int car = carlist_find_car(g->car ? g->car : "");
  const char* sponsor = car >= 0 ? sif_class_sponsor(carlist_get_vehicle_type(car)) : nullptr;
  n.compose_textures(g->skin, 0, career.car_number, sponsor);
  qsshell_set_store_changed();
  n.keep_garage_paint();
}

// Returns -1 when there is no shell store or no index has been stored.
int group_index(const char* group) {
  Store* s = qsshell_store();
  if (!s) return -1;
  store_push_section(s, "group index");
  const int index = store_get_int(s, group, -1);
  store_pop_section(s);
  return index;
}

// Writes one section per garage car, numbered by garage index, so it has to run again after a
// sale.
void write_sale_values() {
  Store* s = qsshell_store();
  if (!s) return;
  for (int i = 0; i < garage_count(); ++i) {
    store_push_section(s, format_temp("garage car %d", i));
    store_set_string(s, "sale value", sif_format_money(garage_sale_value(i)));
    store_pop_section(s);
  }
  qsshell_set_store_changed();
}

// Wraps in both directions. In C++ the remainder of a negative number is negative, so count is
// added and the remainder taken again: index 0, by -1, count 3 gives -1, then 2. The count must be
// above zero, which the callers ensure.
int cycle(int index, int by, int count) { return ((index + by) % count + count) % count; }

void step_garage(int by) {
  const int count = garage_count();
  if (count < 2) return;
  garage_set_current(cycle(garage_current_index(), by, count));
  sif_prepare_for_garage_car();
}

void step_sell(int by) {
  const int count = garage_count();
  if (count < 2) return;
  sell_selection = cycle(sell_selection, by, count);
  sif_show_sell_car();
}

// The class of the yard car at a position.
int yard_class(int position) {
  // Dereferences the yard and indexes it unchecked, so the caller must have confirmed that a yard
  // is set and the position is inside it.
  const std::vector<int>& yard = *sif_current_yard();
  const char* car = skinlist_get_car(shop_car_skin(yard[size_t(position)]));
  return carlist_get_class_index(carlist_get_car_index(car));
}

// Walks outward from the current position in one direction, wrapping, until a car of another class
// turns up. With classes 1, 1, 2, 3, going forward from position 0 skips 1 and stops at 2. Going
// backward from position 2 stops at 1, the nearest car of the other class, not the first. If all
// cars share one class, nothing changes.
void step_yard_class(int by) {
  const std::vector<int>* yard = sif_current_yard();
  const int position = sif_yard_position();
  if (!yard || position < 0 || position >= int(yard->size())) return;
  const int count = int(yard->size());
  const int own = yard_class(position);
  for (int i = 1; i < count; ++i) {
    const int p = cycle(position, by * i, count);
    if (yard_class(p) != own) {
      sif_set_yard_position(p);
      sif_prepare_for_yard_car();
      return;
    }
  }
}

}  // namespace

std::string sif_text(int id) { return career_text(id); }

void sif_show_money() {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "player data");
  store_set_string(s, "money", sif_format_money(career.money));
  store_pop_section(s);
  qsshell_set_store_changed();
}

void sif_not_enough_money() {
  sndhand_announce_ui("not enough money");
  notice(kTextNoMoney);
}

// Returns 1 after taking the money, or 0 with the balance untouched. A price equal to the balance
// is accepted and leaves 0; a negative price is refused, since subtracting it would add money.
int sif_pay(int price) {
  if (price < 0 || price > career.money) return 0;
  career.money -= price;
  return 1;
}

void sif_earn(int amount) {
  if (amount <= 0) return;
  // Compares before adding, so the sum cannot overflow; the balance stops at INT_MAX instead. With
  // a balance of INT_MAX - 50 and an amount of 100, the test is true and the result is INT_MAX.
  career.money = career.money > INT_MAX - amount ? INT_MAX : career.money + amount;
}

void sif_compose_view_paint(const char* group, const char* skin) {
  const CareerNeighbours& n = career_neighbours();
  n.free_composed();
  if (group && std::strcmp(group, "garage cars") == 0) {
    const GarageCar* g = garage_car(group_index(group));
    // The player's number and sponsor go only on the garage car on view, and only when the
    // requested skin is its own, ignoring case. Another skin falls through to the plain
    // composition below, with number -1 and no sponsor.
    if (g && g->skin && skin && strcasecmp(g->skin, skin) == 0) {
      const int car = carlist_find_car(g->car ? g->car : "");
      const char* sponsor = car >= 0 ? sif_class_sponsor(carlist_get_vehicle_type(car)) : nullptr;
      n.compose_textures(g->skin, 0, career.car_number, sponsor);
      return;
    }
  }
  n.compose_textures(skin, 0, -1, nullptr);
}

void sif_next_garage_car() { step_garage(1); }
void sif_prev_garage_car() { step_garage(-1); }

// Releases the career's lists and builds them afresh, then updates the pages from the emptied
// state. The exports must follow garage_clear and the series resets, or they would show the old
// career. The balance is displayed but not changed here.
void sif_retire() {
  series_release();
  sponsor_release();
  garage_clear();
  // With no yard set, buy_new_car and the class stepping return early.
  sif_set_current_yard(nullptr);
  // The series list's release stays on the clean-up stack from start-up.
  series_init();
  sponsor_init();
  // Nothing of the career is left on its pages: no series entered, no car
  // in the garage lists or its view, and the balance the career holds.
  career.entered_series = -1;
  career.current_series = career.current_event = 0;
  sif_export_garage_cars();
  sif_update_enter_series();
  if (Store* s = qsshell_store()) {
    store_push_section(s, "player data");
    store_set_string(s, "current series", "");
    store_pop_section(s);
  }
  sif_show_money();
  career_neighbours().free_composed();
  career_neighbours().reload_garage_view();
}

// Makes the race shop's stock the current yard, so the yard commands work on it. The title is
// written only if there is a shell store, but the yard is set either way.
void sif_enter_raceshop() {
  sif_set_current_yard(&shop_catalogue.race_shop);
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "shop info");
  store_set_string(s, "yard title", sif_text(kTextYardTitle).c_str());
  store_pop_section(s);
  qsshell_set_store_changed();
}

void sif_next_yard_class() { step_yard_class(1); }
void sif_prev_yard_class() { step_yard_class(-1); }

void sif_insert_yard_car_into_garage() {
  const int entry = sif_yard_entry();
  // Checked before garage_clear, so a missing yard selection does not cost the player the existing
  // cars. This path replaces the whole garage and takes no money.
  if (entry < 0) return;
  garage_clear();
  garage_add_car(entry);
}

// Returns 1 when the selected yard car can be paid for, with the question left in "verify message"
// for the page or for query_car_purchase. No money moves yet.
int sif_prepare_purchase_verify() {
  const int entry = sif_yard_entry();
  if (entry < 0) return 0;
  const int cost = shop_car_cost(entry);
  if (cost < 0 || cost > career.money) return 0;
  const std::string name = display_name(skinlist_get_car(shop_car_skin(entry)));
  const std::string question =
      qsshell_format_string(kTextPurchaseQuestion, name.c_str(), sif_format_money(cost));
  if (Store* s = qsshell_store()) {
    store_push_section(s, "shop info");
    store_set_string(s, "verify message", question.c_str());
    store_pop_section(s);
  }
  return 1;
}

void query_car_purchase() {
  if (!sif_prepare_purchase_verify()) {
    notice(kTextCannotAfford);
    return;
  }
  // Fallback wording for when the shell store or the stored message is absent.
  std::string question = "are you sure ?";
  if (Store* s = qsshell_store()) {
    store_push_section(s, "shop info");
    question = store_get_string(s, "verify message", "are you sure ?");
    store_pop_section(s);
  }
  qsshell_question_box(question.c_str(), career_text(kTextBoxOk), career_text(kTextBoxCancel),
                       sif_purchase_car, nullptr);
}

void sif_purchase_car() {
  // The entry is read again at the time of the answer, so what is bought is the car selected then.
  const int entry = sif_yard_entry();
  if (entry < 0) return;
  // Checked again: the money may have changed since the question.
  if (!sif_pay(shop_car_cost(entry))) {
    sif_not_enough_money();
    return;
  }
  garage_add_car(entry);
  // Payment and the new car are already in place here, so the displayed balance and garage lists
  // show the finished purchase. buy_new_car comes last to refresh the yard and the view.
  sif_show_money();
  sif_export_garage_cars();
  buy_new_car();
}

void buy_new_car() {
  if (!sif_current_yard()) return;
  // Saved before the yard list is exported and put back afterwards, so the player stays at the
  // same place in the yard after buying.
  const int position = sif_yard_position();
  sif_export_yard_list();
  sif_set_yard_position(position);
  set_group_index("caryard cars", position);
  const CareerNeighbours& n = career_neighbours();
  n.free_composed();
  n.reload_garage_view();
  qsshell_set_store_changed();
}

void sif_prepare_sell_car_list() {
  // Starts with the garage's current car, or the first one when no car is current. Call this
  // before sif_show_sell_car when opening the page.
  sell_selection = garage_current_index() >= 0 ? garage_current_index() : 0;
  write_sale_values();
}

void sif_show_sell_car() {
  if (garage_count() == 0) return;
  // Brings a stale selection back to the first car, for example index 2 after the garage has
  // shrunk to two cars.
  if (sell_selection < 0 || sell_selection >= garage_count()) sell_selection = 0;
  show_garage_car(sell_selection);
}

void sif_next_sell_car() { step_sell(1); }
void sif_prev_sell_car() { step_sell(-1); }
int sif_sell_selection() { return sell_selection; }

void sif_confirm_car_sale() {
  const GarageCar* g = garage_car(sell_selection);
  if (!g) return;
  const std::string name = display_name(g->car);
  const std::string question = qsshell_format_string(
      kTextSaleQuestion, name.c_str(), sif_format_money(garage_sale_value(sell_selection)));
  qsshell_question_box(question.c_str(), career_text(kTextOk), career_text(kTextCancel),
                       sif_sell_car_confirmed, nullptr);
}

void sif_sell_car_confirmed() {
  // Checked again because the answer arrives after the question was built; without a car at the
  // index, nothing is paid.
  if (!garage_car(sell_selection)) return;
  // The value is taken before the car is removed, because afterwards the index would no longer
  // stand for the sold car.
  sif_earn(garage_sale_value(sell_selection));
  sif_show_money();
  garage_remove_car(sell_selection);
  sif_export_garage_cars();
  // With the last car gone there is nothing left to offer, so the selling page is closed instead
  // of redrawn.
  if (garage_count() == 0) {
    qsshell_pop_page();
    return;
  }
  // The garage has changed, so the selection is taken anew from the current car and the sale
  // values are rewritten for the cars that remain.
  sell_selection = garage_current_index();
  write_sale_values();
  sif_show_sell_car();
}

void goto_parts_page() {
  if (sif_num_garage_cars() == 0) {
    notice(kTextNoCarForParts);
    return;
  }
  sif_prepare_parts();
  qsshell_push_page(qsshell_find_page("Parts"));
}

void goto_sell_car_page() {
  if (sif_num_garage_cars() == 0) {
    notice(kTextNoCarToSell);
    return;
  }
  // The order matters: preparing sets the selection, showing uses it, and the page is pushed once
  // the car and values are ready.
  sif_prepare_sell_car_list();
  sif_show_sell_car();
  qsshell_push_page(qsshell_find_page("SellCar"));
}

void retire_prompt() {
  qsshell_question_box(career_text(kTextRetireQuestion), career_text(kTextBoxOk),
                       career_text(kTextBoxCancel), retire_confirmed, nullptr);
}

void retire_confirmed() {
  sif_retire();
  // Leaves the page the question was asked on, since the career it belonged to has ended.
  qsshell_pop_page();
}

void goto_sponsorship_page() {
  if (sif_num_garage_cars() == 0) {
    notice(kTextNoCarForSponsors);
    return;
  }
  sif_prepare_sponsors();
  qsshell_push_page(qsshell_find_page("Sponsorship"));
}

void goto_practice_page() {
  if (sif_num_garage_cars() == 0) {
    notice(kTextNoCarForPractice);
    return;
  }
  const int current = garage_current_index();
  // Tests only the current car; a damaged car elsewhere in the garage does not prevent practice.
  if (garage_car_needs_repair(current)) {
    notice(kTextPracticeNeedsRepair);
    return;
  }
  if (Store* s = qsshell_store()) {
    store_push_section(s, "best time");
    // Names the class of the current car for the best times, written before the track records are
    // exported and the page opens.
    store_set_string(s, "class", carlist_get_class_name(garage_car_class(current)));
    store_pop_section(s);
    qsshell_set_store_changed();
  }
  sif_export_track_records();
  qsshell_push_page(qsshell_find_page("PracticeTrack"));
}

void sif_not_implemented() {
  qsshell_message_box("\nThis feature\nhas not yet been implemented", career_text(kTextOk),
                      nullptr);
}

void sif_garage_test_reset() { sell_selection = 0; }
