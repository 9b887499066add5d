/*
 * Writes the shop catalogue and the garage into sections of the shell store, and steps through a
 * chosen list of shop entries. The step functions move `position` within `yard` and publish it
 * through show_yard_car, which writes only an index; the page's cars come from sections the
 * exports have written before. Group lists refer to those sections by name, so the list and the
 * sections must build their names alike. The text updates rewrite existing sections in place and
 * leave lists and indices alone. Without a shell store nothing is written.
 */
#include "GameStructure/sif_yard.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "GameStructure/sif.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "core/etrace.h"
#include "shell/language_texts.h"
#include "shell/shell.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

// "Car %d of %d" in the current language.
constexpr int kTextCarNumber = 96;

// Borrowed, not copied: the owner must keep the list alive while it is set here, and later changes
// to it take effect at once.
const std::vector<int>* yard = nullptr;
int position = 0;
// Shared by every call of sif_shop_car_name, so each call overwrites the text the one before
// returned.
char name_buffer[160];

// The figures a car shows: its upgrade factors' product against the car's
// greatest.
void write_figures(Store* s, int car, int capacity, float factors) {
  const float best = carlist_get_max_upgrade_factor(car);
  // The car's share of its best possible tuning: factors of 1.2 against a greatest of 1.5 give
  // 0.8. A greatest factor of zero or less counts as fully tuned, which avoids the division.
  const float r = best > 0.0f ? factors / best : 1.0f;
  store_set_int(s, "capacity", capacity);
  // Adding 0.999 before the cut to int rounds up but keeps whole numbers: 401 horse power at r =
  // 0.8 is 320.8, then 321.799, stored as 321.
  store_set_int(s, "horse power", int(float(carlist_get_max_horse_power(car)) * r + 0.999f));
  store_set_int(s, "max speed", int(float(carlist_get_top_speed(car)) * r + 0.999f));
  // The time is divided by r, so a less tuned car takes longer; r = 0 gives 0 instead of a
  // division by zero.
  const float seconds = r > 0.0f ? carlist_get_zero_to_sixty(car) / r + 0.999f : 0.0f;
  store_set_string(s, "secs 0-60", format_temp("%.1f", double(seconds)));
}

// The texts both kinds of sections share.
void write_car_texts(Store* s, const char* car_folder, const char* skin_folder) {
  const int car = carlist_get_car_index(car_folder);
  const int skin = skinlist_get_skin_index(skin_folder);
  // The index is used as it comes, so the folder must name a car in the car list.
  Store* car_store = carlist_stores[size_t(car)];
  store_push_section(car_store, "");
  const char* model = store_get_string(car_store, "qs2 filename", nullptr);
  // The name is copied while its section is open; after the pop `model` serves only for the null
  // test, and the fatal stop comes with the section already closed.
  const std::string mesh = model ? model : "";
  store_pop_section(car_store);
  if (!model) ETRACE_FATAL("registry error:\nmissing 'qs2 filename'");
  store_set_string(s, "mesh file", format_temp("cars\\%s\\%s", car_folder, mesh.c_str()));
  store_set_string(s, "skin file", "car0.tex");
  store_set_string(s, "car make", car_folder);
  store_set_string(s, "car skin", skin_folder);
  store_set_string(s, "car display model", carlist_get_display_name(car));
  store_set_string(s, "car display skin", skinlist_get_display_name(skin));
  const char* class_name = carlist_get_class_name(carlist_get_class_index(car));
  store_set_string(s, "car display class", class_name);
  store_set_string(s, "vehicle class", class_name);
}

void set_group_index(Store* s, const char* group, int index) {
  store_push_section(s, "group index");
  store_set_int(s, group, index);
  store_pop_section(s);
}

void set_group_list(Store* s, const char* group, const std::vector<std::string>& names) {
  // The pointers borrow the characters of `names`, which must stay unchanged until the store call
  // returns. An empty list passes a count of 0.
  std::vector<const char*> texts;
  for (const std::string& n : names) texts.push_back(n.c_str());
  store_push_section(s, "group sections");
  store_set_string_array(s, group, texts.data(), int(texts.size()));
  store_pop_section(s);
}

// Guards the button calls for menus that lack the page. The comparison is exact, including case.
bool page_exists(const char* name) {
  for (int p = 0; p < qsshell_page_count(); ++p)
    if (std::string(qsshell_page_name(p)) == name) return true;
  return false;
}

