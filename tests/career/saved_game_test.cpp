// Saved games on the demo career: a career in the middle of a season through
// save and load, a loaded career free of the last one's event, damaged files refused with the
// career untouched, a failed write keeping the old save, the older version's sponsor data, the
// limits applied to stored set-ups, and the slot list's descriptions.
#include "career/saved_game.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FilePacker/misc.h"
#include "GameStructure/sif.h"
#include "career/garage.h"
#include "career/prize.h"
#include "career/results.h"
#include "career/series.h"
#include "career/shop.h"
#include "career/sponsor.h"
#include "career/water.h"
#include "catalogue/sponsor_dirs.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/career/career_world.h"
#include "tests/support/case_names.h"

namespace {

// Runs careers through the save, the slot file and the load, and compares what comes back. Each
// test first builds the same mid-season career, then changes the live career, the captured
// SavedGame or the encoded bytes, depending on which step it is after. Whole careers are compared
// by encoding the live one again, so fields without a check of their own count too. Career,
// garage, series and sponsors are global, as are the writer hook and the slot folder, so the
// fixture resets what these tests leave behind before and after each one.
std::vector<uint8_t> file_of(int slot) {
  std::ifstream in(path_to_host(loadsave_slot_path(slot)), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Makes the folder first, because the fixture removes it and a test may put a file there before
// any save has run. Truncating matters when the new bytes are fewer than the old, as with the
// two-byte file in DescriptionsOfTheSlotList.
void put_file(int slot, const std::vector<uint8_t>& bytes) {
  const std::string host = path_to_host(loadsave_slot_path(slot));
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The career as the file would hold it, without the date of the save.
std::vector<uint8_t> career_bytes() {
  // With the description fixed and the date zeroed, two calls give different bytes only if the
  // career differs, even when midnight falls between them.
  SavedGame g = loadsave_capture_game("probe");
  g.saved_day = g.saved_month = g.saved_year = 0;
  return loadsave_encode_game(g);
}

// Writes the low byte first, as the file does: 16 becomes 10 00 00 00 in hex. The at() throws on
// an offset past the end instead of writing outside the vector.
void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

float nan_f() { return std::numeric_limits<float>::quiet_NaN(); }
// Copies the float's bit pattern, where a cast would convert its value: 1.0f gives 0x3F800000, not
// 1. This lets put_le32 place a NaN or an infinity in the file.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Writes nothing and returns a nonzero result, which the save must report as a failure.
int failing_writer(const std::string&, const void*, size_t) { return 2; }

// The constructor and destructor run around each test, so no slot, car or sponsor passes from one
// test to the next.
class SavedGames : public CareerWorld {
 protected:
  SavedGames() {
    std::filesystem::remove_all(path_to_host(std::string(data_dir) + "saved games"));
    loadsave_test_set_writer(nullptr);
    garage_test_reset();
    sponsor_dirs_scan();
    sponsor_init();
    sponsor_load_list();
  }
  // A failed ASSERT leaves the test body at once, before the lines there that put the real writer
  // back, so it is put back here as well.
  ~SavedGames() override {
    loadsave_test_set_writer(nullptr);
    std::filesystem::remove_all(path_to_host(std::string(data_dir) + "saved games"));
    garage_test_reset();
    sponsor_release();
    sponsor_dirs_free();
  }

  // A career in its second event of a season: two cars (the second
  // upgraded and current), the first series entered with points, money,
  // earnings, a sponsor and two highlights.
  void middle_of_season() {
    build_season(11, 1, 1);
    ASSERT_GE(shop_catalogue.race_shop.size(), 2u);
    garage_add_car(shop_catalogue.race_shop[0]);
    garage_add_car(shop_catalogue.race_shop[1]);
    GarageCar* g = garage_current_car();
    g->upgraded = 1;
    g->engine_level = 1;
    g->engine_factor = 1.07f;
    g->tire_width_level = 2;
    g->brakes_level = 1;
    g->engine_condition = 0.62f;
    g->chassis_condition[3] = 0.4f;
    g->wheels[2].pressure = 9.25f;
    // Full repair limits on both cars; StoredSetUpsAreLimitedToTheirRanges reads this 1.0 back
    // after a load.
    for (int c = 0; c < garage_count(); ++c) {
      GarageCar* car = garage_car(c);
      car->engine_repair_limit = car->chassis_repair_limit = car->gearbox_repair_limit = 1.0f;
    }
    career.money = 23456;
    career.season_earnings = 4100;
    career.day = 120;
    career.entered_series = 0;
    Series* s = series_get_record(0);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->events.size(), 2u);
    // Events are counted from 0, so 1 means that the first is over and the second comes next. The
    // check above makes sure that the season has a second event.
    s->next_event = 1;
    s->events_entered = 1;
    s->player.points = 88;
    s->player.qualifying_time = 1733;
    s->drivers.at(3).points = 120;
    s->drivers.at(3).qualifying_time = 1701;
    // The career holds a sponsor's index in the list, which the fixture must have loaded by now; a
    // negative index means that the name was not found.
    career.sponsor[0] = sponsor_find("Acme Oil");
    ASSERT_GE(career.sponsor[0], 0);
    career.commitment[0] = 4;
    career.appeal[0] = 0.65f;
    // Appeal is kept per sponsor class, so class 2 gets a value although no sponsor is chosen for
    // it here. VersionFourteenHasSponsorDataOfTheFirstClassOnly relies on it being nonzero.
    career.appeal[2] = 0.25f;
    career.highlights = {"2001 - 3rd Demo Series", "2002 - 1st Demo Series"};
  }
};

TEST_F(SavedGames, CareerInTheMiddleOfASeasonLoadsAsItWasSaved) {
  middle_of_season();
  const std::vector<uint8_t> before = career_bytes();
  // A load must write into the series already in the list, not append to it, so the count has to
  // be the same afterwards.
  const int series_before = series_count();
  ASSERT_EQ(loadsave_save_game("Mid season", 1), nullptr);

  // Another career in between: nothing of it may remain.
  garage_clear();
  // One car here against two in the save, so the load has to replace the garage; adding to it
  // would give three.
  garage_add_car(shop_catalogue.race_shop[0]);
  career.money = 5;
  career.season_earnings = 0;
  career.day = 3;
  career.entered_series = -1;
  career.sponsor[0] = -1;
  career.highlights.clear();
  series_get_record(0)->player.points = 0;

  ASSERT_EQ(loadsave_load_game(1), nullptr);
  EXPECT_EQ(career.money, 23456);
  EXPECT_EQ(career.season_earnings, 4100);
  EXPECT_EQ(career.day, 120);
  EXPECT_EQ(career.year, 2002);
  EXPECT_STREQ(career.player_name, "Player");
  EXPECT_EQ(career.car_number, 7);
  EXPECT_EQ(career.entered_series, 0);
  EXPECT_EQ(career.opponent_level, 1);
  EXPECT_EQ(career.career_difficulty, 1);
  // The file stores the sponsor's name, not its index, so the expected index is looked up again in
  // the current list.
  EXPECT_EQ(career.sponsor[0], sponsor_find("Acme Oil"));
  EXPECT_EQ(career.commitment[0], 4);
  EXPECT_FLOAT_EQ(career.appeal[0], 0.65f);
  EXPECT_FLOAT_EQ(career.appeal[2], 0.25f);
  EXPECT_EQ(career.highlights.size(), 2u);
  ASSERT_EQ(garage_count(), 2);
  EXPECT_EQ(garage_current_index(), 1);
  const GarageCar* g = garage_current_car();
  // The file holds only the car's shop name. The load must turn it back into a pointer to the
  // entry in the catalogue now in memory.
  EXPECT_EQ(g->shop_entry, shop_catalogue.race_shop[1]);
  EXPECT_EQ(g->engine_level, 1);
  EXPECT_EQ(g->tire_width_level, 2);
  EXPECT_EQ(g->brakes_level, 1);
  EXPECT_FLOAT_EQ(g->engine_factor, 1.07f);
  EXPECT_FLOAT_EQ(g->engine_condition, 0.62f);
  EXPECT_FLOAT_EQ(g->chassis_condition[3], 0.4f);
  EXPECT_FLOAT_EQ(g->wheels[2].pressure, 9.25f);
  EXPECT_EQ(series_count(), series_before);
  const Series* s = series_get_record(0);
  EXPECT_EQ(s->next_event, 1);
  EXPECT_EQ(s->events_entered, 1);
  EXPECT_EQ(s->player.points, 88);
  EXPECT_EQ(s->player.qualifying_time, 1733);
  EXPECT_EQ(s->drivers.at(3).points, 120);
  // Every other field of the file, compared as the file holds it.
  EXPECT_EQ(career_bytes(), before);
}

// A career loaded while another stands in an event starts with no event in
// progress: the held prize, the track's water, the session notes, the
// current main and heat and the repair limits to put back belong to the
// career that was left, and the loaded car must not get them.
TEST_F(SavedGames, ALoadedCareerHasNoEventOfTheLastCareer) {
  middle_of_season();
  ASSERT_EQ(loadsave_save_game("Mid season", 1), nullptr);

  // All of this is set after the save, so the file cannot hold it, and it is nonzero so that a
  // leftover would show.
  career.current_event = 1;
  career.current_main = 2;
  career.current_heat = 3;
  career.event_winnings = 900;
  career.player_scores = 5;
  career.event_format = 1;
  career.restore_repair_maxima = 1;
  career.saved_repair_maxima[0] = career.saved_repair_maxima[1] = career.saved_repair_maxima[2] =
      0.3f;
  // The prize, the water and the notes are set through their own modules' functions, and the
  // checks after the load ask the same modules.
  prize_hold(700);
  water_set(0.9f, 0.5f, 1.0f);
  results_note_event_entered();
  results_note_main_place(1, 2);

  ASSERT_EQ(loadsave_load_game(1), nullptr);
  EXPECT_EQ(career.money, 23456);
  EXPECT_EQ(career.current_event, 0);
  EXPECT_EQ(career.current_main, 0);
  EXPECT_EQ(career.current_heat, 0);
  EXPECT_EQ(career.event_winnings, 0);
  EXPECT_EQ(career.player_scores, 0);
  EXPECT_EQ(career.event_format, 0);
  EXPECT_EQ(career.restore_repair_maxima, 0);
  // Here -1 is the empty value, not 0, and it goes with restore_repair_maxima being 0: there are
  // no limits to put back.
  for (float m : career.saved_repair_maxima) EXPECT_EQ(m, -1.0f);
  EXPECT_FALSE(prize_has_pending());
  EXPECT_EQ(prize_pending(), 0);
  EXPECT_EQ(water_wetness(), 0.0f);
  EXPECT_EQ(water_wind(), 0.0f);
  EXPECT_STREQ(results_outcome_text(), "");
}

// One way to spoil a save. An edit of the game goes through the encoder, so the layout stays whole
// and only a value is wrong; an edit of the bytes can also break the layout. The message needs
// only to contain message_part.
struct DamagedCase {
  const char* name;
  std::function<void(SavedGame&)> edit_game;        // before encoding, or null
  std::function<void(std::vector<uint8_t>&)> edit;  // of the bytes, or null
  const char* message_part;
};

TEST_F(SavedGames, DamagedSavesAreRefusedWithTheCareerUnchanged) {
  middle_of_season();
  // The one-letter description takes 2 bytes, after 4 for the version and before 12 for the date.
  // With the name "Player" and its terminator, name_end is 4 + 2 + 12 + 7 = 25, so cars_at is 49
  // and car0 is 57.
  const SavedGame good = loadsave_capture_game("D");  // description of one letter
  // Offsets of the file: version, "D\0", date; then player name.
  const size_t name_end = 4 + 2 + 12 + std::strlen(career.player_name) + 1;
  const size_t cars_at = name_end + 4 * 6;  // car number .. day
  const size_t count_at = cars_at, current_at = cars_at + 4;
  const size_t car0 = cars_at + 8;
  // A car starts with its shop name and a terminator, so its fixed fields begin at an offset that
  // depends on the name's length.
  const size_t car0_fields = car0 + good.cars[0].shop_name.size() + 1;
  const size_t compound0 = car0_fields + 8 + 9 * 4;
  const size_t steering0 = car0_fields + 8 + 44 * 4;
  size_t series_at = car0;
  // Cars differ in size only by their names: each has 110 fields of 4 bytes, 440 in all, after the
  // terminator. The series part starts where the last car ends.
  for (const SavedCar& c : good.cars) series_at += c.shop_name.size() + 1 + 110 * 4;
  const size_t entered_at = series_at + 12, series_count_at = series_at + 16;

  // The offsets above hold what the career wrote there.
  {
    const std::vector<uint8_t> b = loadsave_encode_game(good);
    // The reverse of put_le32. Each byte is widened to uint32_t before the shift, so a top byte of
    // 0x80 or more does not run into the sign of an int.
    auto at = [&](size_t o) {
      return uint32_t(b.at(o)) | uint32_t(b.at(o + 1)) << 8 | uint32_t(b.at(o + 2)) << 16 |
             uint32_t(b.at(o + 3)) << 24;
    };
    // If the file's layout changes, these checks stop the test here. Otherwise the edits below
    // would hit other fields, and a refusal could come from the wrong cause.
    ASSERT_EQ(at(count_at), 2u);
    ASSERT_EQ(at(current_at), 1u);
    ASSERT_EQ(at(compound0), uint32_t(good.cars[0].values.wheels[0].compound));
    ASSERT_EQ(at(steering0), bits(good.cars[0].values.steering_lock));
    ASSERT_EQ(at(entered_at), 0u);
    ASSERT_EQ(at(series_count_at), uint32_t(good.series.size()));
  }
  // Indexes are tried at the first value past the end: current car 2 in a garage of two, or an
  // entered series equal to the series count. The last cases are well-formed files that disagree
  // with the loaded game data, and their messages name the car, series or sponsor, or say that
  // something has changed.
  const std::vector<DamagedCase> cases = {
      {"Empty", nullptr, [](auto& b) { b.clear(); }, "damaged"},
      {"CutInTheGarage", nullptr, [&](auto& b) { b.resize(car0 + 100); }, "damaged"},
      {"CutAtTheEnd", nullptr, [](auto& b) { b.pop_back(); }, "damaged"},
      {"ByteAfterTheEnd", nullptr, [](auto& b) { b.push_back(0); }, "damaged"},
      {"VersionSixteen", nullptr, [](auto& b) { put_le32(b, 0, 16); }, "Unrecognised version 16"},
      {"GarageCountTooLarge", nullptr, [&](auto& b) { put_le32(b, count_at, 1000000); }, "damaged"},
      {"GarageCountNegative", nullptr, [&](auto& b) { put_le32(b, count_at, 0xFFFFFFFFu); },
       "damaged"},
      {"CurrentCarPastTheGarage", nullptr, [&](auto& b) { put_le32(b, current_at, 2); }, "damaged"},
      {"CompoundOutOfRange", nullptr, [&](auto& b) { put_le32(b, compound0, 5); }, "damaged"},
      {"SteeringLockNaN", nullptr, [&](auto& b) { put_le32(b, steering0, bits(nan_f())); },
       "damaged"},
      {"ToeInfinite", nullptr,
       [&](auto& b) { put_le32(b, car0_fields + 8, bits(std::numeric_limits<float>::infinity())); },
       "damaged"},
      {"EnteredSeriesPastTheList", nullptr,
       [&](auto& b) { put_le32(b, entered_at, uint32_t(good.series.size())); }, "damaged"},
      {"SeriesCountTooLarge", nullptr, [&](auto& b) { put_le32(b, series_count_at, 70000); },
       "damaged"},
      {"HighlightCountTooLarge", nullptr,
       [&](auto& b) {
         // The highlights end the file, after their count, so the count is found by walking back
         // from the end. Two lines of 22 letters with terminators take 46 bytes, which puts the
         // count 50 bytes before the end.
         size_t at = b.size() - 4;
         for (const std::string& h : good.highlights) at -= h.size() + 1;
         put_le32(b, at, 0x7FFFFFFF);
       },
       "damaged"},
      {"UnavailableCompoundFitted",
       [](SavedGame& g) {
         GarageCar& v = g.cars[0].values;
         // The other compounds are made available, so that the fitted one being unavailable is the
         // only thing wrong with the wheel.
         for (int c = 0; c < kGarageCompounds; ++c)
           if (c != v.wheels[0].compound) v.compounds[c].available = 1;
         v.compounds[v.wheels[0].compound].available = 0;
       },
       nullptr, "damaged"},
      {"UpgradeLevelNegative", [](SavedGame& g) { g.cars[1].values.engine_level = -1; }, nullptr,
       "damaged"},
      {"EventDayOutOfRange", [](SavedGame& g) { g.series[0].event_days[0] = 400; }, nullptr,
       "damaged"},
      {"NextEventPastTheSeason",
       [](SavedGame& g) { g.series[0].next_event = int(g.series[0].event_days.size()) + 1; },
       nullptr, "damaged"},
      {"DriverNumberOutOfRange", [](SavedGame& g) { g.series[0].drivers[0].number = 100; }, nullptr,
       "damaged"},
      {"NegativeMoney", [](SavedGame& g) { g.money = -1; }, nullptr, "damaged"},
      {"AppealNaN", [](SavedGame& g) { g.sponsors[1].appeal = nan_f(); }, nullptr, "damaged"},
      {"UnknownShopCar", [](SavedGame& g) { g.cars[0].shop_name = "nosuchskin\\0"; }, nullptr,
       "Shop car 'nosuchskin\\0'\ndoes not exist"},
      {"UnknownSeries", [](SavedGame& g) { g.series[0].name = "Gone Series"; }, nullptr,
       "Series 'Gone Series'\ndoes not exist"},
      {"SeriesWithAnotherEventCount", [](SavedGame& g) { g.series[0].event_days.push_back(300); },
       nullptr, "has changed"},
      {"UnknownSponsor", [](SavedGame& g) { g.sponsors[2].name = "Nobody Inc"; }, nullptr,
       "Sponsor 'Nobody Inc'\ndoes not exist"},
  };
  const std::vector<uint8_t> career_before = career_bytes();
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that the edits do not add up.
    SavedGame g = good;
    if (c.edit_game) c.edit_game(g);
    // The encoder is expected to write bad values as they stand, such as a NaN or a negative
    // level; refusing them is up to the load.
    std::vector<uint8_t> bytes = loadsave_encode_game(g);
    ASSERT_FALSE(bytes.empty());
    if (c.edit) c.edit(bytes);
    put_file(2, bytes);
    const char* error = loadsave_load_game(2);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find(c.message_part), std::string::npos) << error;
    // Compared after each case, so that a load which changed part of the career before refusing is
    // reported under that case's name.
    EXPECT_EQ(career_bytes(), career_before);
    EXPECT_EQ(garage_count(), 2);
  }
  // The same file undamaged loads.
  put_file(2, loadsave_encode_game(good));
  // This shows that the refusals came from the edits and not from something in the captured career
  // itself.
  EXPECT_EQ(loadsave_load_game(2), nullptr);
}

TEST_F(SavedGames, EveryCutOfAGoodFileIsRefused) {
  middle_of_season();
  const std::vector<uint8_t> bytes = loadsave_encode_game(loadsave_capture_game("cut"));
  // The parser asks this callback about series instead of reading the list itself. A name that is
  // not in the list gives -1; otherwise the answer is the number of drivers at that level.
  auto drivers = [](const char* name, int level) {
    return series_find(name) < 0 ? -1 : series_drivers_at_level(level);
  };
  // Runs from the empty file to one byte short of the whole. The full length is left out because
  // it must parse, which is checked after the loop.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SavedGame g;
    EXPECT_NE(loadsave_parse_game(bytes.data(), n, drivers, &g), nullptr) << n;
  }
  SavedGame g;
  EXPECT_EQ(loadsave_parse_game(bytes.data(), bytes.size(), drivers, &g), nullptr);
}

