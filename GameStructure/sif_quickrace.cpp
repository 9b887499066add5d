/*
 * Drives the car choice page by keeping three things in step: the yard position, the garage's
 * current car and the texts and buttons in the shell. In the local shop mode a step settles the
 * yard position and rebuild then makes the garage car from it; in the network mode the steps go to
 * net_car_choice, and in the saved mode they move through the garage itself. The chosen car's name
 * lives in the main store, while its set-up is kept by the garage and flagged by setup_kept.
 * Restoring therefore runs in a fixed order: find the yard position, rebuild the car, then give
 * back the set-up.
 */
#include "GameStructure/sif_quickrace.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "GameStructure/net_car_choice.h"
#include "GameStructure/sif.h"
#include "GameStructure/sif_game_options.h"
#include "GameStructure/sif_yard.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/etrace.h"
#include "shell/shell.h"
#include "store/main_store.h"
#include "store/store.h"

namespace {

constexpr const char* kPage = "QuickRaceCar";
constexpr int kTextShopCars = 579, kTextSavedCars = 578;
constexpr int kTextQuickRaceTitle = 503, kTextNetworkTitle = 375;
constexpr unsigned kInitialColour = 32;

CarSelectionMode mode = CarSelectionMode::kShopCars;
// Set to 1 once garage_remember_setup has run; until then nothing is restored after a rebuild.
int setup_kept = 0;
// The skin last chosen for each car model (lower case), kept while the
// player steps through other models and classes.
std::map<std::string, std::string> chosen_skins;

// Catches a mode value outside the three enumerators and names the calling command in the report.
void check_mode(const char* function) {
  switch (mode) {
    case CarSelectionMode::kShopCars:
    case CarSelectionMode::kNetworkShopCars:
    case CarSelectionMode::kSavedCars: return;
  }
  ETRACE_FATAL("%s() - invalid car selection mode %d\n", function, int(mode));
}
bool shop_mode() {
  return mode == CarSelectionMode::kShopCars || mode == CarSelectionMode::kNetworkShopCars;
}

Store* shell() { return qsshell_store(); }

// The default is returned both when there is no shell store and when the key is missing.
int shell_int(const char* section, const char* key, int def) {
  Store* s = shell();
  if (!s) return def;
  store_push_section(s, section);
  const int v = store_get_int(s, key, def);
  store_pop_section(s);
  return v;
}
void shell_set_int(const char* section, const char* key, int value) {
  if (Store* s = shell()) {
    store_push_section(s, section);
    store_set_int(s, key, value);
    store_pop_section(s);
    qsshell_set_store_changed();
  }
}
void shell_set_text(const char* section, const char* key, const char* text) {
  if (Store* s = shell()) {
    store_push_section(s, section);
    store_set_string(s, key, text);
    store_pop_section(s);
    qsshell_set_store_changed();
  }
}

// The yard's car's identity, acceleration and gears on the current car; its
// final drive stays.
void take_yard_identity(GarageCar& g, int entry) {
  // Expects an entry whose skin and model are both listed. The name pointers are taken from the
  // catalogue lists' own strings, and the existing tuning outside these fields is left alone.
  g.shop_entry = entry;
  const int skin = skinlist_get_skin_index(shop_car_skin(entry));
  g.skin = skinlist_names[size_t(skin)].c_str();
  g.car = carlist_names[size_t(carlist_get_car_index(skinlist_get_car(g.skin)))].c_str();
  g.acceleration_factor = shop_car_acceleration_factor(entry);
  // Only received because the call delivers it with the gears; it is not copied to the car.
  float gears[4], final_drive = 0.0f;
  shop_car_gear_ratios(entry, gears, &final_drive);
  for (int k = 0; k < 4; ++k) g.gear_ratio[k] = gears[k];
}

// The quick-race car built afresh from the yard position.
void rebuild() {
  const int entry = sif_yard_entry();
  // Without a yard entry the garage keeps its present car, because the check comes before
  // garage_clear.
  if (entry < 0) return;
  garage_clear();
  garage_add_car(entry);
  // Runs after garage_add_car, since it writes to the current car that call has just created.
  take_yard_identity(*garage_current_car(), entry);
}

// Changes only A to Z, and null gives an empty string. Keys and skins all pass through here, so
// names that differ only in case match.
std::string lower(const char* text) {
  std::string t = text ? text : "";
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return t;
}

// The model of the shop car at yard entry `entry`, lower case.
std::string entry_model(int entry) { return lower(skinlist_get_car(shop_car_skin(entry))); }

void remember_skin_choice() {
  // Reads the current yard entry, so it must be called before the yard position moves.
  const int entry = sif_yard_entry();
  if (entry >= 0) chosen_skins[entry_model(entry)] = lower(shop_car_skin(entry));
}

// After a step onto another model: the yard moves to the skin chosen for
// that model before, when the yard still offers it.
void go_to_chosen_skin() {
  const std::vector<int>* yard = sif_current_yard();
  const int entry = sif_yard_entry();
  if (!yard || entry < 0) return;
  const auto chosen = chosen_skins.find(entry_model(entry));
  // Nothing moves when no skin was chosen for this model or the yard already stands on it.
  if (chosen == chosen_skins.end() || lower(shop_car_skin(entry)) == chosen->second) return;
  // Takes the first yard entry with the remembered skin. If the yard no longer has it, the
  // position stays on the entry the step reached.
  for (size_t p = 0; p < yard->size(); ++p) {
    if (lower(shop_car_skin((*yard)[p])) == chosen->second) {
      sif_set_yard_position(int(p));
      sif_prepare_for_yard_car();
      return;
    }
  }
}

void show_skin_steps(bool shown) {
  qsshell_set_control_visible(kPage, "bmpNextSkin", shown);
  qsshell_set_control_visible(kPage, "bmpPrevSkin", shown);
  qsshell_set_button_enabled(kPage, "pbNextSkin", shown);
  qsshell_set_button_enabled(kPage, "pbPrevSkin", shown);
}

void use_quick_race_yard() { sif_set_current_yard(&shop_catalogue.quick_race); }

void shop_list() {
  use_quick_race_yard();
  sif_export_yard_list();
  // The default of 1 makes the first visit build a fresh car, and clearing the flag lets later
  // visits keep the tuning. They replace only the identity, acceleration and gears, unless there
  // is no current car to update.
  if (shell_int("quick race info", "reset tuning", 1)) {
    rebuild();
    shell_set_int("quick race info", "reset tuning", 0);
  } else if (GarageCar* g = garage_current_car(); g && sif_yard_entry() >= 0) {
    take_yard_identity(*g, sif_yard_entry());
  } else {
    rebuild();
  }
  shell_set_text("car selection info", "selection mode", career_text(kTextShopCars));
}

// Puts the saved cars' names into the list the page otherwise uses for shop cars, so one control
// can show either. The garage cars are exported first because their names are read back from the
// store.
void saved_list() {
  sif_export_garage_cars();
  Store* s = shell();
  if (s) {
    store_push_section(s, "group sections");
    int count = 0;
    const char* const* names = store_get_string_array(s, "garage cars", &count, nullptr);
    if (!names) {
      store_pop_section(s);
      ETRACE_FATAL("garage cars missing?");
    }
    // The names are copied before the write, so storing the new array does not depend on pointers
    // handed out by the same store.
    const std::vector<std::string> copy(names, names + count);
    std::vector<const char*> texts;
    for (const std::string& n : copy) texts.push_back(n.c_str());
    store_set_string_array(s, "caryard cars", texts.data(), int(texts.size()));
    store_pop_section(s);
  }
  shell_set_text("car selection info", "selection mode", career_text(kTextSavedCars));
}

void prepare_car_selection_list() {
  check_mode("sif_prepare_car_selection_list");
  if (shop_mode())
    shop_list();
  else
    saved_list();
  show_skin_steps(shop_mode());
}

// The current garage car's textures composed again and its view marked.
void compose_garage_car() {
  const GarageCar* g = garage_current_car();
  if (!g) return;
  shell_set_int("group index", "garage cars", garage_current_index());
  const CareerNeighbours& n = career_neighbours();
  // Textures composed earlier are released before the new ones are made.
  n.free_composed();
  const int car = carlist_find_car(g->car ? g->car : "");
  // A model that is not in the catalogue has no vehicle type to look up, so it is composed with a
  // null sponsor.
  n.compose_textures(g->skin, 0, career.car_number,
                     car >= 0 ? sif_class_sponsor(carlist_get_vehicle_type(car)) : nullptr);
  n.keep_garage_paint();
}

// The race button and the class text: a car whose model is in the car
// catalogue can race.
void update_race_button() {
  const GarageCar* g = garage_current_car();
  // Both the skin and the model it belongs to must be found; a missing car or skin pointer also
  // counts as unknown and disables the race button.
  const bool known = g && g->skin && skinlist_find_skin(g->skin) >= 0 &&
                     carlist_find_car(skinlist_get_car(g->skin)) >= 0;
  qsshell_set_button_enabled(kPage, "pbQuickRace", known);
  career_neighbours().set_control_colour_flags(kPage, "grCarClass", known ? 1 : 2,
                                               known ? kInitialColour : 0);
}

int entry_class(int entry) {
  return carlist_get_class_index(carlist_get_car_index(skinlist_get_car(shop_car_skin(entry))));
}

// In the shop mode it searches the yard in the direction of by for the nearest entry of another
// class. In the saved mode only the race button is refreshed.
void class_step(int by, const char* name) {
  check_mode(name);
  if (mode == CarSelectionMode::kShopCars) {
    const std::vector<int>* yard = sif_current_yard();
    const int entry = sif_yard_entry();
    if (yard && entry >= 0) {
      const int count = int(yard->size());
      const int start = sif_yard_position();
      const int current_class = entry_class(entry);
      // Starts at 1 and ends before count, so the current position is not tested and the search
      // goes round once at most. If every entry has the same class, the position stays.
      for (int k = 1; k < count; ++k) {
        // Adding count makes a negative remainder valid: with 5 cars, start 1, by -1 and k 2, the
        // sum is -1, then 4, so the search continues from the last car.
        const int p = ((start + by * k) % count + count) % count;
        if (entry_class((*yard)[size_t(p)]) != current_class) {
          // The order matters: the skin is remembered while the yard still stands on the old car,
          // and the search for a chosen skin needs the new position.
          remember_skin_choice();
          sif_set_yard_position(p);
          go_to_chosen_skin();
          sif_prepare_for_yard_car();
          break;
        }
      }
      // The car is built anew even when no other class was found.
      rebuild();
    }
  } else if (mode == CarSelectionMode::kNetworkShopCars) {
    (by > 0 ? net_car_choice().next_car_class : net_car_choice().prev_car_class)();
  }
  update_race_button();
}

void model_step(int by, const char* name) {
  check_mode(name);
  if (mode == CarSelectionMode::kShopCars) {
    // The shop mode takes the yard position as it stands and does not use by. The garage car still
    // holds the entry it was built from, so that entry's skin is remembered before rebuild
    // replaces the car.
    if (const GarageCar* g = garage_current_car(); g && g->shop_entry >= 0) {
      chosen_skins[entry_model(g->shop_entry)] = lower(shop_car_skin(g->shop_entry));
    }
    go_to_chosen_skin();
    rebuild();
  } else if (mode == CarSelectionMode::kNetworkShopCars) {
    (by > 0 ? net_car_choice().next_car_model : net_car_choice().prev_car_model)();
  } else {
    const int count = garage_count();
    if (count > 0) {
      // Wraps at both ends: with 3 cars, a step of -1 from index 0 gives (-1 + 3) % 3 = 2.
      garage_set_current(((garage_current_index() + by) % count + count) % count);
      compose_garage_car();
    }
    shell_set_int("group index", "caryard cars", garage_current_index());
  }
}

// Saved garage cars have one skin each: the skin steps do nothing there.
void skin_step(int by, const char* name) {
  check_mode(name);
  // The shop mode only rebuilds the car from the current yard position; by matters in the network
  // mode alone.
  if (mode == CarSelectionMode::kShopCars) rebuild();
  if (mode == CarSelectionMode::kNetworkShopCars)
    (by > 0 ? net_car_choice().next_car_skin : net_car_choice().prev_car_skin)();
}

void store_quick_race_car(const char* name) {
  store_push_section(main_store, "");
  store_set_string(main_store, "quick race shop car", name);
  store_pop_section(main_store);
}

// The shop entry the game store remembers, -1 when none.
int remembered_car() {
  store_push_section(main_store, "");
  const char* name = store_get_string(main_store, "quick race shop car", nullptr);
  // The lookup is done before the section is popped, while the name read from the store is still
  // in use.
  const int entry = shop_find_car(name);
  store_pop_section(main_store);
  return entry;
}

// Switches the mode, text and list only; the garage's current car is not rebuilt here.
void back_to_shop_cars() {
  mode = CarSelectionMode::kShopCars;
  shell_set_text("car selection info", "selection mode", career_text(kTextShopCars));
  use_quick_race_yard();
  sif_export_yard_list();
}

int handling_difficulty() {
  store_push_section(main_store, "game logic options");
  // Limits the stored value to 0 to 3, with 3 when nothing is stored, so callers can compare and
  // index without their own checks.
  const int v = std::clamp(store_get_int(main_store, "handling difficulty", 3), 0, 3);
  store_pop_section(main_store);
  return v;
}

}  // namespace

