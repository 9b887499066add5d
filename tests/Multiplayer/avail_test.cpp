// The availability lists on the demo catalogues: the local lists with
// their checksums, the common lists before and after the server answers,
// the available cars derived from them, and names matched without case.
#include "Multiplayer/avail.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "tests/Multiplayer/demo_catalogues.h"

using namespace netproto;

namespace {

// Checks how the availability lists grow from the local catalogues and are then narrowed by the
// common lists a server sends. The fixture loads the catalogues, installs a fixed program checksum
// and a change counter, and starts the lists; cases then apply common lists and read the result.
// Two numberings meet here: a position counts within the available cars, an entry within the whole
// shop, and avail_car_entry turns the first into the second.
uint32_t program_crc() { return 0xC0FFEE; }
int g_changed = 0;
void changed() { ++g_changed; }

class Avail : public DemoCatalogues {
 protected:
  void SetUp() override {
    // The catalogues must be loaded before avail_init, which builds its lists from them; TearDown
    // undoes the steps in reverse.
    DemoCatalogues::SetUp();
    g_changed = 0;
    AvailNeighbours hooks{program_crc, changed};
    avail_set_neighbours(&hooks);
    avail_init();
  }
  void TearDown() override {
    avail_free();
    avail_set_neighbours(nullptr);
    DemoCatalogues::TearDown();
  }
  // Builds the text by which avail_find_car_choice knows a shop car: its skin, a backslash and its
  // number.
  static std::string shop_name(int entry) {
    return std::string(shop_car_skin(entry)) + "\\" +
           std::to_string(shop_catalogue.car_number[size_t(entry)]);
  }
};

TEST_F(Avail, LocalListsCarryEveryTrackAndCarWithItsChecksumAndRoundTrip) {
  const UmAvailabilityLocal m = avail_local_lists();
  ASSERT_EQ(int(m.tracks.size()), tracklist_count);
  ASSERT_EQ(int(m.cars.size()), carlist_count);
  EXPECT_EQ(m.program_checksum, 0xC0FFEEu);
  EXPECT_EQ(m.track_data_checksum, tracklist_extra_checksum);
  for (int i = 0; i < carlist_count; ++i) {
    EXPECT_EQ(m.cars[size_t(i)], carlist_names[size_t(i)]);
    EXPECT_EQ(m.car_checksums[size_t(i)], carlist_checksums[size_t(i)]);
    EXPECT_EQ(m.vehicle_types[size_t(i)], carlist_get_vehicle_type(i));
  }
  for (int i = 0; i < tracklist_count; ++i)
    EXPECT_EQ(m.track_checksums[size_t(i)], tracklist_checksums[size_t(i)]);
  const Bytes bytes = um_encode(m);
  size_t texts = 0;
  for (const auto& t : m.tracks) texts += t.size() + 1;
  for (const auto& c : m.cars) texts += c.size() + 1;
  // Beyond 17 fixed bytes, a text takes its length plus one, a car five bytes more for its
  // checksum and vehicle type, and a track four for its checksum. Two cars and one track thus take
  // 17 + 10 + 4 = 31 bytes plus their texts.
  EXPECT_EQ(bytes.size(), 17 + texts + 5 * m.cars.size() + 4 * m.tracks.size());
  const auto back = um_decode(bytes, UmSide::FromClient);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == UserMessage(m));
}

TEST_F(Avail, BeforeTheServerAnswersTheCommonListsAreTheLocalOnes) {
  EXPECT_EQ(avail_common_track_count(), tracklist_count);
  EXPECT_EQ(avail_common_car_count(), carlist_count);
  // Every shop car, in shop order.
  ASSERT_EQ(avail_car_count(), shop_catalogue.count);
  for (int p = 0; p < avail_car_count(); ++p) EXPECT_EQ(avail_car_entry(p), p);
  for (int i = 0; i < tracklist_count; ++i)
    EXPECT_EQ(avail_find_track(tracklist_names[size_t(i)].c_str()), i);
  EXPECT_EQ(avail_find_track("no such track"), -1);
  // For an unknown name avail_find_track reports -1, while avail_track_index falls back to the
  // first track.
  EXPECT_EQ(avail_track_index("no such track"), 0);
  EXPECT_EQ(avail_first_car_of_class(3), 0);
}