TEST_F(SavedGames, MissingSlotIsAMessageAndChangesNothing) {
  middle_of_season();
  const std::vector<uint8_t> before = career_bytes();
  const char* error = loadsave_load_game(4);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("slot 4"), std::string::npos);
  EXPECT_EQ(career_bytes(), before);
  std::string description;
  // False is for a slot without a file. A file that exists but cannot be read gives true and
  // "<unknown>", as DescriptionsOfTheSlotList checks.
  EXPECT_FALSE(loadsave_read_description(4, &description));
}

TEST_F(SavedGames, FailedWriteKeepsTheOldSave) {
  middle_of_season();
  ASSERT_EQ(loadsave_save_game("First", 1), nullptr);
  const std::vector<uint8_t> old_file = file_of(1);
  // Makes the second save differ from the first, so that the 23456 read back below can only come
  // from the old file.
  career.money = 999;
  loadsave_test_set_writer(failing_writer);
  const char* error = loadsave_save_game("Second", 1);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("old save is kept"), std::string::npos);
  EXPECT_EQ(file_of(1), old_file);
  loadsave_test_set_writer(nullptr);
  ASSERT_EQ(loadsave_load_game(1), nullptr);
  EXPECT_EQ(career.money, 23456);
  // No temporary file is left beside the slot by the real writer either.
  ASSERT_EQ(loadsave_save_game("Third", 1), nullptr);
  size_t files = 0;
  // Counts whatever lies in the slot's folder; the total of 1 is the slot itself, since all three
  // saves went to slot 1.
  for (const auto& e : std::filesystem::directory_iterator(
           std::filesystem::path(path_to_host(loadsave_slot_path(1))).parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// A save that fails says why in words, and the old save stays: a full disk
// (a small file system mounted for the test where that is permitted, and a
// write failure injected everywhere), no permission, a missing folder.
TEST_F(SavedGames, AFailedSaveSaysWhyInWordsAndKeepsTheOldSave) {
  middle_of_season();
  ASSERT_EQ(loadsave_save_game("First", 1), nullptr);
  const std::vector<uint8_t> old_file = file_of(1);
  struct Cause {
    int error_number;
    const char* words;
  };
  const Cause causes[] = {{ENOSPC, "the disk is full"},
                          {EACCES, "the game has no permission to write there"},
                          {ENOENT, "the folder is missing"},
                          {EIO, "the file could not be written"}};
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.words);
    misc_test_set_write_fault(c.error_number);
    const char* error = loadsave_save_game("Second", 1);
    // Cleared before the first check, because a failing ASSERT would leave the test with the fault
    // still set for later ones.
    misc_test_set_write_fault(0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error),
              std::string("The game could not be saved: ") + c.words + ".\nThe old save is kept.");
    EXPECT_EQ(file_of(1), old_file);
  }
  // A real full disk: a 64 KiB file system over the saved games folder,
  // filled by a save that fits and a file that takes the rest.
  const std::string folder =
      std::filesystem::path(path_to_host(loadsave_slot_path(1))).parent_path().string();
  // The path must be absolute because it becomes the target of a symbolic link, and a relative
  // target would be looked up from the link's own folder. It lies beside the saved games folder,
  // since that folder is about to be removed.
  const std::string small =
      std::filesystem::absolute(std::filesystem::path(folder).parent_path() / "small").string();
  std::filesystem::create_directories(small);
  // Mounting usually needs root. The skip leaves the test here, but the injected causes above have
  // been checked by then.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here (" << std::strerror(errno)
                 << "): the full disk is covered by the injected failure only";
  // Built only once the mount has succeeded, and its destructor unmounts on any way out of the
  // test, a failed ASSERT included.
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{small};
  // The old save has to be copied before the disk is filled, or there would be no room for it.
  std::filesystem::copy_file(path_to_host(loadsave_slot_path(1)), small + "/save1.sav");
  {
    std::ofstream fill(small + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    // Flushing each block brings the error out at once instead of leaving data in the stream's
    // buffer. The loop ends because 64 KiB holds at most 16 blocks of 4096 bytes, less what the
    // save takes.
    while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
    }
  }
  std::filesystem::remove_all(folder);
  // The slot's path stays the same but now leads to the full file system, so the save runs through
  // its usual writer with no fault injected.
  std::filesystem::create_directory_symlink(small, folder);
  const char* error = loadsave_save_game("Second", 1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error),
            "The game could not be saved: the disk is full.\nThe old save is kept.");
  EXPECT_EQ(file_of(1), old_file);
  // Removes the link alone, not the files it leads to, and then puts an ordinary folder back in
  // its place.
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
}