void sif_enter_quickrace_yard() { use_quick_race_yard(); }

void sif_car_selection_init() {
  mode = CarSelectionMode::kShopCars;
  prepare_car_selection_list();
}

void sif_car_selection_net_init() {
  mode = CarSelectionMode::kNetworkShopCars;
  prepare_car_selection_list();
}

void sif_prepare_selected_car() {
  check_mode("sif_prepare_selected_car");
  // Shop cars are shown through the yard view, so composed textures are released; a saved car
  // needs its own textures composed. Both write the same group index, from the yard position or
  // the garage index.
  if (shop_mode()) {
    shell_set_int("group index", "caryard cars", sif_yard_position());
    career_neighbours().free_composed();
    career_neighbours().mark_yard_view();
  } else {
    if (garage_count() > 0) compose_garage_car();
    shell_set_int("group index", "caryard cars", garage_current_index());
  }
}

void sif_car_selection_next_model() { model_step(1, "sif_car_selection_next_model"); }
void sif_car_selection_prev_model() { model_step(-1, "sif_car_selection_prev_model"); }
void sif_car_selection_next_skin() { skin_step(1, "sif_car_selection_next_skin"); }
void sif_car_selection_prev_skin() { skin_step(-1, "sif_car_selection_prev_skin"); }
void sif_car_selection_next_class() { class_step(1, "sif_car_selection_next_class"); }
void sif_car_selection_prev_class() { class_step(-1, "sif_car_selection_prev_class"); }

