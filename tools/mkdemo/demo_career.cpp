#include <cstdio>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "tools/demo/car_demo.h"
#include "tools/mkdemo/demo.h"

// The career's data: each demo skin's shop cars (prices, availability,
// factory set-ups and upgrade levels), the upgrade arrays and model name of
// each demo car, the oval's practice price and the movie store. Every skin
// has a shop car sold in the race shop, offered for quick races and to
// network games; the red stocker has two more, one for the race shop and
// one for network games.
namespace {

struct ShopCar {
  const char* avail;
  int cost;
  int engine_level;
  int exhaust_level;
  const char* springs;  // percent
  const char* pressures;
  const char* worn = "";  // the conditions of a used car
};

std::string shop_car_section(int number, const ShopCar& car) {
  std::string s = "\n[shop car " + std::to_string(number) + "]\n\n";
  s += std::string("avail = \"") + car.avail + "\"\n";
  s += "cost = " + std::to_string(car.cost) + "\n";
  s +=
      "front left toe = 0.25\nfront right toe = -0.25\nrear left toe = 0.0\nrear right toe = 0.0\n";
  s += "front left offset = 1.0\nfront right offset = 1.5\nrear left offset = 0.5\nrear right "
       "offset = 2.0\n";
  s += "compound available = {1,1,1,1,0}\n";
  for (const char* wheel : {"front left", "front right", "rear left", "rear right"})
    s += std::string(wheel) + " condition = {1.0,1.0,1.0,1.0,1.0}\n";
  s += std::string("spring strengths = ") + car.springs + "\n";
  s += "bump dampenings = {45.0,45.0,55.0,55.0}\n";
  s += "rebound dampenings = {50.0,50.0,60.0,60.0}\n";
  s += std::string("tire pressures = ") + car.pressures + "\n";
  s += "engine level = " + std::to_string(car.engine_level) + "\n";
  s += "exhaust level = " + std::to_string(car.exhaust_level) + "\n";
  return s + car.worn;
}

std::string shop(const ShopCar* cars, int count) {
  std::string s = "\n[shop]\n\nnum cars = " + std::to_string(count) + "\n";
  for (int n = 0; n < count; ++n) s += shop_car_section(n, cars[n]);
  return s;
}

}  // namespace

std::string demo_career_shop_sections(const std::string& skin, const std::string& car) {
  // The red stocker's upgraded cars are sold in the race shop and to
  // network games, not offered for quick races: the quick race's car page
  // shows each skin once.
  if (skin == "demo_red") {
    static const ShopCar kCars[] = {
        {"rqm", 15000, 0, 0, "{120.0,120.0,130.0,135.0}", "{12.0,12.5,9.0,10.5}"},
        {"r", 21500, 1, 1, "{125.0,125.0,135.0,140.0}", "{12.5,13.0,9.5,11.0}"},
        {"m", 28000, 2, 1, "{130.0,130.0,140.0,145.0}", "{13.0,13.5,10.0,11.5}"},
    };
    return shop(kCars, 3);
  }
  // Two used stockers in the race shop only: a career starts with the
  // cheaper and can buy the other, with money left for parts.
  if (skin == "stock_yellow" || skin == "stock_white") {
    const bool yellow = skin == "stock_yellow";
    const ShopCar kCars[] = {
        {"rqm", 15000, 0, 0, "{120.0,120.0,130.0,135.0}", "{12.0,12.5,9.0,10.5}"},
        {"r", yellow ? 4500 : 6000, 0, 0, "{120.0,120.0,130.0,135.0}", "{12.0,12.5,9.0,10.5}",
         yellow ? "engine condition = 0.8\nchassis condition = 0.9\n"
                : "engine condition = 0.9\ngearbox condition = 0.85\n"},
    };
    return shop(kCars, 2);
  }
  if (car == "demo") {
    static const ShopCar kCars[] = {
        {"rqm", 15000, 0, 0, "{120.0,120.0,130.0,135.0}", "{12.0,12.5,9.0,10.5}"}};
    return shop(kCars, 1);
  }
  if (car == "latemodel") {
    static const ShopCar kCars[] = {
        {"rqm", 32000, 0, 0, "{115.0,115.0,125.0,130.0}", "{11.5,12.0,8.5,9.5}"}};
    return shop(kCars, 1);
  }
  static const ShopCar kCars[] = {
      {"rqm", 47500, 0, 0, "{110.0,110.0,120.0,125.0}", "{11.0,11.5,8.0,9.0}"}};
  return shop(kCars, 1);
}

