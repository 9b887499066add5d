// The tuning pages' road through the whole program in this process, on the
// data the demo builder writes, headless and on a fake clock: a career
// begins with its starting car, the garage's tuning pages open one after
// the other, and on each the chassis model of the car's class turns left
// of the panel while a slider or step button of the page lights the part
// it works on (wheels: the front left wheel and its tread; shocks: the
// front left suspension; chassis: the frame; gears: the gearbox). The
// menus are worked with their hotkeys through the event queue; sliders and
// buttons without a letter of their own run their scripts, as a drag or a
// press runs them. The pointer drags the front left toe and travel sliders
// through the mouse's events, and the pages' Done puts the new values into
// the garage car; the chassis page shows the car's two sides.
//
// With RVA2_TEST_FRAMES naming a folder, each tuning page is written there
// as a PPM file, plain and with its part lit, and after each drag.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GameStructure/sif_shell_groups.h"
#include "GameStructure/tunecar.h"
#include "career/garage.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_internal.h"
#include "rva2/program_loop.h"
#include "shell/menu_file.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "tests/rva2/shell_pages.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/menu_walk.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr double kMenuStep = 0.02;  // game seconds a pass
constexpr int kMaxPasses = 3000;    // a road that never ends fails
constexpr int kWidth = 640, kHeight = 480;

// On `page`: type `key`, or run the script of `button` and check the part
// it lights, or drag the knob of slider `drag` by `dx` pixels; then wait
// for `next`.
struct Step {
  const char* page;
  const char* key;
  const char* button;
  int lit;  // the part lit afterwards (button steps)
  const char* next;
  const char* drag = nullptr;
  int dx = 0;
};

const std::vector<Step>& steps() {
  static const std::vector<Step> kSteps = {
      {"MainMenu", "c", nullptr, -1, "SeasonMenu"},
      {"SeasonMenu", "g", nullptr, -1, "CarOptionsMenu"},
      {"CarOptionsMenu", "t", nullptr, -1, "TuneMenu"},
      {"TuneMenu", "w", nullptr, -1, "TuneWheels"},
      {"TuneWheels", nullptr, "sbSizeFL", 4, "TuneWheels"},
      {"TuneWheels", nullptr, nullptr, -1, "TuneWheels", "sldToeFL", -30},
      {"TuneWheels", "d", nullptr, -1, "TuneMenu"},
      {"TuneMenu", "u", nullptr, -1, "TuneSuspension"},
      {"TuneSuspension", nullptr, "sbCompressionFL", 0, "TuneSuspension"},
      {"TuneSuspension", nullptr, nullptr, -1, "TuneSuspension", "sldTravelFL", -40},
      {"TuneSuspension", "d", nullptr, -1, "TuneMenu"},
      {"TuneMenu", "c", nullptr, -1, "TuneChassis"},
      {"TuneChassis", nullptr, "sbWeightFL", 8, "TuneChassis"},
      {"TuneChassis", "d", nullptr, -1, "TuneMenu"},
      {"TuneMenu", "g", nullptr, -1, "TunePerformance"},
      {"TunePerformance", nullptr, "pbFirstGearDown", 9, "TunePerformance"},
      {"TunePerformance", "d", nullptr, -1, "TuneMenu"},
      {"TuneMenu", "b", nullptr, -1, "CarOptionsMenu"},
  };
  return kSteps;
}

void fail(const std::string& why);

struct Road {
  FakeTime* time = nullptr;
  int passes = 0;
  MenuWalk walk{fail};
  std::vector<std::string> failures;
  // Per tuning page: the view's model loaded, and the count of yellow
  // pixels in the view before and after its part lit up.
  std::vector<std::string> views_loaded;
  std::vector<int> yellow_plain, yellow_lit;
  std::vector<int> lit_parts;
  int unlit_after_done = 0;
  // The drag under way (its phase, 0 none) and each drag's value in the
  // page's store; the garage car's front left toe and travel on each visit
  // of the tuning menu.
  int drag_phase = 0;
  std::vector<float> dragged;
  std::vector<float> menu_toe, menu_travel;
  // The chassis page's side pictures: their deep blue and tube pixels, and
  // the engine's orange in each half (the left side has the nose left).
  struct Side {
    int blue = 0, tubes = 0, area = 0, orange_left = 0, orange_right = 0;
  };
  std::vector<Side> sides;
};
Road road;

void fail(const std::string& why) {
  road.failures.push_back(why);
  plat::msg_post_quit(99);
}