void sif_change_car_selection_mode() {
  check_mode("sif_change_car_selection_mode");
  if (!shop_mode()) {
    back_to_shop_cars();
    show_skin_steps(true);
    return;
  }
  // Done before the mode changes, because steps in the saved mode move the garage's current index
  // and the quick-race car would no longer be the current one.
  if (const GarageCar* g = garage_current_car(); g && g->shop_entry >= 0) {
    store_quick_race_car(sif_shop_car_name(g->shop_entry));
    garage_remember_setup(garage_current_index());
    setup_kept = 1;
  }
  mode = CarSelectionMode::kSavedCars;
  prepare_car_selection_list();
}

void sif_prepare_quick_race_car() {
  if (sif_current_yard()) {
    const int place = sif_yard_find(remembered_car());
    // A remembered car that the yard does not offer falls back to the first position.
    sif_set_yard_position(place < 0 ? 0 : place);
    rebuild();
    sif_prepare_for_yard_car();
    // Must follow rebuild, which clears the garage and would discard a set-up restored earlier.
    if (setup_kept) garage_restore_setup(garage_current_index());
  }
  const bool network = shell_int("quick race info", "multiplayer", 0) != 0;
  shell_set_text("quick race info", "title",
                 career_text(network ? kTextNetworkTitle : kTextQuickRaceTitle));
  // The two button groups exclude each other: a local race shows the first three, a network game
  // the other two.
  for (const char* b : {"pbQuickRace", "pbTuneQuick", "pbBackQuick"})
    qsshell_set_button_visible(kPage, b, !network);
  for (const char* b : {"pbTuneMulti", "pbDoneMulti"})
    qsshell_set_button_visible(kPage, b, network);
  update_race_button();
}