std::string demo_career_car_keys() {
  // The model's "qs2 filename" comes with the race scene's keys.
  return "chassis damage resistance = 1.0\n";
}

// Levels 1 and up of each part; the engine capacities from level 0.
std::string demo_career_upgrade_keys() {
  return "tire width factors = {1.040000,1.080000}\n"
         "engine damage resistances = {1.100000,1.200000}\n"
         "engine capacities = {358,368,383}\n"
         "gearbox tunables = {1}\n"
         "brake factors = {1.080000}\n"
         "cylinder heads 0 factors = {1.040000}\n"
         "cylinder heads 1 factors = {1.050000}\n"
         "weight reduction 0 factors = {1.030000}\n"
         "weight reduction 1 factors = {1.040000}\n";
}

std::string demo_career_track_keys() { return "practice cost = 250\n"; }

std::string demo_career_own_params() {
  // The race takes a car's own file over the global one, so the wheels keep
  // the global radii, in world units.
  for (const CarDemoKey& k : car_demo_global_params())
    if (std::string(k.key) == "wheel radii") return "wheel radii = " + k.value + "\n";
  ETRACE_FATAL("the global car parameters give no wheel radii");
}

const std::vector<DemoCareerText>& demo_career_base_texts();

const std::vector<DemoCareerText>& demo_career_texts() {
  static const std::vector<DemoCareerText> kAll = [] {
    std::vector<DemoCareerText> all = demo_career_base_texts();
    for (const DemoCareerText& t : demo_career_page_texts()) all.push_back(t);
    return all;
  }();
  return kAll;
}

const std::vector<DemoCareerText>& demo_career_base_texts() {
  static const std::vector<DemoCareerText> kTexts = {
      {36, "Amateur"},
      {39, "Some help"},
      {42, "April"},
      {45, "August"},
      {65, ".."},
      {66, "Date unknown"},
      {82, "calm"},
      {109, "You are entered in a series."},
      {123, "Practice completed"},
      {137, "current"},
      {142, "%s at %s"},
      {144, "Simulation"},
      {153, "December"},
      {166, "Entered the event"},
      {179, "damp"},
      {192, "You have not entered a series yet."},
      {194, "Practice started"},
      {199, "event"},
      {205, "events"},
      {208, "%d %s left"},
      {214, "February"},
      {226, "Friday"},
      {272, "in the"},
      {282, "January"},
      {287, "July"},
      {288, "June"},
      {292, "Lap"},
      {308, "light wind"},
      {344, "main"},
      {352, "March"},
      {355, "May"},
      {361, "Monday"},
      {375, "Network game"},
      {396, "No sponsor makes you an offer yet."},
      {401, "None"},
      {404, "November"},
      {405, "Novice"},
      {408, "Full help"},
      {435, "October"},
      {436, "of"},
      {441, "OK"},
      {459, "%d%s in heat %d"},
      {460, "%d%s in the %c main"},
      {472, "points"},
      {488, "Professional"},
      {491, "No help"},
      {495, "Qualified %d%s"},
      {503, "Quick race"},
      {559, "Saturday"},
      {578, "Saved cars"},
      {579, "Shop cars"},
      {588, "September"},
      {590, "Series:"},
      {592, "All events run"},
      {605, "Apr"},
      {606, "Aug"},
      {607, "Dec"},
      {608, "Feb"},
      {609, "Jan"},
      {610, "Jul"},
      {611, "Jun"},
      {612, "Mar"},
      {613, "May"},
      {614, "Nov"},
      {615, "Oct"},
      {616, "Sep"},
      {626, "Skip mains"},
      {630, "Skip heats"},
      {631, "To your heat"},
      {632, "To your main"},
      {649, "%s pays you"},
      {660, "Sunday"},
      {665, "wet"},
      {674, "This event gives no points."},
      {676, "Thursday"},
      {711, "Tuesday"},
      {726, "dry"},
      {727, "gale"},
      {742, "Wednesday"},
      {746, "soaked"},
      {755, "strong wind"},
      {769, "You do not have enough money for that."},
      {772, "You have no car in your garage."},
      {777, "You have no car."},
      {778, "%d%s in the series"},
      {779, "%d%s in the %c main"},
      {780, "%d%s in your heat"},
      {784, "Your car needs repair."},
      {785, "Your car needs repair. Race anyway?"},
      {786, "Your car is of another class."},
      {787, "Sponsors have new offers for you."},
  };
  return kTexts;
}

