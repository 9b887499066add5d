/*
 * Gives career tests a small game of their own. Helper calls describe car models, skins and shop
 * cars; build() then writes the skins to disk and starts the lists and the shop. Skin data waits
 * in memory until then, so it must be complete before build() is called. load_pages() separately
 * brings up compiled menu pages with a store behind them, which shell_int and shell_text read. The
 * modules involved keep state between tests, so the constructor and the destructor both reset it.
 */
#include "tests/GameStructure/career_fixture.h"

#include <filesystem>

#include "GameStructure/sif.h"
#include "GameStructure/sif_quickrace.h"
#include "GameStructure/sif_quickrace_track.h"
#include "GameStructure/sif_shell_groups.h"
#include "GameStructure/sif_yard.h"
#include "QS2/engine.h"
#include "career/career_hooks.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/carlist.h"
#include "catalogue/skinlist.h"
#include "catalogue/tracklist.h"
#include "shell/menu_source.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// The keys of a default shop car, held as raw text ready for skin.str. add_shop_car copies them
// before changing any, so the shared map stays as built.
const std::map<std::string, std::string>& factory_keys() {
  static const std::map<std::string, std::string> keys = {
      {"cost", "12000"},
      {"front left toe", "0.5"},
      {"front right toe", "-0.5"},
      {"rear left toe", "0.0"},
      {"rear right toe", "0.0"},
      {"front left offset", "1.0"},
      {"front right offset", "1.0"},
      {"rear left offset", "0.0"},
      {"rear right offset", "2.0"},
      {"compound available", "{0,1,1,0,0}"},
      {"front left condition", "{1.0,1.0,1.0,1.0,1.0}"},
      {"front right condition", "{1.0,1.0,1.0,1.0,1.0}"},
      {"rear left condition", "{1.0,1.0,1.0,1.0,1.0}"},
      {"rear right condition", "{1.0,1.0,1.0,1.0,1.0}"},
      {"spring strengths", "{120.0,120.0,130.0,130.0}"},
      {"bump dampenings", "{0.5,0.5,0.4,0.4}"},
      {"rebound dampenings", "{0.6,0.6,0.5,0.5}"},
      {"tire pressures", "{12.0,12.5,9.0,9.5}"},
  };
  return keys;
}

}  // namespace

namespace {

// A module that gains lasting state needs its reset added here, or one test's values reach the
// next.
void reset_career() {
  shop_free();
  garage_test_reset();
  sif_test_reset();
  sif_yard_test_reset();
  sif_quickrace_test_reset();
  sif_quickrace_track_test_reset();
  sif_shell_groups_test_reset();
  career_set_neighbours(CareerNeighbours{});
}

// Pages with every button and control the quick-race commands name.
const char kPages[] =
    "version 16\n"
    "title \"Career tests\"\n"
    "folders \"shell\\textures\\\" \"shell\\sounds\\\" \"shell\\fonts\\\" \"shell\\\"\n"
    "page QuickRaceCar\n"
    "  control image bmpNextSkin rect 0 0 0.1 0.1 texture=x.tex uv=0,0,1,1 depth=1\n"
    "  control image bmpPrevSkin rect 0 0 0.1 0.1 texture=x.tex uv=0,0,1,1 depth=1\n"
    "  control image grCarClass rect 0 0 0.1 0.1 texture=x.tex uv=0,0,1,1 depth=1\n"
    "  button plain pbNextSkin controls=bmpNextSkin hotkey=N\n  end\n"
    "  button plain pbPrevSkin controls=bmpPrevSkin hotkey=P\n  end\n"
    "  button plain pbQuickRace hotkey=Q\n  end\n"
    "  button plain pbTuneQuick hotkey=T\n  end\n"
    "  button plain pbBackQuick hotkey=B\n  end\n"
    "  button plain pbTuneMulti hotkey=U\n  end\n"
    "  button plain pbDoneMulti hotkey=D\n  end\n"
    "end\n"
    "page QuickRaceTrack\n"
    "  control image txtTrackName rect 0 0 0.1 0.1 texture=x.tex uv=0,0,1,1 depth=1\n"
    "  button plain pbContinue hotkey=C\n  end\n"
    "end\n"
    "page QuickRaceResults\n"
    "  button plain pbWinningAnimation hotkey=W\n  end\n"
    "end\n"
    "page PracticeTrack\n"
    "end\n"
    "page PracticeMenu\n"
    "end\n";

}  // namespace

CareerTest::CareerTest() {
  reset_career();
  career_set_neighbours(CareerNeighbours{});
  write("global_cars/params.str",
        "steeringfarangleradians = 0.5\r\nrev ratio = {3.0,2.0,1.5,1.2,5.0}\r\n");
}

CareerTest::~CareerTest() {
  reset_career();
  // Only load_pages() sets shell_store in this code, so tests without pages skip this. The shell
  // was handed the store, so it and the engine are reset before the store is freed.
  if (shell_store) {
    qsshell_test_reset();
    QS2_ResetEngineState();
    store_free(shell_store);
  }
}

