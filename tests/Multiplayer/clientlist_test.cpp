// The client list on the demo catalogues: slots that come and go, cars the
// local catalogue lacks, the server refusing the local car, and the rows
// sorted by points.
#include "Multiplayer/clientlist.h"

#include "Multiplayer/avail.h"
#include "catalogue/skinlist.h"
#include "tests/Multiplayer/demo_catalogues.h"

using namespace netproto;

namespace {

// Feeds server messages straight into the client list and checks the slots and the sorted rows
// that result. The globals here stand for the rest of the game: hooks read the local slot and the
// vehicle class from them and store the replacement car in them. The fixture resets them, opens
// the list and starts the availability lists, since the choice of a car to show or to fall back on
// depends on the common and available cars. A slot must be in use before the cases send it a name,
// a car or points.
int g_local = 0;
int g_class = 3;
int g_fallback = -1;
int local_slot() { return g_local; }
int vehicle_class() { return g_class; }
void take_fallback(int entry) { g_fallback = entry; }

class ClientList : public DemoCatalogues {
 protected:
  void SetUp() override {
    DemoCatalogues::SetUp();
    g_local = 0;
    g_class = 3;
    g_fallback = -1;
    ClientListNeighbours hooks{};
    hooks.local_slot = local_slot;
    hooks.vehicle_class = vehicle_class;
    hooks.take_fallback_car = take_fallback;
    clientlist_set_neighbours(&hooks);
    clientlist_open();
    // Started after the catalogues it draws on and freed before them in TearDown.
    avail_init();
  }
  void TearDown() override {
    avail_free();
    clientlist_close();
    clientlist_set_neighbours(nullptr);
    DemoCatalogues::TearDown();
  }
  // Builds the message that says which slots are in use; a slot left out of the list counts as
  // free, so slots({}) empties them all.
  static UmSlotList slots(std::initializer_list<int> in_use) {
    UmSlotList m;
    for (int i : in_use) m.in_use[size_t(i)] = 1;
    return m;
  }
};

TEST_F(ClientList, APeersNameIsKeptToDrawableBytes) {
  clientlist_apply_slot_list(slots({3}));
  clientlist_apply_player_name(UmSetPlayerName{"Ro\n\x01y\x7f", 5, 3});
  // The newline, the byte 1 and the byte 127 each turn into one question mark, so the name keeps
  // its length of six.
  EXPECT_STREQ(client_slots[3].player_name, "Ro??y?");
}

TEST_F(ClientList, ASlotThatReappearsStartsEmptyAndARepeatedListChangesNothing) {
  clientlist_apply_slot_list(slots({2}));
  clientlist_apply_player_name(UmSetPlayerName{"Al", 42, 2});
  clientlist_apply_ready(UmSetReady{1, 2});
  UmPoints points;
  points.points[2] = 30;
  points.grid[2] = 4;
  clientlist_apply_points(points);
  clientlist_apply_slot_list(slots({2}));  // the same flags again
  EXPECT_STREQ(client_slots[2].player_name, "Al");
  EXPECT_EQ(client_slots[2].points, 30);
  EXPECT_EQ(client_slots[2].ready, 1);

  // Freeing the slot and listing it again is what clears it; the repeated list above had left
  // name, points and ready flag alone.
  clientlist_apply_slot_list(slots({}));
  EXPECT_EQ(client_slots[2].in_use, 0);
  clientlist_apply_slot_list(slots({2}));
  const ClientSlot& s = client_slots[2];
  EXPECT_EQ(s.in_use, 1);
  EXPECT_STREQ(s.player_name, "");
  EXPECT_EQ(s.car_number, 0);
  EXPECT_EQ(s.ready, 0);
  EXPECT_EQ(s.points, 0);
  // An empty slot starts at grid position 1, not 0.
  EXPECT_EQ(s.grid_position, 1);
  EXPECT_EQ(s.status, ClientStatus::kChatting);
  EXPECT_STREQ(s.skin_to_show, "");
  // Compares addresses, not text: car_to_use must point at the slot's own car_name, so it follows
  // whatever is stored there.
  EXPECT_EQ(s.car_to_use, s.car_name);
}

TEST_F(ClientList, ACarTheCatalogueLacksShowsTheFirstCommonCarWithASkinOfIt) {
  ASSERT_GT(avail_common_car_count(), 0);
  clientlist_apply_slot_list(slots({5}));
  clientlist_apply_car(UmSetCar{5, "nosuchskin", "nosuchcar", false, "", ""});
  const ClientSlot& s = client_slots[5];
  // The name that was sent is kept, and only the car to show is replaced; the unknown skin, by
  // contrast, is dropped from skin_name.
  EXPECT_STREQ(s.car_name, "nosuchcar");
  EXPECT_STREQ(s.car_to_use, avail_common_car(0));
  EXPECT_STREQ(s.skin_name, "");
  EXPECT_STREQ(s.skin_to_show, skinlist_find_skin_for_car(avail_common_car(0)));

  // A known car and skin are shown as they are.
  const char* skin = skinlist_names[0].c_str();
  const char* car = skinlist_get_car(skin);
  clientlist_apply_car(UmSetCar{5, skin, car, false, "", ""});
  EXPECT_EQ(s.car_to_use, s.car_name);
  EXPECT_STREQ(s.skin_to_show, skin);

  // No common car at all and an unknown car: nothing to show, nothing fatal.
  avail_apply_common_lists(UmAvailabilityCommon{});
  clientlist_apply_car(UmSetCar{5, "x", "y", false, "", ""});
  EXPECT_STREQ(s.car_to_use, "");
  EXPECT_STREQ(s.skin_to_show, "");
}

TEST_F(ClientList, ARefusedLocalCarIsReplacedByTheFirstAvailableCarOfTheClass) {
  ASSERT_GT(avail_car_count(), 0);
  g_local = 4;
  const int last = avail_car_entry(avail_car_count() - 1);
  // The class comes from the last available car, so the expected car is found by its class and
  // need not be the first in the list.
  g_class = carlist_get_vehicle_type(carlist_find_car(skinlist_get_car(shop_car_skin(last))));
  const int expected = avail_car_entry(avail_first_car_of_class(g_class));
  clientlist_apply_slot_list(slots({4}));
  clientlist_apply_car(UmSetCar{4, "", carlist_names[0], false, "", ""});
  // The hook receives a shop entry, not a position among the available cars.
  EXPECT_EQ(g_fallback, expected);
  EXPECT_STREQ(client_slots[4].skin_name, shop_car_skin(expected));
  // An address comparison again: the shown skin is the slot's own skin_name, now holding the
  // replacement.
  EXPECT_EQ(client_slots[4].skin_to_show, client_slots[4].skin_name);
}

TEST_F(ClientList, RowsGoByPointsTiesLowerSlotFirstAndFreeSlotsGetNoRow) {
  g_local = 4;
  clientlist_apply_slot_list(slots({1, 4, 7, 9}));
  UmPoints points;
  // Slot 7 leads with 20, slots 1 and 4 tie at 10 and go by slot number, and slot 9 follows with
  // 0. Slot 3 has the most points, 99, but is not in use and so gets no row.
  points.points = {0, 10, 0, 99, 10, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0};
  clientlist_apply_points(points);
  netui_sort_rows();
  EXPECT_EQ(rowmap[0], 7);
  EXPECT_EQ(rowmap[1], 1);
  EXPECT_EQ(rowmap[2], 4);
  EXPECT_EQ(rowmap[3], 9);
  for (int r = 4; r < kClientSlots; ++r) EXPECT_EQ(rowmap[r], kEmptyRow) << "row " << r;
  // The local player is in slot 4, which landed in row 2.
  EXPECT_EQ(clientlist_local_row, 2);
}

TEST_F(ClientList, ResultsAndPingsFillEverySlotTheyName) {
  g_local = 1;
  clientlist_apply_slot_list(slots({0, 1}));
  UmPingList pings;
  pings.ping_ms[0] = 80;
  pings.ping_ms[1] = 999;
  pings.ping_ms[2] = 50;
  clientlist_apply_pings(pings, 33);
  EXPECT_EQ(client_slots[0].ping, 80);
  EXPECT_EQ(client_slots[1].ping, 33);  // the own one from clock synchronisation
  EXPECT_EQ(client_slots[2].ping, 0);   // not in use
  UmResults results;
  results.position[1] = 1;
  results.race_time[1] = 95.5f;
  // A negative best lap has to come through as negative, not clamped to zero.
  results.best_lap[1] = -1.0f;
  results.laps[1] = 10;
  results.role[0] = 2;
  results.points[1] = 25;
  results.grid[1] = 3;
  clientlist_apply_results(results);
  EXPECT_EQ(client_slots[1].result_position, 1);
  EXPECT_FLOAT_EQ(client_slots[1].race_time, 95.5f);
  EXPECT_LT(client_slots[1].best_lap, 0.0f);
  EXPECT_EQ(client_slots[1].laps, 10);
  EXPECT_EQ(client_slots[0].result_role, 2);
  EXPECT_EQ(client_slots[1].points, 25);
  EXPECT_EQ(client_slots[1].grid_position, 3);
}

}  // namespace