namespace {

// The demo career's series: one a vehicle class, on the demo oval, each
// with the 59 drivers a series store holds (the opponent levels leave some
// out), their cars the demo skins' shop cars of the class.
struct DemoSeries {
  const char* name;
  const char* class_name;
  const char* english;
  int events;
  std::vector<const char*> cars;  // shop-car names, backslash escaped for the store
  int money_scale;                // dollars of the smallest prize
};

const std::vector<DemoSeries>& demo_series() {
  static const std::vector<DemoSeries> kSeries = {
      {"stock_cup",
       "Pro Stock",
       "Demo Stock Cup",
       4,
       {"demo_red\\\\0", "stock_yellow\\\\0", "stock_white\\\\0", "stock_black\\\\0",
        "stock_orange\\\\0", "stock_purple\\\\0", "demo_red\\\\1"},
       100},
      {"late_trophy",
       "Late Model",
       "Demo Late Model Trophy",
       3,
       {"late_blue\\\\0", "late_teal\\\\0", "late_silver\\\\0", "late_pink\\\\0", "late_brown\\\\0",
        "late_lime\\\\0"},
       200},
      {"modified_open",
       "Concept Modified",
       "Demo Modified Open",
       3,
       {"mod_green\\\\0", "mod_navy\\\\0", "mod_gold\\\\0", "mod_maroon\\\\0", "mod_cyan\\\\0",
        "mod_grey\\\\0"},
       300},
  };
  return kSeries;
}

std::string driver_name(int series, int l) {
  static const char* const kFirst[] = {"Al",   "Bo",  "Cal", "Dee", "Ed",  "Flo", "Gus",  "Hal",
                                       "Ike",  "Jo",  "Kip", "Lou", "Max", "Ned", "Otto", "Pam",
                                       "Quin", "Ray", "Sue", "Ty",  "Val", "Wes", "Xavi", "Yul",
                                       "Zed",  "Ada", "Ben", "Cy",  "Dot", "Eli", "Fay"};
  static const char* const kLast[] = {"Adams", "Baker", "Carter", "Dunn",  "Ellis", "Ford",
                                      "Grant", "Hayes", "Irwin",  "Jones", "Kent",  "Lane",
                                      "Moss",  "Nash",  "Owens",  "Price", "Reed",  "Stone",
                                      "Tate",  "Vance", "Wade",   "Young", "Zane"};
  constexpr int kFirstCount = int(sizeof kFirst / sizeof kFirst[0]);
  constexpr int kLastCount = int(sizeof kLast / sizeof kLast[0]);
  const int i = l + 17 * series;
  return std::string(kFirst[i % kFirstCount]) + " " + kLast[(i * 7 + series) % kLastCount];
}

std::string series_store_text(int index, const DemoSeries& d) {
  const int m = d.money_scale;
  std::string s = std::string("class = \"") + d.class_name +
                  "\"\nnum events = " + std::to_string(d.events) + "\n";
  s += std::string("\n[display names]\n\nenglish = \"") + d.english + "\"\n";
  s += "\n[drivers]\n\nbest ability = 1.0\nworst ability = 0.6\nspread modifier = 1.5\n";
  s += "\n[awards]\n\nheat points maximum = 20\nheat points difference = 2\n"
       "heat points minimum = 2\nmains points maximum = 100\nmains points difference = 5\n"
       "mains points minimum = 10\nposition 0 money = " +
       std::to_string(50 * m) + "\n";
  for (int e = 0; e < d.events; ++e) {
    s += "\n[event " + std::to_string(e) + "]\n\ntrack = \"oval\"\n";
    // The stock cup's last event is an exhibition that gives no points.
    s += std::string("award points = ") + (index == 0 && e == d.events - 1 ? "0" : "1") + "\n";
    s += "practise laps = 6\nheat laps = 6\nA main laps = 12\nB main laps = 9\n"
         "C main laps = 8\nD main laps = 6\n";
    s += "cost = " + std::to_string(3 * m) + "\nqualifying prize money = " + std::to_string(5 * m) +
         "\nheat money maximum = " + std::to_string(10 * m) +
         "\nA main money maximum = " + std::to_string(40 * m) +
         "\nappearance money = " + std::to_string(2 * m) + "\nsponsor appeal = 0.4\n";
  }
  for (int l = 0; l < 59; ++l) {
    s += "\n[driver " + std::to_string(l) + "]\n\nname = \"" + driver_name(index, l) + "\"\n";
    // Every other driver has a number of his own; the others are drawn.
    if (l % 2 == 0) s += "number = " + std::to_string((l * 37 + index * 11) % 100) + "\n";
    s += std::string("car = \"") + d.cars[size_t(l) % d.cars.size()] + "\"\n";
    if (l % 5 == 0)
      s += std::string("sponsor = \"") + (l % 10 ? "Bolt Tyres" : "Acme Oil") + "\"\n";
  }
  return s;
}

}  // namespace