// The pixels of the chassis view that glow the highlight's yellow.
int yellow_pixels(const char* name) {
  int width = 0;
  const std::vector<char> rgb = save_screen(name, &width);
  if (rgb.empty() || width <= 0) return -1;
  const int height = int(rgb.size() / 3) / width;
  int n = 0;
  for (int y = int(0.30 * height); y < int(0.66 * height); ++y)
    for (int x = int(0.01 * width); x < int(0.26 * width); ++x) {
      const Rgb c = probe(rgb, width, x, y);
      // The highlight's yellow: green close to red, little blue (the
      // sunset behind the view has green at two thirds of red).
      if (c.r >= 60 && c.g * 10 >= c.r * 8 && c.b * 10 <= c.r * 6) ++n;
    }
  return n;
}

void look_at_view(const std::string& page) {
  const int p = qsshell_current_page();
  const int control = qsshell_find_control(p, "meshChassis");
  const int mesh = qsshell_mesh_view_mesh(control);
  if (qsshell_mesh_loaded(mesh)) road.views_loaded.push_back(page);
}

// The chassis page's two side pictures as drawn.
void look_at_sides() {
  int width = 0;
  const std::vector<char> rgb = save_screen("tuning_TuneChassis_sides", &width);
  if (rgb.empty() || width <= 0) return fail("no frame of the chassis page");
  const int p = qsshell_current_page();
  for (const char* name : {"gbChassisLeft", "gbChassisRight"}) {
    const PixelRect r = qsshell_control(qsshell_find_control(p, name)).pixel;
    Road::Side side;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const Rgb c = probe(rgb, width, x, y);
        ++side.area;
        if (c.b > c.r + 25 && c.b < 130) ++side.blue;
        if (c.r > 170 && c.g > 180 && c.b > 210) ++side.tubes;
        if (c.r > 180 && c.g > 70 && c.g < 150 && c.b < 70)
          ++(2 * x < r.left + r.right ? side.orange_left : side.orange_right);
      }
    road.sides.push_back(side);
  }
}

// A drag of a slider's knob with the mouse: the pointer on the knob, the
// left button down, a sideways motion, the button up, one pass each; then
// the page's value. True when the drag is over.
bool drag(const Step& s) {
  switch (road.drag_phase++) {
    case 0: {
      const int knob = qsshell_find_control(qsshell_current_page(), s.drag) + 1;
      const ShellControlView k = qsshell_control(knob);
      if (k.type != kControlSliderKnob) fail(std::string("no knob after ") + s.drag);
      qsshell_set_pointer((k.pixel.left + k.pixel.right) / 2, (k.pixel.top + k.pixel.bottom) / 2,
                          true);
      return false;
    }
    case 1:
      if (!plat::input_inject_mouse_button(0, true)) fail("the queue refused a button");
      return false;
    case 2:
      if (!plat::input_inject_mouse_motion(s.dx)) fail("the queue refused a motion");
      return false;
    case 3:
      if (!plat::input_inject_mouse_button(0, false)) fail("the queue refused a button");
      return false;
    default: {
      const int knob = qsshell_find_control(qsshell_current_page(), s.drag) + 1;
      road.dragged.push_back(qsshell_control(knob).value);
      save_screen((std::string("tuning_") + s.page + "_dragged").c_str());
      road.drag_phase = 0;
      return true;
    }
  }
}

void in_menus() {
  road.time->advance_seconds(kMenuStep);
  const std::string page = qsshell_current_page_name();
  if (qsshell_message_box_up()) return fail("a box came up on " + page);
  if (road.walk.step >= steps().size()) return plat::msg_post_quit(0);
  const Step& s = steps()[road.walk.step];
  if (!road.walk.arrived(page)) return;
  if (page != s.page) return fail("the road expected " + std::string(s.page) + ", not " + page);
  if (road.drag_phase > 0) {
    if (!drag(s)) return;
    road.walk.done(s.next);
    return;
  }
  if (!road.walk.drawn(3)) return;  // each page drawn first (and the lit part)
  if (road.walk.step > 0 && steps()[road.walk.step - 1].button) {
    // The part lit by the last step, drawn.
    road.yellow_lit.push_back(yellow_pixels(("tuning_" + page + "_lit").c_str()));
  }
  if (s.drag) {
    drag(s);
    return;
  }
  if (page == "TuneMenu") {
    const GarageCar* car = garage_current_car();
    if (!car) return fail("no garage car");
    road.menu_toe.push_back(car->wheels[0].toe);
    road.menu_travel.push_back(car->wheels[0].travel);
  }
  if (s.button) {
    look_at_view(page);
    if (page == "TuneChassis") look_at_sides();
    road.yellow_plain.push_back(yellow_pixels(("tuning_" + page).c_str()));
    road.walk.press(s.button);
    road.lit_parts.push_back(tunecar_highlighted_part());
    if (tunecar_highlighted_part() != s.lit)
      fail(std::string(s.button) + " lit part " + std::to_string(tunecar_highlighted_part()));
  } else {
    if (page == "TuneMenu" && road.walk.step > 4 && tunecar_highlighted_part() == -1)
      ++road.unlit_after_done;
    if (!plat::input_inject_text(s.key)) return fail(std::string("the queue refused ") + s.key);
  }
  road.walk.done(s.next);
}

