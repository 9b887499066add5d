// A named set-up saved from one car and loaded on another, through the whole
// program in this process on the data the demo builder writes, headless
// and on a fake clock. A career begins; the starting car's final drive is
// raised; on the save page the player clicks the first free row with the
// pointer, types a name and presses Return, and answers the question; the
// file is in the set-up folder. The yard sells a second car, whose tuning
// pages load the set-up by a click on its row: it gets the first car's
// final drive. The garage, yard and sale pages show the car, the garage's
// with the paint its page composed (the player's number and sponsor), the
// wheels sized as the shop's tyres. Pages are worked with their hotkeys
// through the event queue.
//
// With RVA2_TEST_FRAMES naming a folder, each page is written there as a
// PPM file when it first comes up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "GameStructure/sif_yard.h"
#include "QS2DriverDirect3D8/d3d8_interface.h"
#include "career/garage.h"
#include "career/shop.h"
#include "catalogue/skinlist.h"
#include "platform/input.h"
#include "platform/window.h"
#include "presentation/skin.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "store/store.h"
#include "tests/rva2/road_program.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr double kMenuStep = 0.02;
constexpr int kMaxPasses = 8000;
constexpr int kWindowWidth = 320, kWindowHeight = 240;
constexpr int kUsedCarCost = 6000;
constexpr const char* kName = "Road test";
constexpr uint32_t kKeyReturn = 0x1C;

enum class Do { Key, Press, Click, Type, UsedCar };

struct Step {
  const char* page;
  Do what;
  const char* arg;
  const char* next;
  bool box = false;
};

const std::vector<Step>& steps() {
  static const std::vector<Step> kSteps = {
      {"MainMenu", Do::Key, "c", "SeasonMenu"},
      {"SeasonMenu", Do::Key, "g", "CarOptionsMenu"},
      {"CarOptionsMenu", Do::Key, "t", "TuneMenu"},
      {"TuneMenu", Do::Key, "g", "TunePerformance"},
      {"TunePerformance", Do::Press, "pbFinalDriveUp", "TunePerformance"},
      {"TunePerformance", Do::Key, "d", "TuneMenu"},
      {"TuneMenu", Do::Key, "s", "SaveSetup"},
      // Row 1 is the folder's "..": row 2 is the first free one.
      {"SaveSetup", Do::Click, "strSetup2", "SaveSetup"},
      {"SaveSetup", Do::Type, kName, "SaveSetup", true},
      {"SaveSetup", Do::Key, "b", "TuneMenu"},
      {"TuneMenu", Do::Key, "b", "CarOptionsMenu"},
      {"CarOptionsMenu", Do::Key, "y", "CarYard"},
      {"CarYard", Do::UsedCar, nullptr, "CarYard"},
      {"CarYard", Do::Key, "u", "CarYard", true},
      {"CarYard", Do::Key, "b", "CarOptionsMenu"},
      {"CarOptionsMenu", Do::Key, "e", "Repair"},
      {"Repair", Do::Key, "b", "CarOptionsMenu"},
      {"CarOptionsMenu", Do::Key, "s", "SellCar"},
      {"SellCar", Do::Key, "b", "CarOptionsMenu"},
      {"CarOptionsMenu", Do::Key, "t", "TuneMenu"},
      {"TuneMenu", Do::Key, "l", "LoadSetup"},
      {"LoadSetup", Do::Click, "strSetup2", "TuneMenu", true},
      {"TuneMenu", Do::Key, "b", "CarOptionsMenu"},
      {"CarOptionsMenu", Do::Key, "b", "SeasonMenu"},
      {"SeasonMenu", Do::Key, "b", "MainMenu"},
      {"MainMenu", Do::Key, "x", "MainMenu", true},
  };
  return kSteps;
}

void fail(const std::string& why);

struct Road {
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};
  int phase = 0;  // within a click or a typed name
  int box_passes = 0;
  std::vector<std::string> pages;
  // What the road saw.
  bool button_down = false;
  bool row_took_keyboard = false;  // the clicked row's edit box has the keys
  int saved_on_car = -1, loaded_on_car = -1;
  float saved_final_drive = 0, fresh_final_drive = 0, loaded_final_drive = 0;
  bool file_saved = false;
  std::string listed_row;  // the load page's row 2
  // The car views: pages whose view shows a loaded car model, the car
  // paints composed while the garage page first came up (its command's
  // with the number and sponsor, and none after), and the yard car's front
  // left and rear right wheels' scales along the axle, seen and expected.
  std::vector<std::string> car_views;
  int paints_on_garage_entry = -1;
  float wheel_scale[2] = {0, 0}, expected_scale[2] = {0, 0};
  std::string failure;
};
Road road;
int g_paints = 0;  // car paints composed ("car0.tex" made)

