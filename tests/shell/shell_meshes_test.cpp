// The car views' wheels on the demo car: with the tyres of the car's shop
// car each wheel is widened along its axle to the shop's size and lifted
// so that it stands on the same ground, less the car's visual height
// adjustment; a car without a shop car keeps its wheels' own size.
#include <gtest/gtest.h>

#include <string>

#include "QS2/qs2_maths.h"
#include "catalogue/carlist.h"
#include "core/path.h"
#include "shell/shell.h"
#include "shell/shell_meshes.h"
#include "store/store.h"
#include "tests/support/demo_driver_fixture.h"

namespace {

// The sizes the wheel models are made for, front left .. rear right.
constexpr float kModelTyre[4] = {84.0f, 84.5f, 96.0f, 105.0f};

struct ShopTyres {
  int answer;  // what the shop says: 1 when it has a car for the make
  float front, rear, width;
};
ShopTyres g_shop{0, 0, 0, 1};

int shop_tyres(const char*, float* front, float* rear, float* width) {
  *front = g_shop.front;
  *rear = g_shop.rear;
  *width = g_shop.width;
  return g_shop.answer;
}

class CarViewWheels : public DemoDriverTest {
 protected:
  void SetUp() override {
    DemoDriverTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(enter_demo_folder(RVA2_MKDEMO_PATH));
    start_engine();
    std::string why;
    if (!start_graphics(&why)) GTEST_SKIP() << why;
    carlist_init();
    car_ = carlist_find_car("demo");
    ASSERT_GE(car_, 0);
    read_params();
  }
  void TearDown() override {
    qsshell_meshes_reset();
    qsshell_test_reset();
    carlist_free();
    g_shop = {0, 0, 0, 1};
    DemoDriverTest::TearDown();
  }

  // The wheel positions and radii the race reads: the global parameters,
  // then the car's own.
  void read_params() {
    Store* p = store_create();
    for (const char* path :
         {"data\\global_cars\\params.str", "data\\cars\\demo\\data\\default\\params.str"})
      store_load_file(p, path);
    store_push_section(p, "");
    int n = 0;
    const float* front = store_get_float_array(p, "wheelbase front", &n, nullptr);
    ASSERT_TRUE(front && n >= 2);
    const float* back = store_get_float_array(p, "wheelbase back", &n, nullptr);
    ASSERT_TRUE(back && n >= 2);
    const float* radii = store_get_float_array(p, "wheel radii", &n, nullptr);
    ASSERT_TRUE(radii && n >= 2);
    axle_x_[0] = front[0];
    axle_y_[0] = front[1];
    axle_x_[1] = back[0];
    axle_y_[1] = back[1];
    radius_[0] = radii[0];
    radius_[1] = radii[1];
    store_free(p);
  }

  // Loads the demo car's view model with the catalogue's visual height
  // adjustment and the hook of the shop's tyres (or none).
  int load_car(float height_adjust, bool with_shop_hook) {
    Store* cs = carlist_stores[size_t(car_)];
    store_push_section(cs, "");
    store_set_float(cs, "visual height adjust", height_adjust);
    store_set_float(cs, "x axis rotation", 0.0f);
    // The model the shop's car views show.
    const std::string file = std::string("cars\\demo\\") + store_get_string(cs, "qs2 filename", "");
    store_pop_section(cs);
    ShellNeighbours hooks{};
    hooks.data_dir = data_dir;
    if (with_shop_hook) hooks.car_wheel_sizes = shop_tyres;
    qsshell_set_neighbours(hooks);
    qsshell_meshes_reset();
    const int mesh = qsshell_register_mesh("demo", file.c_str(), "cars\\demo\\textures");
    qsshell_load_meshes();
    return mesh;
  }

  int car_ = -1;
  float axle_x_[2] = {}, axle_y_[2] = {}, radius_[2] = {};
};

// Without tyres from a shop car the wheels stand where the parameters put
// them, at their own size: no hook, a shop with no car for the make, and a
// shop car whose tyres have no size.
TEST_F(CarViewWheels, WithoutAShopCarTheWheelsKeepTheirOwnSize) {
  const struct {
    const char* name;
    bool hook;
    ShopTyres shop;
  } kCases[] = {
      {"no hook", false, {1, 250, 300, 1.2f}},
      {"no shop car", true, {0, 250, 300, 1.2f}},
      {"no front size", true, {1, 0, 300, 1.2f}},
      {"no rear size", true, {1, 250, -1, 1.2f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_shop = c.shop;
    const int mesh = load_car(0.3f, c.hook);
    ASSERT_TRUE(qsshell_mesh_loaded(mesh));
    for (int w = 0; w < 4; ++w) {
      Matrix4 m;
      ASSERT_TRUE(qsshell_mesh_wheel(mesh, w, &m));
      const int axle = w / 2;
      EXPECT_FLOAT_EQ(m.m[0][0], 1.0f) << "wheel " << w;
      EXPECT_FLOAT_EQ(m.m[3][0], w % 2 == 0 ? -axle_x_[axle] : axle_x_[axle]) << "wheel " << w;
      EXPECT_FLOAT_EQ(m.m[3][1], axle_y_[axle]) << "wheel " << w;
    }
  }
}

// A shop's tyre of the model's own size (times 1.05) only lowers the wheel
// by the fixed 0.65 and the car's adjustment; a smaller tyre grows it and
// lifts it by its radius's share, a larger one shrinks and lowers it.
TEST_F(CarViewWheels, TheShopsTyresScaleAndLiftEachWheel) {
  const struct {
    const char* name;
    float front_scale, rear_scale;  // model size x 1.05 / circumference, front left and rear left
    float width;
    float adjust;
  } kCases[] = {
      {"own size", 1.0f, 1.0f, 1.0f, 0.0f},
      {"own size, adjusted", 1.0f, 1.0f, 1.0f, 0.25f},
      {"lowered by a negative adjustment", 1.0f, 1.0f, 1.0f, -0.4f},
      {"smaller tyres, wider", 1.25f, 1.1f, 1.08f, 0.1f},
      {"larger tyres", 0.8f, 0.9f, 1.0f, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_shop = {1, kModelTyre[0] * 1.05f / c.front_scale, kModelTyre[2] * 1.05f / c.rear_scale,
              c.width};
    const int mesh = load_car(c.adjust, true);
    ASSERT_TRUE(qsshell_mesh_loaded(mesh));
    for (int w = 0; w < 4; ++w) {
      const int axle = w / 2;
      const float circumference = axle == 0 ? g_shop.front : g_shop.rear;
      const float s = kModelTyre[w] * 1.05f / circumference;
      Matrix4 m;
      ASSERT_TRUE(qsshell_mesh_wheel(mesh, w, &m));
      EXPECT_NEAR(m.m[0][0], s * c.width, 1e-5f) << "wheel " << w;
      EXPECT_NEAR(m.m[3][1], axle_y_[axle] + (s - 1.0f) * radius_[axle] - c.adjust - 0.65f, 1e-4f)
          << "wheel " << w;
      EXPECT_FLOAT_EQ(m.m[3][0], w % 2 == 0 ? -axle_x_[axle] : axle_x_[axle]) << "wheel " << w;
    }
  }
}

}  // namespace