TEST_F(Avail, TheCommonCarsDecideWhichShopCarsAreAvailable) {
  const int entry = shop_catalogue.multiplayer.back();
  const std::string car = skinlist_get_car(shop_car_skin(entry));
  std::string upper = car;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  avail_apply_common_lists(UmAvailabilityCommon{{tracklist_names[0]}, {upper}});
  // The counter is zeroed before avail_init, so a total of 1 means that starting the lists
  // reported no change and applying the common ones reported exactly one.
  EXPECT_EQ(g_changed, 1);
  ASSERT_GT(avail_car_count(), 0);
  for (int p = 0; p < avail_car_count(); ++p)
    EXPECT_EQ(skinlist_get_car(shop_car_skin(avail_car_entry(p))), car);
  const int position = avail_find_car_choice(shop_name(entry).c_str());
  EXPECT_EQ(avail_car_entry(position), entry);
  const int type = carlist_get_vehicle_type(carlist_find_car(car.c_str()));
  // All available cars are skins of one car here, so the first of its class must be the one at
  // position 0.
  EXPECT_EQ(avail_car_entry(avail_first_car_of_class(type)), avail_car_entry(0));

  // A track name that differs only in case is the same track.
  std::string track = tracklist_names[0];
  for (char& ch : track) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(avail_find_track(track.c_str()), 0);
}

// The shop's availability letters do not narrow a network game's choice: a
// car sold only in the race shop is as available as one marked for network
// games, once its car is common.
TEST_F(Avail, ShopCarsOfACommonCarAreAvailableWhateverTheirLetters) {
  int race_shop_only = -1;
  // Stops at the first entry whose letters lack 'm'; -1 remains if there is none, and the check
  // below then fails.
  for (int e = 0; e < shop_catalogue.count && race_shop_only < 0; ++e)
    if (!std::strchr(shop_car_avail(e), 'm')) race_shop_only = e;
  ASSERT_GE(race_shop_only, 0) << "the demo shop has a car sold in the race shop only";
  const std::string car = skinlist_get_car(shop_car_skin(race_shop_only));
  avail_apply_common_lists(UmAvailabilityCommon{{tracklist_names[0]}, {car}});
  // Collected in shop order, so the comparison covers order, gaps and extra cars as well as
  // membership.
  std::vector<int> expected;
  for (int e = 0; e < shop_catalogue.count; ++e)
    if (car == skinlist_get_car(shop_car_skin(e))) expected.push_back(e);
  std::vector<int> got;
  for (int p = 0; p < avail_car_count(); ++p) got.push_back(avail_car_entry(p));
  EXPECT_EQ(got, expected);
  const int position = avail_find_car_choice(shop_name(race_shop_only).c_str());
  EXPECT_EQ(avail_car_entry(position), race_shop_only);
}

TEST_F(Avail, CommonCarsThatNameNoLocalShopCarLeaveNothingToChoose) {
  avail_apply_common_lists(UmAvailabilityCommon{{"elsewhere"}, {"someone else's car"}});
  EXPECT_EQ(avail_car_count(), 0);
  // With nothing available the searches still return 0, which is then no valid position:
  // avail_car_entry(0) gives -1. A caller has to look at avail_car_count first.
  EXPECT_EQ(avail_find_car_choice(shop_name(shop_catalogue.multiplayer[0]).c_str()), 0);
  EXPECT_EQ(avail_first_car_of_class(0), 0);
  EXPECT_EQ(avail_find_track(tracklist_names[0].c_str()), -1);
  EXPECT_EQ(avail_car_entry(0), -1);
}

}  // namespace