TEST_F(SavedGames, DescriptionsOfTheSlotList) {
  middle_of_season();
  ASSERT_EQ(loadsave_save_game("Before the main", 3), nullptr);
  std::string d;
  ASSERT_TRUE(loadsave_read_description(3, &d));
  EXPECT_EQ(d, "Before the main");
  std::vector<uint8_t> bytes = file_of(3);
  // The description is still intact in the bytes, but with an unknown version number it must not
  // be shown.
  put_le32(bytes, 0, 16);
  put_file(3, bytes);
  ASSERT_TRUE(loadsave_read_description(3, &d));
  EXPECT_EQ(d, "<unknown>");
  // Two bytes are too few even for the version number.
  put_file(3, {1, 2});
  ASSERT_TRUE(loadsave_read_description(3, &d));
  EXPECT_EQ(d, "<unknown>");
}

TEST_F(SavedGames, VersionFourteenHasSponsorDataOfTheFirstClassOnly) {
  middle_of_season();
  // Class 1 gets a sponsor so that its absence after the load means something; with no sponsor
  // before, -1 would prove nothing.
  career.sponsor[1] = sponsor_find("Bolt Tyres");
  career.commitment[1] = 2;
  SavedGame g = loadsave_capture_game("old");
  std::vector<uint8_t> bytes = loadsave_encode_game(g);
  // Cut the blocks of classes 1 and 2 out of the file.
  size_t tail = 4;
  for (const std::string& h : g.highlights) tail += h.size() + 1;
  // A sponsor block is a 4-byte field, the name with its terminator and another 4-byte field. For
  // "Bolt Tyres" that makes 4 + 10 + 1 + 4 = 19 bytes.
  const size_t block1 = 4 + g.sponsors[1].name.size() + 1 + 4;
  const size_t block2 = 4 + g.sponsors[2].name.size() + 1 + 4;
  // Counted from the end: the highlights come last, with the blocks of classes 2 and 1 just before
  // them.
  const size_t end_of_class0 = bytes.size() - tail - block1 - block2;
  bytes.erase(bytes.begin() + std::ptrdiff_t(end_of_class0),
              bytes.begin() + std::ptrdiff_t(end_of_class0 + block1 + block2));
  put_le32(bytes, 0, 14);
  put_file(1, bytes);
  ASSERT_EQ(loadsave_load_game(1), nullptr);
  EXPECT_EQ(career.sponsor[0], sponsor_find("Acme Oil"));
  EXPECT_EQ(career.commitment[0], 4);
  // Classes the file does not hold must be emptied, not left as they were: the live career still
  // had a sponsor, a commitment of 2 and an appeal of 0.25 there.
  EXPECT_EQ(career.sponsor[1], -1);
  EXPECT_EQ(career.commitment[1], 0);
  EXPECT_FLOAT_EQ(career.appeal[2], 0.0f);
}