// The index counts into the list written by sif_export_yard_list, so that list must come from the
// same yard. `position` is written without a range check.
void show_yard_car() {
  Store* s = qsshell_store();
  if (!s) return;
  set_group_index(s, "caryard cars", position);
  career_neighbours().free_composed();
  qsshell_set_store_changed();
  career_neighbours().mark_yard_view();
}

void step(int by) {
  if (!yard || yard->empty()) return;
  const int count = int(yard->size());
  // The remainder of a negative number is negative in C++, hence the added count: stepping back
  // from 0 among 5 cars gives -1, then 4.
  position = ((position + by) % count + count) % count;
  show_yard_car();
}

// The car model of the shop car at a yard position.
std::string model_at(int p) {
  // Needs a yard and a position inside it. A skin without a car gives an empty model, which can
  // still be compared.
  const char* car = skinlist_get_car(shop_car_skin((*yard)[size_t(p)]));
  return car ? car : "";
}

// Moves forward or backward, cyclically, to the nearest yard car of the same
// model as the car on show in another skin (`same_model`), or to the
// nearest car of another model; shows it. With none, nothing changes.
void step_to(int by, bool same_model) {
  if (!yard || position < 0 || position >= int(yard->size())) return;
  const int count = int(yard->size());
  const std::string model = model_at(position);
  const std::string skin = shop_car_skin((*yard)[size_t(position)]);
  // Starting at 1 and stopping before `count` visits every other position once and never the car
  // on show: from 1 among 5 cars, backward, the order is 0, 4, 3, 2.
  for (int i = 1; i < count; ++i) {
    const int p = ((position + by * i) % count + count) % count;
    const bool model_same = strcasecmp(model_at(p).c_str(), model.c_str()) == 0;
    const bool skin_same = strcasecmp(shop_car_skin((*yard)[size_t(p)]), skin.c_str()) == 0;
    // In a skin step a second entry with the same model and skin is passed over, since showing it
    // would change neither.
    if (same_model ? model_same && !skin_same : !model_same) {
      position = p;
      show_yard_car();
      return;
    }
  }
}

}  // namespace

// The kept position may lie past the end of the new list. sif_yard_entry then returns -1 and
// step_to does nothing, while step wraps it: position 7 in a yard of 5 steps forward to 3.
void sif_set_current_yard(const std::vector<int>* list) { yard = list; }
const std::vector<int>* sif_current_yard() { return yard; }
int sif_yard_position() { return position; }
void sif_set_yard_position(int p) { position = p; }

int sif_yard_entry() {
  if (!yard || position < 0 || position >= int(yard->size())) return -1;
  return (*yard)[size_t(position)];
}

// Returns the first match if an entry is listed twice. A negative entry is refused, so the -1 of
// sif_yard_entry can be passed on directly.
int sif_yard_find(int entry) {
  if (!yard || entry < 0) return -1;
  for (size_t i = 0; i < yard->size(); ++i)
    if ((*yard)[i] == entry) return int(i);
  return -1;
}

// The entry must be a valid catalogue index. Copy the result before asking for another name;
// entries that share a skin differ only in the number.
const char* sif_shop_car_name(int entry) {
  std::snprintf(name_buffer, sizeof name_buffer, "%s\\%d", shop_car_skin(entry),
                shop_catalogue.car_number[size_t(entry)]);
  return name_buffer;
}

void sif_export_yard_list() {
  if (!yard) ETRACE_FATAL("Can't export yard list when no yard has been selected");
  Store* s = qsshell_store();
  if (!s) return;
  std::vector<std::string> names;
  for (int entry : *yard) names.push_back(std::string("shop car ") + sif_shop_car_name(entry));
  set_group_list(s, "caryard cars", names);
  // Only the stored index returns to 0; `position` keeps its value until show_yard_car publishes
  // it.
  set_group_index(s, "caryard cars", 0);
  qsshell_set_store_changed();
}

void sif_prepare_for_yard_car() { show_yard_car(); }
void sif_next_yard_car() { step(1); }
void sif_prev_yard_car() { step(-1); }
void sif_next_yard_model() { step_to(1, false); }
void sif_prev_yard_model() { step_to(-1, false); }
void sif_next_yard_skin() { step_to(1, true); }
void sif_prev_yard_skin() { step_to(-1, true); }

