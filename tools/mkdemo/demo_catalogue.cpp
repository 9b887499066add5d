#include <filesystem>
#include <string>
#include <vector>

#include "core/tga_writer.h"
#include "tools/demo/ai_demo.h"
#include "tools/demo/car_demo.h"
#include "tools/demo/lap_demo.h"
#include "tools/demo/newrender_demo.h"
#include "tools/demo/terrain_demo.h"
#include "tools/mkdemo/demo.h"

// The catalogues: cars of each vehicle type (one repeating another, one
// without a skin), their skins, two tracks (one without a preview model),
// the shared files the car and track checksums read, a car-number font and
// sponsor folders. Empty "cvs" folders, as version control leaves them, lie
// among the loose folders.
namespace {

// One value per upgrade level from level 1 on (the standard part, level 0,
// has none).
const char kUpgrades[] =
    "\n[upgrades]\n\n"
    "engine factors = {1.050000,1.100000}\n"
    "exhaust factors = {1.030000}\n"
    "carburetor factors = {1.040000}\n"
    "gearbox factors = {1.020000}\n"
    "cylinder heads 2 factors = {1.060000}\n"
    "weight reduction 2 factors = {1.050000}\n";

struct DemoCar {
  const char* folder;
  const char* class_name;
  const char* english;
  int horse_power;
  int top_speed;
  const char* zero_to_sixty;
};

// "twin" repeats "demo" (same English name and vehicle type) and is dropped;
// "spare" has no skin and is dropped after the skins are read.
constexpr DemoCar kCars[] = {
    {"demo", "Pro Stock", "Demo Stocker", 450, 140, "4.800000"},
    {"latemodel", "Late Model", "Demo Late Model", 650, 155, "4.100000"},
    {"modified", "Concept Modified", "Demo Modified", 800, 170, "3.600000"},
    {"twin", "Pro Stock", "Demo Stocker", 450, 140, "4.800000"},
    {"spare", "Late Model", "Spare Late Model", 600, 150, "4.300000"},
};

void write_cars(DemoContext& ctx) {
  for (const DemoCar& car : kCars) {
    const std::string base = std::string("data\\cars\\") + car.folder;
    const std::string text =
        std::string("class = ") + car.class_name + "\n" + demo_career_car_keys() +
        newrender_demo_car_keys() + "\n[display names]\n\nenglish = " + car.english +
        "\n\n[ui parameters]\n\nmax horse power = " + std::to_string(car.horse_power) +
        "\ntop speed = " + std::to_string(car.top_speed) +
        "\nzero to sixty = " + car.zero_to_sixty + "\n" + kUpgrades + demo_career_upgrade_keys() +
        demo_garage_upgrade_keys() + demo_garage_repair_keys() + terrain_demo_car_damage_keys() +
        demo_skins_car_sections();
    demo_add_store(ctx, (base + "\\car.str").c_str(), text);
    demo_add_store(ctx, (base + "\\data\\default\\graphs.str").c_str(),
                   "\n[graphs]\n\nversion = 1\n");
  }
  for (int i = 0; i < kDemoSkinCount; ++i) {
    const DemoSkin& skin = kDemoSkins[i];
    demo_put_store(ctx, (std::string("data\\skins\\") + skin.folder + "\\skin.str").c_str(),
                   std::string("car = ") + skin.car + "\n" + demo_skins_skin_keys() +
                       "\n[display names]\n\nenglish = " + skin.english + "\n" +
                       demo_career_shop_sections(skin.folder, skin.car));
  }
}

// Track stores get CR LF line ends (demo_add_store), so the checksum's
// normalisation of decimal values meets the line ends the data has. A
// track's "length" is the text the track page shows before the unit
// ("miles"), so it is quoted: a bare number would be read as a float.
void write_tracks(DemoContext& ctx) {
  const char kRace[] =
      "\n[rolling start]\n\nlaps = 1\nspeed = 25.000\n"
      "\n[yellow flag]\n\nspeed = 20.0\n"
      "\n[Grip]\n\ngrip = 1.2500\n";
  demo_put_store(ctx, "data\\tracks\\oval\\track.str",
                 std::string("length = \"0.5\"\ngame = 0\n") + demo_career_track_keys() +
                     newrender_demo_track_keys() + lap_demo_oval_start_sections() +
                     "\n[Grip]\n\ngrip = 1.2500\n" + car_demo_oval_grip_keys() +
                     ai_demo_track_keys() + terrain_demo_oval_traction_keys() +
                     demo_replay_oval_track_keys() +
                     "\n[display names]\n\nenglish = Demo Oval\n"
                     "\n[short display names]\n\nenglish = Oval\n" +
                     demo_career_track_sections());
  // Without a preview model: listed, then dropped by the catalogue.
  demo_add_store(
      ctx, "data\\tracks\\dirt\\track.str",
      std::string("length = \"0.5\"\n") + kRace + "\n[display names]\n\nenglish = Dirt Track\n");
}

// Seven-segment digits in 64 x 64 cells, 4 cells a row, white with alpha.
std::vector<uint8_t> number_font() {
  constexpr int kSide = 256;
  // Segments a b c d e f g as bits 0..6.
  constexpr int kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  struct Rect {
    int x0, y0, x1, y1;
  };
  constexpr Rect kSegments[7] = {{16, 6, 47, 11},  {42, 6, 47, 31},  {42, 31, 47, 57},
                                 {16, 52, 47, 57}, {16, 31, 21, 57}, {16, 6, 21, 31},
                                 {16, 29, 47, 34}};
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4, 0);
  for (int d = 0; d < 10; ++d)
    for (int s = 0; s < 7; ++s) {
      if (!(kDigits[d] & (1 << s))) continue;
      const Rect& r = kSegments[s];
      for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
          uint8_t* p =
              &pixels[(static_cast<size_t>((d / 4) * 64 + y) * kSide + (d % 4) * 64 + x) * 4];
          p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
  // A black rim of 3 pixels round every digit: the glyphs are trimmed to
  // their visible columns and set side by side, so the rims keep them apart.
  std::vector<uint8_t> rimmed = pixels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &rimmed[(static_cast<size_t>(y) * kSide + x) * 4];
      if (p[3]) continue;
      for (int dy = -3; dy <= 3 && !p[3]; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx / 64 != x / 64 || sy / 64 != y / 64 || sx < 0 || sy < 0 || sx >= kSide ||
              sy >= kSide)
            continue;
          if (pixels[(static_cast<size_t>(sy) * kSide + sx) * 4 + 3]) {
            p[3] = 255;
            break;
          }
        }
    }
  return rimmed;
}

void make_loose_folder(DemoContext& ctx, const char* game_path) {
  std::filesystem::create_directories(demo_host_path(ctx, game_path));
}

}  // namespace

void demo_write_catalogue(DemoContext& ctx) {
  write_cars(ctx);
  write_tracks(ctx);
  const std::vector<uint8_t> font = tga_write(256, 256, 32, number_font());
  demo_add_data(ctx, "data\\car fonts\\block\\font.tga", font.data(), font.size());
  for (const char* folder :
       {"data\\cars\\cvs", "data\\skins\\CVS", "data\\tracks\\cvs", "data\\car fonts\\cvs",
        "data\\sponsors\\cvs", "data\\sponsors\\Acme Oil", "data\\sponsors\\Bolt Tyres"})
    make_loose_folder(ctx, folder);
}