void director() {
  if (++road.passes > kMaxPasses) return fail("the road did not end");
  if (road.passes == 1) {
    menu_walk_fake_waits(road.time);
    if (SDL_Window* w = plat::window_sdl(game_window)) SDL_SetWindowSize(w, kWidth, kHeight);
  }
  if (qsshell_is_active()) return in_menus();
  road.time->advance_seconds(kMenuStep);
}

TEST(TuningRoad, EachTuningPageShowsTheChassisAndLightsThePartWorkedOn) {
  DemoHome demo(RVA2_MKDEMO_PATH);
  ASSERT_TRUE(demo.built()) << demo.builder_errors();
  FakeTime time;
  road = Road();
  road.time = &time;
  sif_shell_groups_test_reset();
  menu_walk_run(director, "-nointro -noexecheck");
  ASSERT_TRUE(road.failures.empty()) << road.failures[0] << " at step " << road.walk.step;
  EXPECT_EQ(road.walk.step, steps().size());
  const std::vector<std::string> pages = {"TuneWheels", "TuneSuspension", "TuneChassis",
                                          "TunePerformance"};
  EXPECT_EQ(road.views_loaded, pages);
  EXPECT_EQ(road.lit_parts, (std::vector<int>{4, 0, 8, 9}));
  // Each Done put the lit part out again.
  EXPECT_EQ(road.unlit_after_done, 4);
  // The lit part glows yellow in the view: more yellow pixels than before.
  ASSERT_EQ(road.yellow_plain.size(), road.yellow_lit.size());
  for (size_t i = 0; i < road.yellow_lit.size() && i < pages.size(); ++i)
    std::printf("%s: %d yellow pixels in the view plain, %d lit\n", pages[i].c_str(),
                road.yellow_plain[i], road.yellow_lit[i]);
  for (size_t i = 0; i < road.yellow_lit.size(); ++i)
    EXPECT_GT(road.yellow_lit[i], road.yellow_plain[i] + 10)
        << pages[i] << ": " << road.yellow_plain[i] << " yellow pixels plain, "
        << road.yellow_lit[i] << " lit";

  // The drags moved the values left, and Done read them into the car: the
  // tuning menu was visited before the wheels page, after it, and after
  // the shocks page.
  ASSERT_EQ(road.dragged.size(), 2u);
  ASSERT_GE(road.menu_toe.size(), 3u);
  std::printf("toe %.3f -> %.3f, travel %.3f -> %.3f\n", double(road.menu_toe[0]),
              double(road.menu_toe[1]), double(road.menu_travel[1]), double(road.menu_travel[2]));
  EXPECT_LT(road.menu_toe[1], road.menu_toe[0] - 1.0f);
  EXPECT_FLOAT_EQ(road.menu_toe[1], road.dragged[0]);
  EXPECT_GE(road.menu_toe[1], -10.0f);
  EXPECT_LT(road.menu_travel[2], road.menu_travel[1] - 0.5f);
  EXPECT_FLOAT_EQ(road.menu_travel[2], road.dragged[1]);
  EXPECT_GE(road.menu_travel[2], 5.0f);

  // Both side pictures drawn: mostly the blueprint's blue with its tubes,
  // the engine at the nose (left on the left side, right on the right).
  ASSERT_EQ(road.sides.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Road::Side& d = road.sides[i];
    std::printf("side %zu: %d of %d blue, %d tube, orange %d left %d right\n", i, d.blue, d.area,
                d.tubes, d.orange_left, d.orange_right);
    EXPECT_GT(d.blue * 2, d.area) << "side " << i;
    EXPECT_GT(d.tubes, 100) << "side " << i;
  }
  EXPECT_GT(road.sides[0].orange_left, 4 * road.sides[0].orange_right + 20);
  EXPECT_GT(road.sides[1].orange_right, 4 * road.sides[1].orange_left + 20);
}

}  // namespace