void counting_add_texture(const char* name, void* pixels, uint32_t size, bool alpha, bool halve) {
  if (std::string(name) == "car0.tex") ++g_paints;
  D3D8_AddMemoryTexture(name, pixels, size, alpha, halve);
}

void fail(const std::string& why) {
  if (road.failure.empty()) road.failure = why;
  plat::msg_post_quit(99);
}

std::string shell_string(const char* section, const char* k);

// A key of a group's current section.
std::string shell_string_of_group(const char* group, const char* k) {
  return shell_string(group_current_section(qsshell_store(), group), k);
}

std::string shell_string(const char* section, const char* k) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  const char* v = store_get_string(s, k, "");
  std::string out = v ? v : "";
  store_pop_section(s);
  return out;
}

// The car view of the page: what it shows, and for the yard its wheels.
void look_at_car_view(const std::string& page) {
  const int p = qsshell_current_page();
  if (!qsshell_page_has_control(page.c_str(), "meshCar")) return;
  const int mesh = qsshell_mesh_view_mesh(qsshell_find_control(p, "meshCar"));
  if (qsshell_mesh_loaded(mesh)) road.car_views.push_back(page);
  if (page != "CarYard" || !qsshell_mesh_loaded(mesh)) return;
  const std::string make = shell_string_of_group("caryard cars", "car make");
  const int entry =
      shop_find_car((std::string(skinlist_find_skin_for_car(make.c_str())) + "\\0").c_str());
  if (entry < 0) return;
  float front = 0, rear = 0;
  shop_car_wheel_circumferences(entry, &front, &rear);
  const float width = shop_car_tire_width_factor(entry);
  road.expected_scale[0] = 84.0f * 1.05f / front * width;
  road.expected_scale[1] = 105.0f * 1.05f / rear * width;
  Matrix4 m;
  if (qsshell_mesh_wheel(mesh, 0, &m)) road.wheel_scale[0] = m.m[0][0];
  if (qsshell_mesh_wheel(mesh, 3, &m)) road.wheel_scale[1] = m.m[0][0];
}

// True when the step is done (the page may then change).
bool act(const Step& s) {
  GarageCar* car = garage_current_car();
  switch (s.what) {
    case Do::Key: road.walk.type(s.arg); return true;
    case Do::Press: road.walk.press(s.arg); return true;
    case Do::Click:
      // The pointer over the row, then the left button down; it comes up
      // in the next pass (the press may have brought a box or a page).
      if (road.phase == 0) {
        const ShellControlView c =
            qsshell_control(qsshell_find_control(qsshell_current_page(), s.arg));
        qsshell_set_pointer((c.pixel.left + c.pixel.right) / 2, (c.pixel.top + c.pixel.bottom) / 2,
                            true);
        return false;
      }
      if (!plat::input_inject_mouse_button(0, true)) fail("the queue refused a button");
      road.button_down = true;
      return true;
    case Do::Type:
      if (road.phase == 0) {
        road.row_took_keyboard =
            qsshell_input_owner() == qsshell_find_button(qsshell_current_page(), "ebSaveSetup2");
        if (car) {
          road.saved_on_car = garage_current_index();
          road.saved_final_drive = car->final_drive;
        }
        road.walk.type(s.arg);
        return false;
      }
      road.walk.key(kKeyReturn);
      return true;
    case Do::UsedCar:
      for (size_t i = 0; i < sif_current_yard()->size(); ++i) {
        const int entry = sif_yard_entry();
        if (entry >= 0 && shop_car_cost(entry) == kUsedCarCost) return true;
        road.walk.press("pbNextYardCar");
      }
      fail("the yard has no car for $6,000");
      return true;
  }
  return true;
}

