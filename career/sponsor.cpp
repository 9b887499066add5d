/*
 * Keeps the loaded sponsors and works out which of them offer the player a contract for a vehicle
 * type. A sponsor's index is its position in one list, and the career state and the offers refer
 * to sponsors by that index. Race results raise the appeal for a type and passing days lower it;
 * appeal then decides who qualifies and for how many events. Offers must be built before they are
 * snapshotted, and built again before the comparison shows what changed. Releasing the list drops
 * the offers and snapshot too, since their indexes would no longer mean anything.
 */
#include "career/sponsor.h"

#include <strings.h>

#include <string>
#include <vector>

#include <algorithm>

#include "FilePacker/pack_int.h"
#include "career/career_hooks.h"
#include "career/career_state.h"
#include "career/series.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "catalogue/sponsor_dirs.h"
#include "core/etrace.h"
#include "core/path.h"
#include "race/race_results.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

struct Sponsor {
  std::string name;
  Store* store = nullptr;
};
std::vector<Sponsor> sponsors;
// Declared ahead because sponsor_release needs it before the offer state is defined.
void offers_release();

}  // namespace

void sponsor_init() { sponsor_release(); }

void sponsor_release() {
  for (Sponsor& s : sponsors)
    if (s.store) store_free(s.store);
  sponsors.clear();
  offers_release();
}

int sponsor_count() { return int(sponsors.size()); }

const char* sponsor_name(int index) {
  return index >= 0 && index < int(sponsors.size()) ? sponsors[size_t(index)].name.c_str()
                                                    : nullptr;
}

int sponsor_find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < sponsors.size(); ++i)
    if (strcasecmp(sponsors[i].name.c_str(), name) == 0) return int(i);
  return -1;
}

int sponsor_get(const char* name) {
  const int index = sponsor_find(name);
  if (index < 0) ETRACE_FATAL("sponsor '%s' does not exist", name ? name : "(null)");
  return index;
}

// The list takes ownership of the store, which sponsor_release frees. Names are not checked for
// duplicates; sponsor_find returns the first match. Adding may reallocate the list, so pointers
// from sponsor_name should not be held across it.
int sponsor_add(const char* name, Store* store) {
  sponsors.push_back({name ? name : "", store});
  return int(sponsors.size()) - 1;
}

// --- Offers and appeal ---------------------------------------------------------

namespace {

constexpr float kAppealDecayPerDay = 0.005f;
constexpr int kOfferedCandidates = 5;
constexpr int kMinEvents = 2, kMaxEvents = 12;
// Both tables are indexed by opponent level, 0 to 2.
constexpr int kMainCars[3] = {8, 12, 16};
constexpr int kPromoted[3] = {1, 2, 4};

struct SnapshotEntry {
  int sponsor;
  int events;  // -1: the class's sponsor then
};
// The offers made last and the ones taken when the event was entered;
// freed with the sponsor list.
struct Offers {
  std::vector<SponsorOffer> offers;
  std::vector<SnapshotEntry> snapshot;
} made;

// Guards the per-type career arrays, so it has to come before any indexing by t.
bool valid_type(int t) { return t >= 0 && t <= 2; }

float root_float(Store* s, const char* key, float def) {
  if (!s) return def;
  store_push_section(s, "");
  const float v = store_get_float(s, key, def);
  store_pop_section(s);
  return v;
}

}  // namespace

void sponsor_load_list() {
  sponsor_release();
  for (const std::string& name : sponsor_dirs) {
    Store* store = store_create();
    if (!store) ETRACE_FATAL("Insufficient memory");
    const std::string path = std::string(data_dir) + "sponsors\\" + name + "\\sponsor.str";
    // A sponsor without a file keeps an empty store, so the defaults apply: folder name for
    // display, no series money, threshold 0 and commitment 1.
    if (fpi_file_exists(path.c_str())) {
      store_set_filename(store, path.c_str());
      if (store_load(store) != 0)
        ETRACE_FATAL("Error loading sponsor store %s: %s", path.c_str(),
                     store_error_text(store_get_error(store)));
      store_set_section(store, "");
      store_set_filename(store, nullptr);
    }
    sponsor_add(name.c_str(), store);
  }
}

const char* sponsor_display_name(int index) {
  const char* own = sponsor_name(index);
  if (!own) return "";
  Store* store = sponsors[size_t(index)].store;
  if (!store) return own;
  store_push_section(store, "display names");
  const char* english = store_get_string(store, "english", own);
  // Falls back from the current language to English, then to the sponsor's own name.
  const char* name = store_get_string(store, language_get_name(), english);
  store_pop_section(store);
  return name;
}

int sponsor_series_money(int index, int vehicle_type) {
  if (index < 0 || index >= sponsor_count()) return 0;
  Store* store = sponsors[size_t(index)].store;
  if (!store) return 0;
  const std::string key =
      std::string(carlist_get_vehicle_type_name(vehicle_type)) + " series money";
  store_push_section(store, "");
  const int v = store_get_int(store, key.c_str(), 0);
  store_pop_section(store);
  return v;
}

// Ten days cost 0.05 appeal, and the result stops at 0.
void sponsor_decay_appeal(int days, int t) {
  if (!valid_type(t) || days <= 0) return;
  career.appeal[t] = std::max(0.0f, career.appeal[t] - float(days) * kAppealDecayPerDay);
}