std::string demo_career_track_sections() {
  // The computer drivers' lap times round the demo oval, seconds: what
  // they drive there in a race session, from 40 s a lap at the weakest to
  // 30 s at the strongest.
  return "\n[AI lap times]\n\nbest sim mean = 30.0\nworst sim mean = 40.0\nbase mean = 34.0\n"
         "best arcade mean = 29.0\nworst arcade mean = 39.0\n"
         "best std dev = 0.4\nworst std dev = 1.0\n";
}

void demo_write_career(DemoContext& ctx) {
  demo_put_store(ctx, "data\\misc\\movies.str",
                 "names = {\"Water truck\"}\n"
                 "files = {\"movies\\\\watertruck.avi\"}\n"
                 "available = {1}\n");
  // The career's series list and one store a series.
  std::string list = "series = {";
  for (size_t i = 0; i < demo_series().size(); ++i) {
    const DemoSeries& d = demo_series()[i];
    list += std::string(i ? "," : "") + "\"" + d.name + "\"";
    demo_put_store(ctx, (std::string("data\\career\\series\\") + d.name + ".str").c_str(),
                   series_store_text(int(i), d));
  }
  demo_put_store(ctx, "data\\career\\series.str", list + "}\n");
  // The sponsors' offers: Acme Oil signs anyone, Bolt Tyres a driver who
  // has shown something in the A or B main.
  demo_put_store(ctx, "data\\sponsors\\Acme Oil\\sponsor.str",
                 "threshold = 0.0\ncommitment = 2.0\nPro Stock series money = 300\n"
                 "Late Model series money = 500\nConcept Modified series money = 700\n"
                 "\n[display names]\n\nenglish = \"Acme Oil\"\n");
  demo_put_store(ctx, "data\\sponsors\\Bolt Tyres\\sponsor.str",
                 "threshold = 0.3\ncommitment = 3.0\nPro Stock series money = 450\n"
                 "Late Model series money = 650\nConcept Modified series money = 900\n"
                 "\n[display names]\n\nenglish = \"Bolt Tyres\"\n");
}

