/*
 * Turns a car model's upgrade data into lists of offers, fits a chosen offer to the current car
 * and prices a car for sale. The table `kKinds` names the store keys and messages, so one routine
 * serves all the levelled kinds; compounds go their own way, from the car's flags and a single
 * tyre price. Preparing clears the lists and refills them. Applying an offer changes only the car,
 * so the lists describe the car as it was until they are prepared again. The engine level is part
 * of the keys for cylinder heads and weight reduction, which ties those two to the fitted engine.
 */
#include "career/garage_parts.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "career/career_format.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "catalogue/carlist.h"
#include "catalogue/language.h"
#include "core/etrace.h"
#include "store/store.h"

PartList garage_part_lists[kUpgradeKinds];

namespace {

// Compound names by compound 0..4, and the offer's format of a name.
constexpr int kCompoundTexts[kGarageCompounds] = {670, 669, 667, 668, 666};
constexpr int kTextCompoundOffer = 671;
// Taken from the summed costs before the result is rounded down to tens.
constexpr float kSaleShare = 0.3f;

// Keeps a section current for a scope, also when a fatal error unwinds it.
struct SectionScope {
  // Borrowed, not owned. The same store gets the push and the pop, so the two stay paired on each
  // way out of the scope.
  Store* store;
  SectionScope(Store* s, const char* name) : store(s) { store_push_section(s, name); }
  ~SectionScope() { store_pop_section(store); }
  // A copy would pop the section a second time, hence no copying.
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;
};

// Picks the store getter that `read_array` calls. Both types are then held as doubles, which
// represent each 32-bit int exactly, so costs survive the round trip.
enum class ArrayType { kFloat, kInt };
// What an offer takes from one of a part's further arrays.
enum class Use { kFactor, kDamageResistance, kCapacity, kTunables, kCost };

// Entry i of such an array belongs to level i + 1, because the standard part, level 0, has no
// factor or cost of its own. With `one_per_level_and_standard` set, level 0 has an entry too and
// entry i belongs to level i.
struct FurtherArray {
  const char* key;  // may hold the engine level's "%d"
  ArrayType type;
  Use use;
  bool one_per_level_and_standard;  // count + 1 values (engine capacities)
  const char* missing;              // messages: "%s" the car, "%d" the engine level
  const char* bad_length;
};

// The keys and messages are patterns for `fill`, which knows only "%s" and "%d" and puts the
// engine level in for the latter.
struct KindData {
  UpgradeKind kind;
  const char* count_key;    // may hold "%d"
  const char* strings_key;  // "%s" the language, then maybe "%d"
  const char* negative;
  const char* names_missing;
  const char* names_length;
  // Only the first `array_count` rows are filled. The number must match the rows written in the
  // table: a larger one would hand `fill` a null key.
  FurtherArray arrays[4];
  int array_count;
};

// A row per kind that has levels; compounds have none and are absent. With engine level 2,
// "cylinder heads %d factors" becomes the key "cylinder heads 2 factors". The engine row stands
// before the two kinds whose keys depend on it, which `garage_car_levels_ok` makes use of.
constexpr KindData kKinds[] = {
    {kUpgradeTireWidth,
     "num tire widths",
     "%s tire width strings",
     "car %s has negative tire widths",
     "car %s is missing its tire width strings",
     "car %s tire strings array is of invalid length",
     {{"tire width factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its tire width factors",
       "car %s tire factors array is of invalid length"},
      {"tire width costs", ArrayType::kInt, Use::kCost, false,
       "car %s is missing its tire width costs", "car %s tire costs array is of invalid length"}},
     2},
    {kUpgradeEngine,
     "num engines",
     "%s engine strings",
     "car %s has negative engines",
     "car %s is missing its engine strings",
     "car %s engine strings array is of invalid length",
     {{"engine factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its engine factors", "car %s engine array is of invalid length"},
      {"engine damage resistances", ArrayType::kFloat, Use::kDamageResistance, false,
       "car %s is missing its engine damage resistances",
       "car %s engine array is of invalid length"},
      {"engine capacities", ArrayType::kInt, Use::kCapacity, true,
       "car %s is missing its engine capacities",
       "car %s engine capacities array is of invalid length"},
      {"engine costs", ArrayType::kInt, Use::kCost, false, "car %s is missing its engine costs",
       "car %s engine array is of invalid length"}},
     4},
    {kUpgradeExhaust,
     "num exhausts",
     "%s exhaust strings",
     "car %s has negative exhausts",
     "car %s is missing its exhaust strings",
     "car %s exhaust strings array is of invalid length",
     {{"exhaust factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its exhaust factors", "car %s exhaust array is of invalid length"},
      {"exhaust costs", ArrayType::kInt, Use::kCost, false, "car %s is missing its exhaust costs",
       "car %s exhaust array is of invalid length"}},
     2},
    {kUpgradeCarburetor,
     "num carburetors",
     "%s carburetor strings",
     "car %s has negative carburetors",
     "car %s is missing its carburetor strings",
     "car %s carburetor strings array is of invalid length",
     {{"carburetor factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its carburetor factors", "car %s carburetor array is of invalid length"},
      {"carburetor costs", ArrayType::kInt, Use::kCost, false,
       "car %s is missing its carburetor costs", "car %s carburetor array is of invalid length"}},
     2},
    {kUpgradeGearbox,
     "num gearboxes",
     "%s gearbox strings",
     "car %s has negative gearboxes",
     "car %s is missing its gearbox strings",
     "car %s gearbox strings array is of invalid length",
     {{"gearbox factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its gearbox factors", "car %s gearbox array is of invalid length"},
      {"gearbox damage resistances", ArrayType::kFloat, Use::kDamageResistance, false,
       "car %s is missing its gearbox damage resistances",
       "car %s gearbox array is of invalid length"},
      {"gearbox tunables", ArrayType::kInt, Use::kTunables, false,
       "car %s is missing its gearbox tunables", "car %s gearbox array is of invalid length"},
      {"gearbox costs", ArrayType::kInt, Use::kCost, false, "car %s is missing its gearbox costs",
       "car %s gearbox array is of invalid length"}},
     4},
    {kUpgradePerformance,
     "cylinder heads %d num",
     "%s cylinder heads %d strings",
     "car %s has %d cylinder heads upgrades",
     "car %s is missing its cylinder heads %d strings",
     "car %s cylinder heads %d strings array is of invalid length",
     {{"cylinder heads %d factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its cylinder heads %d factors",
       "car %s cylinder heads %d array is of invalid length"},
      {"cylinder heads %d costs", ArrayType::kInt, Use::kCost, false,
       "car %s is missing its cylinder heads %d costs",
       "car %s cylinder heads %d array is of invalid length"}},
     2},
    {kUpgradeWeightReduction,
     "weight reduction %d num",
     "%s weight reduction %d strings",
     "car %s has %d weight reductions",
     "car %s is missing its weight reduction %d strings",
     "car %s weight reduction %d strings array is of invalid length",
     {{"weight reduction %d factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its weight reduction %d factors",
       "car %s weight reduction %d array is of invalid length"},
      {"weight reduction %d costs", ArrayType::kInt, Use::kCost, false,
       "car %s is missing its weight reduction %d costs",
       "car %s weight reduction %d array is of invalid length"}},
     2},
    {kUpgradeBrakes,
     "num brakes",
     "%s brakes strings",
     "car %s has negative brakes",
     "car %s is missing its brakes strings",
     "car %s brakes strings array is of invalid length",
     {{"brakes costs", ArrayType::kInt, Use::kCost, false, "car %s is missing its brakes costs",
       "car %s brakes array is of invalid length"},
      {"brake factors", ArrayType::kFloat, Use::kFactor, false,
       "car %s is missing its brake factors", "car %s brake factors array is of invalid length"}},
     2},
    {kUpgradeSuspension,
     "num suspensions",
     "%s suspension strings",
     "car %s has negative suspension",
     "car %s is missing its suspension strings",
     "car %s suspension strings array is of invalid length",
     {{"suspension costs", ArrayType::kInt, Use::kCost, false,
       "car %s is missing its suspension costs", "car %s suspension array is of invalid length"}},
     1},
};

// A key or message with the engine level for "%d" and the car or language
// for "%s"; `pattern` is one of the tables' literals.
std::string fill(const char* pattern, const char* text, int engine_level) {
  // One pass over the pattern; inserted text is not scanned again, so a "%d" inside a car's name
  // stays as it is. Another character after '%' leaves both in place, and a '%' at the very end is
  // copied, as p[1] is then the terminating zero.
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += text;
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(engine_level);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Callers count on this not returning: `prepare_kind`, for one, uses `names` straight after its
// null check.
[[noreturn]] void data_error(const char* pattern, const GarageCar& car) {
  const std::string message = fill(pattern, car.car ? car.car : "?", car.engine_level);
  // The finished message goes through "%s", so a percent sign in a car's name is not taken for a
  // format.
  ETRACE_FATAL("%s", message.c_str());
}

// The car's present level of a kind, which the installed entry names.
int level_of(const GarageCar& g, UpgradeKind kind) {
  switch (kind) {
    case kUpgradeTireWidth: return g.tire_width_level;
    case kUpgradeEngine: return g.engine_level;
    case kUpgradeExhaust: return g.exhaust_level;
    case kUpgradeCarburetor: return g.carburetor_level;
    case kUpgradeGearbox: return g.gearbox_level;
    case kUpgradePerformance: return g.performance_level;
    case kUpgradeWeightReduction: return g.weight_reduction_level;
    case kUpgradeBrakes: return g.brakes_level;
    case kUpgradeSuspension: return g.suspension_level;
    // Compounds are owned one by one through their `available` flags, so there is no single level
    // to report.
    case kUpgradeCompound: break;
  }
  return 0;
}

Store* store_of(const GarageCar& g) {
  // The catalogue index found by name is also the index into `carlist_stores`. A car that the
  // catalogue lacks is fatal here, while `garage_car_levels_ok` does its own lookup in order to
  // answer 0.
  const int car = carlist_find_car(g.car ? g.car : "");
  if (car < 0) ETRACE_FATAL("garage car %s is not in the car catalogue", g.car ? g.car : "?");
  return carlist_stores[size_t(car)];
}

// One array read as doubles (ints and floats alike), or false when absent.
bool read_array(Store* s, const std::string& key, ArrayType type, std::vector<double>* out) {
  int count = 0;
  // Emptied first, so a failed read leaves no values from an earlier one.
  out->clear();
  if (type == ArrayType::kInt) {
    // The values are copied out at once, because the store's array stays valid only until the next
    // read. This is what lets `prepare_kind` hold several arrays side by side.
    const int* v = store_get_int_array(s, key.c_str(), &count, nullptr);
    if (!v) return false;
    for (int i = 0; i < count; ++i) out->push_back(v[i]);
  } else {
    const float* v = store_get_float_array(s, key.c_str(), &count, nullptr);
    if (!v) return false;
    for (int i = 0; i < count; ++i) out->push_back(double(v[i]));
  }
  return true;
}

// The fullest case is a car at level 0 of a part with nine levels: the installed entry and nine
// offers make ten, exactly `kPartListRoom`.
void append(PartList& list, const PartOffer& offer, const GarageCar& g) {
  // The counts are checked against the room before any entry is added.
  if (list.count >= kPartListRoom)
    ETRACE_FATAL("car %s has more upgrades of one part than a list holds", g.car ? g.car : "?");
  list.entries[list.count++] = offer;
}

void prepare_compounds(const GarageCar& g, Store* s) {
  PartList& list = garage_part_lists[kUpgradeCompound];
  int tyre = -1;
  {
    SectionScope section(s, "repairs");
    // The default of -1 makes a missing price fail the same test as a negative one. A price of 0
    // passes.
    tyre = store_get_int(s, "tyre replacement", -1);
  }
  if (tyre < 0)
    ETRACE_FATAL("tyre replacement cost for car %s is missing or negative", g.car ? g.car : "?");
  for (int c = 0; c < kGarageCompounds; ++c) {
    // Compounds the car has are skipped, so a list position is not a compound number. A car with
    // compounds 0 and 2 gets three entries, for 1, 3 and 4; `offer.level` carries the number that
    // `garage_apply_upgrade` needs.
    if (g.compounds[c].available) continue;
    PartOffer offer;
    offer.kind = kUpgradeCompound;
    // Five tyres' worth, saturating: a price is never negative.
    offer.cost = tyre > INT_MAX / 5 ? INT_MAX : tyre * 5;
    char text[256];
    career_format(text, sizeof text, career_text(kTextCompoundOffer),
                  {CareerArg(career_text(kCompoundTexts[c]))});
    offer.text = text;
    offer.level = c;
    append(list, offer, g);
  }
}

// Needs the "upgrades" section to be current. The count leaves out the standard part but the names
// include it: a count of 3 goes with 4 names and 3 costs. A car at level 1 then gets names[1] as
// installed, followed by levels 2 and 3 with costs[1] and costs[2].
void prepare_kind(const GarageCar& g, Store* s, const KindData& k) {
  PartList& list = garage_part_lists[k.kind];
  // A missing count reads as 0, a part without upgrades. Its names array must still exist, with
  // the one name of the standard part.
  const int count = store_get_int(s, fill(k.count_key, "", g.engine_level).c_str(), 0);
  if (count < 0) data_error(k.negative, g);
  // Tested before the first `append`, so too many levels are reported with their number.
  if (count > kMaxUpgradeLevels)
    ETRACE_FATAL("car %s has %d levels of one part; at most %d are allowed", g.car ? g.car : "?",
                 count, kMaxUpgradeLevels);
  int name_count = 0;
  const std::string names_key = fill(k.strings_key, language_get_name(), g.engine_level);
  const char* const* names = store_get_string_array(s, names_key.c_str(), &name_count, nullptr);
  if (!names) data_error(k.names_missing, g);
  if (name_count != count + 1) data_error(k.names_length, g);
  const int level = level_of(g, k.kind);
  // Must come before `names[level]` below, which would otherwise read outside the array.
  if (level < 0 || level > count)
    ETRACE_FATAL("car %s has level %d of a part that has %d levels", g.car ? g.car : "?", level,
                 count);

  // Only the name, kind and level are filled in. Cost, factor and the rest keep the defaults of
  // `PartOffer`; they are not the fitted part's figures.
  PartOffer installed;
  installed.installed = 1;
  installed.kind = k.kind;
  installed.text = names[level];
  installed.level = level;
  // The names go before the arrays are read: the store's arrays stay valid
  // only until the next read.
  std::vector<std::string> texts(names, names + name_count);
  append(list, installed, g);
  // At the top level there is nothing better to offer. The further arrays are then not read, so an
  // error in them goes unreported for such a car.
  if (count == 0 || level >= count) return;

  // All arrays are read and checked before the first better level is appended.
  std::vector<std::vector<double>> arrays(size_t(k.array_count));
  for (int a = 0; a < k.array_count; ++a) {
    const FurtherArray& f = k.arrays[a];
    if (!read_array(s, fill(f.key, "", g.engine_level), f.type, &arrays[size_t(a)]))
      data_error(f.missing, g);
    // With a count of 3, costs must have 3 values and engine capacities 4. A longer array is
    // refused as well as a shorter one.
    const size_t want = size_t(count) + (f.one_per_level_and_standard ? 1 : 0);
    if (arrays[size_t(a)].size() != want) data_error(f.bad_length, g);
  }
  // Here i is the position of level i + 1 in the arrays without a standard entry, so starting at
  // the present level gives the next better one.
  for (int i = level; i < count; ++i) {
    PartOffer offer;
    offer.kind = k.kind;
    offer.text = texts[size_t(i) + 1];
    offer.level = i + 1;
    for (int a = 0; a < k.array_count; ++a) {
      const FurtherArray& f = k.arrays[a];
      // For an engine with 2 levels and i = 1, the offer is level 2: its cost is entry 1 of 2, its
      // capacity entry 2 of 3.
      const double v = arrays[size_t(a)][size_t(f.one_per_level_and_standard ? i + 1 : i)];
      switch (f.use) {
        case Use::kFactor: offer.factor = float(v); break;
        case Use::kDamageResistance: offer.damage_resistance = float(v); break;
        case Use::kCapacity:
        // Capacity and tunables share a field. No row of `kKinds` has both, so neither overwrites
        // the other.
        case Use::kTunables: offer.capacity_or_tunables = int(v); break;
        case Use::kCost: offer.cost = int(v); break;
      }
    }
    append(list, offer, g);
  }
}

}  // namespace

void garage_prepare_parts() {
  // Cleared before the car is looked up, so without a current car the lists end up empty instead
  // of showing the previous car's parts.
  for (PartList& list : garage_part_lists) list = PartList{};
  const GarageCar* g = garage_current_car();
  if (!g) return;
  Store* s = store_of(*g);
  prepare_compounds(*g, s);
  // Opened after the compounds, whose price lies under "repairs", and kept for the whole loop,
  // since `prepare_kind` pushes no section itself.
  SectionScope section(s, "upgrades");
  for (const KindData& k : kKinds) prepare_kind(*g, s, k);
}

// Applies the count and level tests of `prepare_kind` but answers 0 where that one is fatal. Names
// and further arrays are not looked at, so a 1 speaks for the levels alone.
int garage_car_levels_ok(const GarageCar& g) {
  const int car = carlist_find_car(g.car ? g.car : "");
  if (car < 0) return 0;
  Store* s = carlist_stores[size_t(car)];
  SectionScope section(s, "upgrades");
  for (const KindData& k : kKinds) {
    const int count = store_get_int(s, fill(k.count_key, "", g.engine_level).c_str(), 0);
    const int level = level_of(g, k.kind);
    // The engine's row comes first, so a bad engine level returns here before it can become part
    // of a cylinder heads or weight reduction key.
    if (count < 0 || count > kMaxUpgradeLevels || level < 0 || level > count) return 0;
  }
  return 1;
}

void garage_apply_upgrade(const PartOffer& offer) {
  // Checked before the cast to the enum and before the car lookup, so a bad kind is fatal even
  // without a current car.
  if (offer.kind < 0 || offer.kind >= kUpgradeKinds)
    ETRACE_FATAL("invalid upgrade type %d", offer.kind);
  GarageCar* g = garage_current_car();
  if (!g) return;
  switch (UpgradeKind(offer.kind)) {
    case kUpgradeCompound:
      // A compound's level is used as an index, so it is checked here. The levels of the other
      // kinds are copied as they come.
      if (offer.level < 0 || offer.level >= kGarageCompounds)
        ETRACE_FATAL("invalid tyre compound %d", offer.level);
      g->compounds[offer.level].available = 1;
      for (float& c : g->compounds[offer.level].condition) c = 1.0f;
      break;
    case kUpgradeTireWidth:
      g->tire_width_level = offer.level;
      g->tire_width_factor = offer.factor;
      break;
    case kUpgradeEngine:
      // Cylinder heads and weight reduction offers prepared earlier were read with the old engine
      // level in their keys. They match the car again only after `garage_prepare_parts`.
      g->engine_level = offer.level;
      g->engine_factor = offer.factor;
      g->engine_damage_resistance = offer.damage_resistance;
      g->engine_capacity = offer.capacity_or_tunables;
      g->engine_condition = 1.0f;
      // Cylinder heads and weight reductions belong to one engine.
      g->performance_level = 0;
      // Level 0 has no entry in the factor arrays; 1.0 is the default factor of `PartOffer` too.
      g->performance_factor = 1.0f;
      g->weight_reduction_level = 0;
      g->weight_reduction_factor = 1.0f;
      break;
    case kUpgradeExhaust:
      g->exhaust_level = offer.level;
      g->exhaust_factor = offer.factor;
      break;
    case kUpgradeCarburetor:
      g->carburetor_level = offer.level;
      g->carburetor_factor = offer.factor;
      break;
    case kUpgradeGearbox:
      g->gearbox_level = offer.level;
      g->gearbox_factor = offer.factor;
      g->gearbox_tunables = offer.capacity_or_tunables;
      g->gearbox_damage_resistance = offer.damage_resistance;
      // As with the engine, the condition starts again at 1.0 along with the new part.
      g->gearbox_condition = 1.0f;
      break;
    case kUpgradePerformance:
      g->performance_level = offer.level;
      g->performance_factor = offer.factor;
      break;
    case kUpgradeWeightReduction:
      g->weight_reduction_level = offer.level;
      g->weight_reduction_factor = offer.factor;
      break;
    case kUpgradeBrakes:
      g->brakes_level = offer.level;
      g->brake_factor = offer.factor;
      break;
    // The suspension's row has costs but no factors, so the level is all there is to copy.
    case kUpgradeSuspension: g->suspension_level = offer.level; break;
  }
  // Reached by each valid kind, so a bought compound marks the car as well.
  g->upgraded = 1;
}

namespace {

struct SaleCosts {
  UpgradeKind kind;
  const char* key;  // may hold "%d"
  const char* missing;
  const char* short_array;
};

// The cost keys repeat those in `kKinds` and must change together with them. The messages differ,
// because a sale asks only that an array reach the fitted level.
constexpr SaleCosts kSaleCosts[] = {
    {kUpgradeTireWidth, "tire width costs", "car %s is missing its tire width costs",
     "car %s has insufficient tire width costs"},
    {kUpgradeEngine, "engine costs", "car %s is missing its engine costs",
     "car %s has insufficient engine costs"},
    {kUpgradeExhaust, "exhaust costs", "car %s is missing its exhaust costs",
     "car %s has insufficient exhaust costs"},
    {kUpgradeCarburetor, "carburetor costs", "car %s is missing its carburetor costs",
     "car %s has insufficient carburetor costs"},
    {kUpgradePerformance, "cylinder heads %d costs",
     "car %s is missing its cylinder heads %d costs",
     "car %s has insufficient cylinder heads costs"},
    {kUpgradeWeightReduction, "weight reduction %d costs",
     "car %s is missing its weight reduction %d costs",
     "car %s has insufficient weight reduction costs"},
    {kUpgradeBrakes, "brakes costs", "car %s is missing its brakes costs",
     "car %s has insufficient brakes costs"},
};

}  // namespace

// Adds the car's cost and, for each kind in `kSaleCosts`, the cost of the fitted level alone, not
// of the levels below it. A car of 20050 with engine level 2 and engine costs 3000 and 5000 sums
// to 25050; 0.3 of that is 7515, and the sale value is 7510.
int garage_sale_value(int index) {
  const GarageCar* g = garage_car(index);
  if (!g) return 0;
  Store* s = store_of(*g);
  // Summed wide: prices from data files must not wrap.
  long long v = g->cost > 0 ? g->cost : 0;
  SectionScope section(s, "upgrades");
  for (const SaleCosts& c : kSaleCosts) {
    const int level = level_of(*g, c.kind);
    // The standard part has no cost entry, and level - 1 would fall before the start of the array.
    if (level <= 0) continue;
    std::vector<double> costs;
    if (!read_array(s, fill(c.key, "", g->engine_level), ArrayType::kInt, &costs))
      data_error(c.missing, *g);
    if (costs.size() < size_t(level)) data_error(c.short_array, *g);
    // A negative cost is skipped, so an upgrade cannot lower the price.
    if (costs[size_t(level) - 1] > 0) v += (long long)(costs[size_t(level) - 1]);
  }
  // Capped before the share is taken, so the product fits an int.
  if (v > INT_MAX) v = INT_MAX;
  const int value = int(float(v) * kSaleShare);
  // The value cannot be negative here, so taking off the remainder rounds down: 7515 becomes 7510.
  return value - value % 10;
}

void garage_parts_test_reset() {
  for (PartList& list : garage_part_lists) list = PartList{};
}