void sponsor_award_appeal() {
  Series* s = series_current();
  if (!s) return;
  const int main = career.current_main;
  // Only mains 0 and 1 count, and only if the player belonged to the main being run.
  if (s->player.session_group != main || main < 0 || main > 1) return;
  const int level = std::clamp(career.opponent_level, 0, 2);
  const int e = kMainCars[level], c = kPromoted[level];
  const int p = main_results.player_place;
  if (p < 0) return;
  if (main == 1 && p < c) return;  // promoted: the A main decides
  // Ranks both mains on one scale. At level 0 (8 cars, 1 promoted) the A main gives 0 to 7, and
  // place 1 in the B main gives 8 - 1 + 1 = 8, directly after the A main's last.
  const int r = main == 0 ? p : e - c + p;
  Store* store = series_store(career.current_series);
  const std::string section = format_temp("event %d", career.current_event);
  store_push_section(store, section.c_str());
  // The default of -1 makes an absent key fail the check below just like a negative one.
  const float appeal = store_get_float(store, "sponsor appeal", -1.0f);
  store_pop_section(store);
  if (appeal < 0.0f)
    ETRACE_FATAL("sponsor appeal for event %d of series %s is missing or negative",
                 career.current_event, series_name(career.current_series));
  const int t =
      carlist_vehicle_type_from_name(carlist_get_class_name(series_class(career.current_series)));
  // Falls in a straight line from the full appeal to a quarter of it. At level 0 the divisor is
  // 14, so an event worth 2 gives 2 for the A main win and 0.5 for place 7 in the B main.
  const float gain = appeal * (1.0f - 0.75f * float(r) / float(2 * e - c - 1));
  if (valid_type(t)) career.appeal[t] += std::max(0.0f, gain);
}

void sponsor_build_offers(int t) {
  made.offers.clear();
  if (!valid_type(t)) return;
  const int current = career.sponsor[t];
  // The current sponsor goes first whatever the appeal, with the events left in career.commitment;
  // sponsor_offers_changed relies on this position.
  if (current >= 0 && current < sponsor_count()) {
    SponsorOffer o;
    o.name = sponsor_name(current);
    o.display = std::string(sponsor_display_name(current)) + " (" + career_text(137) + ")";
    o.sponsor = current;
    o.events = career.commitment[t];
    o.series_money = sponsor_series_money(current, t);
    made.offers.push_back(o);
  }
  std::vector<SponsorOffer> candidates;
  for (int i = 0; i < sponsor_count(); ++i) {
    Store* store = sponsors[size_t(i)].store;
    const float threshold = root_float(store, "threshold", 0.0f);
    if (threshold > career.appeal[t]) continue;
    SponsorOffer o;
    o.name = sponsor_name(i);
    o.display = sponsor_display_name(i);
    o.sponsor = i;
    o.commitment = root_float(store, "commitment", 1.0f);
    o.threshold = threshold;
    o.series_money = sponsor_series_money(i, t);
    candidates.push_back(o);
  }
  // Ascending by money, so the best payers end up last; equal payers keep their list order.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const SponsorOffer& a, const SponsorOffer& b) { return a.series_money < b.series_money; });
  // Keeps the last five: with 8 candidates, first is 3.
  const size_t first =
      candidates.size() > kOfferedCandidates ? candidates.size() - kOfferedCandidates : 0;
  float d = 0.0f;
  for (size_t k = first; k < candidates.size(); ++k) {
    SponsorOffer& o = candidates[k];
    // The threshold is at most the appeal here, so the bracket is at least 1.
    const float f = (career.appeal[t] - o.threshold + 1.0f) * o.commitment;
    // Lengths accumulate, so better-paying sponsors ask for at least as many events. With values
    // of 1, 3 and 0.5, d runs 2, 5, 6: the first is raised to the minimum and later steps add at
    // least 1, up to 12.
    if (k == first)
      d = std::clamp(f, float(kMinEvents), float(kMaxEvents));
    else
      d = std::min(d + std::max(f, 1.0f), float(kMaxEvents));
    // Skipped only after d has been advanced, so the current sponsor still lengthens the contracts
    // of those above it.
    if (o.sponsor == current) continue;
    o.events = int(d);
    made.offers.push_back(o);
  }
}

void sponsor_snapshot_offers(int t) {
  made.snapshot.clear();
  for (const SponsorOffer& o : made.offers)
    made.snapshot.push_back(
        {o.sponsor, valid_type(t) && o.sponsor == career.sponsor[t] ? -1 : o.events});
}

// Compares sponsors by position, not event counts, so a different contract length alone does not
// count as a change.
int sponsor_offers_changed(int t) {
  if (!made.snapshot.empty() && made.snapshot[0].events == -1 &&
      (!valid_type(t) || made.snapshot[0].sponsor != career.sponsor[t]))
    return 1;
  if (made.snapshot.size() != made.offers.size()) return 1;
  for (size_t i = 0; i < made.snapshot.size(); ++i)
    if (made.snapshot[i].events != -1 && made.snapshot[i].sponsor != made.offers[i].sponsor)
      return 1;
  return 0;
}

const std::vector<SponsorOffer>& sponsor_offers() { return made.offers; }

// Drops the sponsor only once no committed events remain; otherwise the contract stands.
void sponsor_end_of_contract(int t) {
  if (!valid_type(t) || career.sponsor[t] < 0) return;
  if (career.commitment[t] <= 0) {
    career.sponsor[t] = -1;
    career.commitment[t] = 0;
  }
}

namespace {
void offers_release() { made = Offers{}; }
}  // namespace