void CareerTest::load_pages() {
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed ASSERT leaves load_pages() only, not the calling test, which would go on without a
  // store.
  ASSERT_TRUE(menu_source_compile(kPages, &bytes, &error)) << error;
  write("menu.ex", std::string(bytes.begin(), bytes.end()));
  qsshell_test_reset();
  QS2_ResetEngineState();
  QS2_AllocNameTables();
  shell_store = store_create();
  qsshell_set_store(shell_store);
  qsshell_load_menu_file("data/menu.ex");
  qsshell_replace_page(-1, 0);
  sif_export_dummy_meshes();
  sif_prepare_shell_groups(shell_store);
}

// The push and the pop must pair, or later reads would start in the wrong section.
int CareerTest::shell_int(const char* section, const char* key, int def) {
  store_push_section(shell_store, section);
  const int v = store_get_int(shell_store, key, def);
  store_pop_section(shell_store);
  return v;
}

std::string CareerTest::shell_text(const char* section, const char* key) {
  store_push_section(shell_store, section);
  const char* v = store_get_string(shell_store, key, nullptr);
  // Copied before the pop, so the result does not depend on how long the store keeps v. A null
  // result becomes "(none)", which a test can tell from an empty string.
  const std::string text = v ? v : "(none)";
  store_pop_section(shell_store);
  return text;
}

void CareerTest::add_shop_model(const std::string& folder, const std::string& class_name,
                                const std::string& english, const std::string& params,
                                const std::string& upgrades) {
  const std::string standard =
      // Levels 1 and 2 of each part; the engine capacities from level 0.
      "tire width factors = {1.1,1.2}\r\n"
      "engine factors = {1.05,1.1}\r\n"
      "engine damage resistances = {1.2,1.4}\r\n"
      "engine capacities = {358,372,390}\r\n"
      "exhaust factors = {1.03,1.06}\r\n"
      "carburetor factors = {1.04,1.08}\r\n"
      "gearbox factors = {1.02,1.04}\r\n"
      "gearbox tunables = {1,2}\r\n"
      "cylinder heads 0 factors = {1.06,1.1}\r\n"
      "cylinder heads 1 factors = {1.07,1.12}\r\n"
      "cylinder heads 2 factors = {1.08,1.14}\r\n"
      "weight reduction 0 factors = {1.05,1.1}\r\n"
      "weight reduction 1 factors = {1.05,1.1}\r\n"
      "weight reduction 2 factors = {1.05,1.1}\r\n"
      "brake factors = {1.1,1.2}\r\n";
  // A non-empty upgrades text replaces the whole standard set rather than adding to it, so it must
  // give each factor the test needs. It lands under [upgrades] because that header ends the fixed
  // text.
  add_car(
      folder, class_name, english,
      "qs2 filename = body.qs2\r\nchassis damage resistance = 1.5\r\n\r\n[ui parameters]\r\n\r\n"
      "max horse power = 500\r\ntop speed = 140\r\nzero to sixty = 4.5\r\n\r\n[upgrades]\r\n\r\n" +
          (upgrades.empty() ? standard : upgrades));
  write("cars/" + folder + "/data/default/params.str", "wheel radii = {1.6,1.8}\r\n" + params);
}

void CareerTest::add_skin_for(const std::string& skin, const std::string& car,
                              const std::string& english) {
  // skin_order keeps the order of first adding, which build() follows. Adding a skin again changes
  // its car and english name but not its place.
  if (!skins.count(skin)) skin_order.push_back(skin);
  skins[skin].car = car;
  skins[skin].english = english;
}

void CareerTest::add_shop_car(const std::string& skin, int number, const std::string& avail,
                              const std::map<std::string, std::string>& keys) {
  // Call add_skin_for first: this lookup creates an unknown skin without listing it in skin_order,
  // and build() writes only listed skins.
  SkinData& s = skins[skin];
  // Number 2 on a skin without cars makes three; 0 and 1 stay empty sections until filled, though
  // num cars counts them.
  if (int(s.cars.size()) <= number) s.cars.resize(size_t(number + 1));
  std::map<std::string, std::string> section = factory_keys();
  section["avail"] = "\"" + avail + "\"";
  // Applied after the defaults and avail, so keys can override either. An empty value removes the
  // key, which gives a section that lacks it.
  for (const auto& [k, v] : keys) {
    if (v.empty())
      section.erase(k);
    else
      section[k] = v;
  }
  s.cars[size_t(number)] = section;
}

void CareerTest::build() {
  for (const std::string& name : skin_order) {
    const SkinData& s = skins[name];
    std::string text =
        "car = " + s.car + "\r\n\r\n[display names]\r\n\r\nenglish = " + s.english + "\r\n";
    text += "\r\n[shop]\r\n\r\nnum cars = " + std::to_string(s.cars.size()) + "\r\n";
    for (size_t n = 0; n < s.cars.size(); ++n) {
      text += "\r\n[shop car " + std::to_string(n) + "]\r\n\r\n";
      for (const auto& [k, v] : s.cars[n]) text += k + " = " + v + "\r\n";
    }
    write("skins/" + name + "/skin.str", text);
  }
  // The lists and the shop start only after the skin files are written, and the shop comes last.
  // Tracks are optional: without a data/tracks folder the track list is left alone.
  if (std::filesystem::exists(dir.file("data/tracks"))) tracklist_init();
  carlist_init();
  skinlist_init();
  shop_init();
}