void sif_export_shop_cars() {
  Store* s = qsshell_store();
  if (!s) return;
  for (int e = 0; e < shop_catalogue.count; ++e) {
    // Must match the names in sif_export_yard_list, which refers to these sections. All catalogue
    // entries are written, so a change of yard needs no new sections.
    const std::string section = std::string("shop car ") + sif_shop_car_name(e);
    store_push_section(s, section.c_str());
    const char* skin = shop_car_skin(e);
    const char* car = skinlist_get_car(skin);
    write_car_texts(s, car, skin);
    store_set_string(s, "car cost", sif_format_money(shop_car_cost(e)));
    const float factors = shop_car_weight_reduction_factor(e) * shop_car_cylinder_heads_factor(e) *
                          shop_car_gearbox_factor(e) * shop_car_carburetor_factor(e) *
                          shop_car_exhaust_factor(e) * shop_car_engine_factor(e);
    write_figures(s, carlist_get_car_index(car), shop_car_engine_capacity(e), factors);
    store_pop_section(s);
  }
}

void sif_export_garage_cars() {
  Store* s = qsshell_store();
  if (!s) return;
  const int count = garage_count();
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // Copied into the vector because the name is needed twice: for the section now and for the
    // group list after the loop.
    names.push_back(format_temp("garage car %d", i));
    const GarageCar& g = *garage_car(i);
    store_push_section(s, names.back().c_str());
    write_car_texts(s, g.car, g.skin);
    const float factors = g.weight_reduction_factor * g.performance_factor * g.gearbox_factor *
                          g.carburetor_factor * g.exhaust_factor * g.engine_factor;
    write_figures(s, carlist_get_car_index(g.car), g.engine_capacity, factors);
    // Fixed English text; sif_update_garage_texts writes the same key in the current language, so
    // it has to run after this export for a translated text.
    store_set_string(s, "car number", format_temp("Car %d of %d", i + 1, count));
    store_pop_section(s);
  }
  set_group_list(s, "garage cars", names);
  set_group_index(s, "garage cars", count > 0 ? garage_current_index() : 0);
  store_push_section(s, "player data");
  // Both texts are filled only while the garage is empty and cleared once it holds a car.
  store_set_string(s, "enter shop 1", count > 0 ? "" : career_text(193));
  store_set_string(s, "enter shop 2", count > 0 ? "" : career_text(687));
  store_pop_section(s);
  // Menus without the car options page (the demo's) skip its buttons.
  if (page_exists("CarOptionsMenu"))
    for (const char* button : {"pbSelectCar", "pbTune", "pbRepair", "pbParts", "pbSellCar"})
      qsshell_set_button_enabled("CarOptionsMenu", button, count > 0);
  qsshell_set_store_changed();
}

// Cost and performance figures stay as sif_export_shop_cars wrote them.
void sif_update_shop_car_texts() {
  Store* s = qsshell_store();
  if (!s) return;
  for (int e = 0; e < shop_catalogue.count; ++e) {
    const std::string section = std::string("shop car ") + sif_shop_car_name(e);
    store_push_section(s, section.c_str());
    const char* skin = shop_car_skin(e);
    write_car_texts(s, skinlist_get_car(skin), skin);
    store_pop_section(s);
  }
  qsshell_set_store_changed();
}

// The garage should hold the same cars as at the last sif_export_garage_cars: a car added since
// would get a section that the group list does not name.
void sif_update_garage_texts() {
  Store* s = qsshell_store();
  if (!s) return;
  const int count = garage_count();
  for (int i = 0; i < count; ++i) {
    const GarageCar& g = *garage_car(i);
    store_push_section(s, format_temp("garage car %d", i));
    write_car_texts(s, g.car, g.skin);
    store_set_string(s, "car number", qsshell_format_string(kTextCarNumber, i + 1, count).c_str());
    store_pop_section(s);
  }
  store_push_section(s, "player data");
  store_set_string(s, "enter shop 1", count > 0 ? "" : career_text(193));
  store_set_string(s, "enter shop 2", count > 0 ? "" : career_text(687));
  store_pop_section(s);
  if (page_exists("CarOptionsMenu"))
    for (const char* button : {"pbSelectCar", "pbTune", "pbRepair", "pbParts", "pbSellCar"})
      qsshell_set_button_enabled("CarOptionsMenu", button, count > 0);
  qsshell_set_store_changed();
}

void sif_yard_test_reset() {
  yard = nullptr;
  position = 0;
}