void sif_reset_quick_race_car_selection_mode() { back_to_shop_cars(); }

void sif_check_car_selection_mode_cancel() {
  const char* page = qsshell_current_page_name();
  // The page name is compared so that a cancel on another page leaves the mode alone.
  if (page && std::string(page) == kPage) back_to_shop_cars();
}

void sif_prepare_net_enter_name() {
  // Writes the limited value back, so the store and the displayed text agree: a stored 7 becomes 3
  // in both.
  const int difficulty = handling_difficulty();
  store_push_section(main_store, "game logic options");
  store_set_int(main_store, "handling difficulty", difficulty);
  store_pop_section(main_store);
  sif_set_handling_difficulty_text(difficulty);
}

void sif_confirm_net_enter_name() {
  const int difficulty = handling_difficulty();
  store_push_section(main_store, "drive options");
  float level = store_get_float(main_store, "simulation level", 0.8f);
  // Written as a negated comparison so that NaN also becomes 0; a plain test for less than 0 would
  // let it through.
  if (!(level >= 0.0f)) level = 0.0f;
  level = std::min(level, 1.0f);
  constexpr float kLevels[3] = {0.0f, 0.6f, 1.0f};
  // Difficulties 0 to 2 replace the level with a fixed one, while 3 keeps the stored level.
  // Difficulty 1 gives 0.6, shown as 60; difficulty 3 with nothing stored gives 0.8, shown as 80.
  if (difficulty < 3) level = kLevels[difficulty];
  store_set_float(main_store, "simulation level", level);
  store_pop_section(main_store);
  shell_set_int("player data", "handling", int(level * 100.0f));

  // Gives the restore below a car to find when none is remembered, provided the multiplayer list
  // has one.
  if (remembered_car() < 0 && !shop_catalogue.multiplayer.empty())
    store_quick_race_car(sif_shop_car_name(shop_catalogue.multiplayer[0]));
  sif_restore_quick_race_car();
}

void sif_save_quick_race_car() {
  // A saved garage car must not replace the remembered shop car, so the saved mode stores nothing.
  if (!shop_mode()) return;
  const GarageCar* g = garage_current_car();
  if (!g || g->shop_entry < 0) return;
  store_quick_race_car(sif_shop_car_name(g->shop_entry));
  garage_remember_setup(garage_current_index());
  setup_kept = 1;
}

void sif_restore_quick_race_car() {
  // Without a current yard the garage and the position stay untouched.
  if (!sif_current_yard()) return;
  const int place = sif_yard_find(remembered_car());
  sif_set_yard_position(place < 0 ? 0 : place);
  rebuild();
  sif_prepare_for_yard_car();
  if (setup_kept) garage_restore_setup(garage_current_index());
}

CarSelectionMode sif_car_selection_mode() { return mode; }
int sif_setup_kept() { return setup_kept; }

void sif_quickrace_test_reset() {
  mode = CarSelectionMode::kShopCars;
  setup_kept = 0;
}
