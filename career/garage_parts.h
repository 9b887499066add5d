// The parts catalogue of the current garage car: one list per kind of part
// (`UpgradeKind`), built from the car model's "upgrades" section (count,
// names in the current language, factors, costs, capacities, tunables) and
// the car's present levels. Each list but the compound list starts with the
// installed part, then offers every better level; the compound list offers
// the compounds the car lacks. Buying fits an offer to the current car
// (`garage_apply_upgrade`); the same cost arrays price a car for sale.
//
// A list holds at most `kPartListRoom` entries: a car model with more than
// nine levels of a part, a negative count, an array of the wrong length or
// a present level outside 0..count is broken data, fatal with a message that
// names the car. The lists live until the next preparation. Main thread
// only.
#pragma once
#include <string>

struct GarageCar;

enum UpgradeKind {
  kUpgradeCompound = 0,
  kUpgradeTireWidth = 1,
  kUpgradeEngine = 2,
  kUpgradeExhaust = 3,
  kUpgradeCarburetor = 4,
  kUpgradeGearbox = 5,
  kUpgradePerformance = 6,  // cylinder heads
  kUpgradeWeightReduction = 7,
  kUpgradeBrakes = 8,
  kUpgradeSuspension = 9,
};
constexpr int kUpgradeKinds = 10;
// The installed entry and at most nine better levels.
constexpr int kPartListRoom = 10;
constexpr int kMaxUpgradeLevels = kPartListRoom - 1;

struct PartOffer {
  int installed = 0;             // 1: the part the car has now
  int kind = 0;                  // UpgradeKind
  int cost = 0;                  // dollars
  std::string text;              // the name to show
  int level = 0;                 // the level it brings; a compound offer's compound 0..4
  int capacity_or_tunables = 0;  // engine capacity, or gearbox tunables
  float factor = 1.0f;
  float damage_resistance = 1.0f;  // engine and gearbox offers
};

struct PartList {
  int count = 0;
  PartOffer entries[kPartListRoom];
};

// The ten lists, indexed by UpgradeKind, as the last preparation left them.
extern PartList garage_part_lists[kUpgradeKinds];

// Rebuilds every list for the current garage car (nothing without one).
void garage_prepare_parts();
// Fits `offer` to the current garage car and marks it upgraded; fatal
// "invalid upgrade type %d" for a kind outside 0..9. The caller pays.
void garage_apply_upgrade(const PartOffer& offer);
// 1 when every upgrade level of `car` is one its car model has (0 up to the
// part's count; the cylinder heads and weight reduction of its engine
// level); for a reader of saved cars, which must refuse a car that fails.
// 0 for a car not in the catalogue.
int garage_car_levels_ok(const GarageCar& car);
// The price garage car i sells for: 0.3 x (its cost and the costs of its
// fitted upgrades), in whole tens of dollars; 0 for no car i.
int garage_sale_value(int index);

// For tests: empty lists.
void garage_parts_test_reset();
