// The display parameter file and the particle tables, read from a scratch
// game folder.
#include "presentation/params.h"

#include <string>

#include "catalogue/tracklist.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/catalogue_fixture.h"

namespace {

// Writes small data files into a scratch game folder, runs the loaders on them and compares the
// global display and particle arrays, or the fatal message, with what was written. Those globals
// outlive a test, so they are reset before and after each one. A particle test calls use_oval
// first, because partgrph_load finds its track through the "track data source" setting and the
// catalogue. It then reads the track's file before the shared one.
class ParamsTest : public CatalogueTest {
 protected:
  ParamsTest() { params_test_reset(); }
  ~ParamsTest() override {
    params_test_reset();
    tracklist_free();
  }
  // A record whose fields are numbered from `base`, with the given phase and
  // skid colour.
  static std::string record(int base, int phase, int r = 0, int g = 0, int b = 0) {
    // The order is the file format: six values, three colour parts, the phase, one more number,
    // eight named pairs, then five named curves of one value and ten points each.
    std::string s;
    for (int i = 0; i < 6; ++i) s += std::to_string(base + i) + " ";
    s += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    s += std::to_string(phase) + "\n7\n";
    for (int i = 0; i < 8; ++i)
      s += "pair" + std::to_string(i) + " 0.5 " + std::to_string(i) + "\n";
    for (int i = 0; i < 5; ++i) {
      s += "curve" + std::to_string(i) + " 2.0";
      for (int k = 0; k < 10; ++k) s += " " + std::to_string(k);
      s += "\n";
    }
    return s;
  }
  void use_oval() {
    add_track("oval", "Oval", true, true);
    tracklist_init();
    store_set_section(main_store, "");
    store_set_string(main_store, "track data source", "oval");
  }
};

// The second text puts line breaks and digits into its labels, a space before the colon and none
// after it, so only the colon can mark a value. Halves are exact in binary, so plain equality
// holds.
TEST_F(ParamsTest, DisplayValuesFollowTheColonsWhateverTheLabels) {
  std::string one_per_line, run_together;
  for (int i = 0; i < kDisplayParams; ++i) {
    one_per_line += "value " + std::to_string(i) + ": " + std::to_string(i * 0.5) + "\n";
    run_together +=
        "a label\nwith spaces " + std::to_string(i) + " :" + std::to_string(i * 0.5) + " ";
  }
  for (const std::string& text : {one_per_line, run_together}) {
    write("graphs/display.txt", text);
    // A wrong size beforehand proves that the load itself sets 640 x 480.
    display_size = {1, 1};
    params_load_display();
    EXPECT_EQ(display_size.width, 640.0f);
    EXPECT_EQ(display_size.height, 480.0f);
    for (int i = 0; i < kDisplayParams; ++i) EXPECT_EQ(display_params[i], i * 0.5f) << i;
  }
}

TEST_F(ParamsTest, AShortDisplayFileLeavesTheLastValueAndGoesOn) {
  std::string text;
  for (int i = 0; i < kDisplayParams - 1; ++i) text += "v: 3\n";
  // The file is one value short; 42 is in neither the file nor the defaults the test relies on, so
  // it shows the entry was left alone.
  display_params[kDisplayParams - 1] = 42.0f;
  write("graphs/display.txt", text);
  params_load_display();
  EXPECT_EQ(display_params[0], 3.0f);
  EXPECT_EQ(display_params[kDisplayParams - 1], 42.0f);
}

TEST_F(ParamsTest, MissingFilesAreFatal) {
  EXPECT_FATAL(params_load_display(), "Couldn't open data file data\\graphs\\display.txt");
  use_oval();
  EXPECT_FATAL(partgrph_load(),
               "Couldn't open particle data file data\\tracks\\oval\\graphst\\partgraph.txt");
  // With the track's file readable, the load gets as far as the shared file and stops there.
  write("tracks/oval/graphst/partgraph.txt", record(0, 0));
  EXPECT_FATAL(partgrph_load(), "Couldn't open global particle data file data\\misc\\globpart.txt");
}

TEST_F(ParamsTest, TheTrackMustBeInTheCatalogue) {
  use_oval();
  store_set_string(main_store, "track data source", "..\\..\\elsewhere");
  EXPECT_FATAL(partgrph_load(), "Track '..\\..\\elsewhere' does not exist");
}

TEST_F(ParamsTest, TablesReadRecordAfterRecordWithThePhaseKeptModuloFour) {
  use_oval();
  std::string track;
  for (int i = 0; i < kTrackParticleRecords; ++i)
    track += i == 3 ? record(30, 6, 128, 96, 64) : record(i * 10, i == 5 ? -5 : i);
  std::string global;
  for (int i = 0; i < kGlobalParticleRecords; ++i) global += record(100 + i, 9);
  write("tracks/oval/graphst/partgraph.txt", track);
  write("misc/globpart.txt", global);
  partgrph_load();
  EXPECT_EQ(track_particles[3].phase, 2);
  // The remainder keeps the sign of the phase: -5 % 4 is -1, while 6 % 4 is 2 and 9 % 4 is 1.
  EXPECT_EQ(track_particles[5].phase, -1);
  EXPECT_EQ(track_particles[15].values[5], 155);
  EXPECT_STREQ(track_particles[15].curves[4].name, "curve4");
  EXPECT_EQ(track_particles[15].curves[4].points[9], 9.0f);
  EXPECT_EQ(global_particles[7].values[0], 107);
  EXPECT_EQ(global_particles[7].phase, 1);
  int r = 0, g = 0, b = 0;
  // The skid colour comes from track record 3, the one record here whose colour is not black.
  partgrph_skid_colour(&r, &g, &b);
  EXPECT_EQ(r, 128);
  EXPECT_EQ(g, 96);
  EXPECT_EQ(b, 64);
}

TEST_F(ParamsTest, ANameLongerThanElevenCharactersIsADataError) {
  use_oval();
  std::string bad = record(0, 0);
  // The message quotes the first eleven characters of the name, "averyverylo".
  bad.replace(bad.find("pair3"), 5, "averyverylongname");
  write("tracks/oval/graphst/partgraph.txt", bad);
  EXPECT_FATAL(partgrph_load(),
               "Name 'averyverylo...' too long in particle data file "
               "data\\tracks\\oval\\graphst\\partgraph.txt");
}

TEST_F(ParamsTest, RequiredValuesStopAtTheEndOfTheFile) {
  write("graphs/surfsnd.txt", "a: 1.5 b: 2.5");
  FILE* f = std::fopen((dir.path() + "/data/graphs/surfsnd.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  float v = 0;
  params_read_required_value(f, &v);
  EXPECT_EQ(v, 1.5f);
  params_read_required_value(f, &v);
  EXPECT_EQ(v, 2.5f);
  EXPECT_FATAL(params_read_required_value(f, &v), "Params file ran dry.");
  // At the end of the file the plain read returns 0 and leaves v at 2.5, where the required read
  // is fatal.
  EXPECT_EQ(params_read_value(f, &v), 0);
  EXPECT_EQ(v, 2.5f);
  std::fclose(f);
}

}  // namespace