// The quick race's pages: the car choice steps through the shop's quick-race
// cars and classes, the track choice through the tracks (the results page
// is demo_results.cpp's). The button that opens the car page runs
// `demo_career_enter_quick_race`. `caption` makes a control that shows a
// menu text by its key; every other text comes from the shell store.
std::string demo_career_quick_race_pages(const DemoCaption& caption) {
  // The focus keys and Return step through a page's buttons in page order.
  int focus = 0;
  const auto button = [&](const std::string& name, const char* rect, const std::string& key,
                          const char* hotkey, const std::string& ops) {
    std::string s = "  control image pic" + name + " rect " + rect +
                    " texture=plate.tex uv=0,0,1,1 depth=500\n";
    // The caption stands inside the plate's rim, as the menus' buttons do.
    float l = 0, t = 0, r = 0, b = 0;
    std::sscanf(rect, "%f %f %f %f", &l, &t, &r, &b);
    char inner[96];
    std::snprintf(inner, sizeof inner, "%.3f %.3f %.3f %.3f", double(l + 0.02f),
                  double(t + 0.22f * (b - t)), double(r - 0.02f), double(b - 0.22f * (b - t)));
    s += caption("txt" + name, inner, key);
    s += "  button plain pb" + name + " focus=" + std::to_string(++focus) + " controls=pic" + name +
         ",txt" + name + " hotkey=" + hotkey + "\n";
    size_t at = 0;
    while (at < ops.size()) {
      size_t end = ops.find('\n', at);
      if (end == std::string::npos) end = ops.size();
      s += "    " + ops.substr(at, end - at) + "\n";
      at = end + 1;
    }
    return s + "  end\n";
  };
  const auto group_text = [](const char* name, const char* rect, const char* group,
                             const char* key) {
    return std::string("  control grouptext ") + name + " rect " + rect +
           " depth=0 font=menu.gff justify=2 group=\"" + group + "\" key=\"" + key + "\" value=0\n";
  };
  const std::string backdrop =
      "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n";

  // Escape leaves the car page as its Back button does.
  std::string s = "page QuickRaceCar\n" +
                  demo_escape_script(
                      "command sif_check_car_selection_mode_cancel\ncommand RVA_Hack_doautosave") +
                  backdrop;
  s += caption("txtTitle", "0.27 0.25 0.73 0.31", "QuickRaceCar");
  // The car on show turns left of the panel.
  s += "  control meshview meshCar rect 0.01 0.30 0.25 0.62 group=\"caryard cars\" kept=0 "
       "speed=40 direction=0,-0.35,-1\n";
  s += group_text("grCarName", "0.3 0.33 0.7 0.37", "caryard cars", "car display model");
  s += group_text("grCarSkin", "0.3 0.38 0.7 0.42", "caryard cars", "car display skin");
  s += group_text("grCarClass", "0.3 0.43 0.7 0.47", "caryard cars", "car display class");
  s += group_text("grCarCost", "0.3 0.48 0.7 0.52", "caryard cars", "car cost");
  // The skin's stepping plates: arrows either side of their caption.
  s += "  control image bmpNextSkin rect 0.62 0.55 0.7 0.6 texture=arrowplate.tex uv=0,0,1,1 "
       "depth=500\n";
  s += "  control image bmpPrevSkin rect 0.3 0.55 0.38 0.6 texture=arrowplate.tex uv=1,0,0,1 "
       "depth=500\n";
  s += caption("txtSkin", "0.40 0.555 0.60 0.595", "Skin");
  // The arrows step through the skins of the car on show, the Car button
  // through the car models.
  s += "  button plain pbNextSkin controls=bmpNextSkin hotkey=S\n"
       "    command sif_next_yard_skin\n    command sif_car_selection_next_skin\n    command "
       "sif_prepare_selected_car\n"
       "  end\n";
  s += "  button plain pbPrevSkin controls=bmpPrevSkin hotkey=K\n"
       "    command sif_prev_yard_skin\n    command sif_car_selection_prev_skin\n    command "
       "sif_prepare_selected_car\n"
       "  end\n";
  s += button("NextCar", "0.30 0.62 0.49 0.68", "NextCar", "N",
              "command sif_next_yard_model\ncommand sif_car_selection_next_model\ncommand "
              "sif_prepare_selected_car");
  s += button("NextClass", "0.51 0.62 0.70 0.68", "NextClass", "C",
              "command sif_car_selection_next_class\ncommand sif_prepare_selected_car");
  s += button("QuickRace", "0.30 0.695 0.70 0.755", "Next", "R",
              "command sif_prepare_quick_race_track\npush_page QuickRaceTrack");
  s += button("BackQuick", "0.30 0.77 0.70 0.83", "Back", "B",
              "command sif_check_car_selection_mode_cancel\npop_page");
  // The tuning and network buttons stay hidden in the demo's local game.
  s += "  button plain pbTuneQuick hotkey=T\n  end\n  button plain pbTuneMulti hotkey=U\n  end\n"
       "  button plain pbDoneMulti hotkey=D\n  end\n";
  s += "end\n";

  focus = 0;
  s += "page QuickRaceTrack\n" + demo_escape_script() + backdrop;
  s += caption("txtTitle", "0.27 0.235 0.73 0.285", "QuickRaceTrack");
  s += group_text("txtTrackName", "0.3 0.295 0.7 0.335", "quick race track", "track name");
  s += group_text("txtTrackLength", "0.3 0.34 0.7 0.38", "quick race track", "track length");
  s += button("NextTrack", "0.30 0.39 0.70 0.445", "NextTrack", "N",
              "command sif_next_quick_race_track");
  // The laps (1 .. 100, what the lap lists hold) and the opponents (1 ..
  // 15, a field of 16), each with its count between arrows that step it.
  const auto stepper = [&](const std::string& name, const char* key, double top,
                           const char* store_key, int lowest, int highest, const char* down,
                           const char* up) {
    char r[96];
    std::string t;
    std::snprintf(r, sizeof r, "0.30 %.3f 0.50 %.3f", top + 0.005, top + 0.035);
    t += caption("txt" + name + "Caption", r, key);
    std::snprintf(r, sizeof r, "rect 0.59 %.3f 0.65 %.3f", top, top + 0.04);
    t += std::string("  control storetext txt") + name + " " + r +
         " font=menu.gff section=\"quick race info\" key=\"" + store_key + "\" justify=1 value=1\n";
    std::snprintf(r, sizeof r, "rect 0.53 %.3f 0.58 %.3f", top, top + 0.04);
    t += std::string("  control image bmp") + name + "Down " + r +
         " texture=arrowplate.tex uv=1,0,0,1 depth=500\n";
    std::snprintf(r, sizeof r, "rect 0.66 %.3f 0.71 %.3f", top, top + 0.04);
    t += std::string("  control image bmp") + name + "Up " + r +
         " texture=arrowplate.tex uv=0,0,1,1 depth=500\n";
    t += "  button plain pb" + name + "Down controls=bmp" + name + "Down hotkey=" + down +
         "\n    set_section \"quick race info\"\n    subtract \"" + store_key + "\" 1 " +
         std::to_string(lowest) + "\n  end\n";
    t += "  button plain pb" + name + "Up controls=bmp" + name + "Up hotkey=" + up +
         "\n    set_section \"quick race info\"\n    add \"" + store_key + "\" 1 " +
         std::to_string(highest) + "\n  end\n";
    return t;
  };
  s += stepper("Laps", "NetLaps", 0.46, "quick race laps", 1, 100, "J", "L");
  s += stepper("Opponents", "Opponents", 0.51, "quick race opponents", 1, 15, "O", "P");
  // The computer drivers' difficulty and the track's wetness (0 .. 100),
  // dragged with the pointer; the wetness names itself beside its caption.
  const auto slider = [&](const std::string& name, const char* key, double top,
                          const char* store_key, const char* command) {
    char r[96];
    std::string t;
    std::snprintf(r, sizeof r, "0.30 %.3f 0.50 %.3f", top, top + 0.035);
    t += caption("txt" + name + "Caption", r, key);
    const std::string where =
        std::string(" group=\"quick race info\" key=\"") + store_key + "\" min=0 max=100";
    std::snprintf(r, sizeof r, "rect 0.30 %.3f 0.70 %.3f", top + 0.04, top + 0.065);
    t += "  control slider sld" + name + " " + r + where +
         " depth=450 texture=plate.tex uv=0,0,1,1,0,0,1,1\n";
    std::snprintf(r, sizeof r, "rect 0.30 %.3f 0.70 %.3f", top + 0.035, top + 0.07);
    t += "  control knob sld" + name + " " + r + where +
         " depth=300 texture=arrowplate.tex uv=0,0,1,1\n";
    t += "  button sliderbar sb" + name + where + " controls=sld" + name + ",sld" + name + "\n";
    if (command) t += std::string("    command ") + command + "\n";
    return t + "  end\n";
  };
  s += slider("Difficulty", "Difficulty", 0.56, "AI difficulty", nullptr);
  s += slider("Wetness", "NetWetness", 0.635, "track wetness", "sif_quick_race_wetness");
  s += "  control storetext txtWetnessText rect 0.52 0.635 0.70 0.67 font=menu.gff "
       "section=\"quick race info\" key=\"track wetness string\" justify=2 value=0\n";
  s += button("Continue", "0.30 0.715 0.70 0.77", "Race", "R",
              "race \"quick race\" QuickRaceResults");
  s += button("BackTrack", "0.30 0.785 0.70 0.84", "Back", "B", "pop_page");
  s += "end\n";

  return s;
}

const char* demo_career_enter_quick_race() {
  // The groups the page shows exist before it is entered.
  return "command sif_car_selection_init\ncommand sif_prepare_quick_race_car\npush_page "
         "QuickRaceCar";
}