// Notes taken when the step's next page has come.
void after(const Step& s) {
  GarageCar* car = garage_current_car();
  const std::string page = s.page;
  if (page == "SaveSetup" && s.what == Do::Type) {
    road.file_saved = std::filesystem::exists(std::string("data/setups/") + kName + ".str");
  } else if (page == "CarOptionsMenu" && std::string(s.arg) == "t" && car &&
             garage_current_index() != road.saved_on_car) {
    road.fresh_final_drive = car->final_drive;
  } else if (page == "TuneMenu" && std::string(s.arg) == "l") {
    road.listed_row = shell_string("saved setups", "save setup 2");
  } else if (page == "LoadSetup" && car) {
    road.loaded_on_car = garage_current_index();
    road.loaded_final_drive = car->final_drive;
  }
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  const std::string page = qsshell_current_page_name();
  if (road.button_down) {
    road.button_down = false;
    if (!plat::input_inject_mouse_button(0, false)) fail("the queue refused a button");
    return;
  }
  if (qsshell_message_box_up()) {
    const bool asked = road.walk.step > 0 && steps()[road.walk.step - 1].box;
    if (!asked) return fail("a box came up on " + page);
    if (road.box_passes++ < 2) return;
    save_screen(("setup_box_" + std::to_string(road.walk.step)).c_str());
    road.box_passes = 0;
    road.walk.type(menu_walk_box_key("ok text").c_str());  // the OK caption's key
    return;
  }
  if (road.walk.step >= steps().size()) return;
  const Step& s = steps()[road.walk.step];
  const bool came = !road.walk.waiting_for.empty();
  if (!road.walk.arrived(page)) return;
  if (came) after(steps()[road.walk.step - 1]);
  if (page != s.page) return fail("the road expected " + std::string(s.page) + ", not " + page);
  if (!road.walk.drawn(2)) return;
  if (std::find(road.pages.begin(), road.pages.end(), page) == road.pages.end()) {
    road.pages.push_back(page);
    save_screen(("setup_" + page).c_str());
    look_at_car_view(page);
    if (page == "CarOptionsMenu") road.paints_on_garage_entry = g_paints;
  }
  if (page == "SeasonMenu" && road.walk.step == 1) g_paints = 0;
  if (!act(s)) {
    ++road.phase;
    return;
  }
  road.phase = 0;
  road.walk.done(s.next);
}

void director() {
  if (++road.passes > kMaxPasses)
    return fail(std::string("the road did not end, on ") + qsshell_current_page_name());
  if (road.passes == 1) {
    road_first_pass(road.time, kWindowWidth, kWindowHeight);
    static const SkinNeighbours kCounting{.add_memory_texture = counting_add_texture,
                                          .load_car_sounds = nullptr,
                                          .replay_set_car_skin = nullptr,
                                          .replay_set_car_number = nullptr,
                                          .replay_set_car_sponsor = nullptr,
                                          .replay_playing = nullptr};
    skin_set_neighbours(&kCounting);
  }
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

TEST(SetupRoad, ANameTypedIntoAClickedRowIsSavedAndLoadsOnAnotherCar) {
  RoadProgram program;
  ASSERT_TRUE(program.built()) << program.builder_errors();
  FakeTime time;
  road = Road();
  road.time = &time;
  const int code = program.run(director);
  ASSERT_EQ(road.failure, "") << "at step " << road.walk.step;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(road.walk.step, steps().size());
  EXPECT_TRUE(road.row_took_keyboard);
  EXPECT_TRUE(road.file_saved);
  EXPECT_EQ(road.listed_row, kName);
  EXPECT_NE(road.loaded_on_car, road.saved_on_car);
  EXPECT_NE(road.fresh_final_drive, road.saved_final_drive);
  EXPECT_FLOAT_EQ(road.loaded_final_drive, road.saved_final_drive);
  // The car on show on the yard, garage and sale pages; the garage page's
  // paint (number and sponsor) is not painted over by its view.
  EXPECT_EQ(road.car_views, (std::vector<std::string>{"CarOptionsMenu", "CarYard", "SellCar"}));
  EXPECT_EQ(road.paints_on_garage_entry, 1);
  // The yard car's wheels take the shop's tyre sizes and width.
  EXPECT_GT(road.expected_scale[0], 0.0f);
  EXPECT_FLOAT_EQ(road.wheel_scale[0], road.expected_scale[0]);
  EXPECT_FLOAT_EQ(road.wheel_scale[1], road.expected_scale[1]);
}

}  // namespace