TEST_F(SavedGames, StoredSetUpsAreLimitedToTheirRanges) {
  middle_of_season();
  SavedGame g = loadsave_capture_game("limits");
  GarageCar& v = g.cars[0].values;
  // Finite values outside their range are brought back into it, while the NaN and the infinity in
  // the damaged files are refused. Equal shares of 0.1 come back as 0.25 each.
  for (WheelSetup& w : v.wheels) w.weight_share = 0.1f;
  v.final_drive = 7.0f;
  v.steering_lock = 80.0f;
  v.gear_ratio[0] = 9.0f;
  v.wheels[0].toe = -30.0f;
  // The second car tests the lower end of the final drive: 4.0 is raised to 4.6, while the first
  // car's 7.0 is lowered to 6.0.
  g.cars[1].values.final_drive = 4.0f;
  put_file(1, loadsave_encode_game(g));
  ASSERT_EQ(loadsave_load_game(1), nullptr);
  const GarageCar* a = garage_car(0);
  for (const WheelSetup& w : a->wheels) EXPECT_NEAR(w.weight_share, 0.25f, 1e-6f);
  EXPECT_FLOAT_EQ(a->final_drive, 6.0f);
  EXPECT_FLOAT_EQ(a->steering_lock, 50.0f);
  EXPECT_FLOAT_EQ(a->gear_ratio[0], 4.0f);
  EXPECT_FLOAT_EQ(a->wheels[0].toe, -10.0f);
  EXPECT_FLOAT_EQ(garage_car(1)->final_drive, 4.6f);
  EXPECT_FLOAT_EQ(a->engine_repair_limit, 1.0f);
}

}  // namespace
