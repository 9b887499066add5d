#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkdemo/demo.h"

// The garage's data and pages: every demo car's parts catalogue (counts,
// names in every language, prices) and repair prices, the texts the garage
// pages show, and the pages
// themselves in the menu source form: the season page the garage is
// reached from, the garage, the car yard, the sale page, the parts and
// repair pages, the tuning pages, the set-up pages and the practice pages
// a garage car is raced on.
namespace {

constexpr const char* kLanguages[] = {"english", "french", "german", "italian", "spanish"};

struct PartNames {
  const char* strings_key;  // after the language's name
  const char* names;        // the standard part first
};

// One name more than the count of each part: the standard part first.
constexpr PartNames kNames[] = {
    {"tire width strings", "{\"Standard tyres\",\"Wide tyres\",\"Extra wide tyres\"}"},
    {"engine strings", "{\"Stock engine\",\"Street engine\",\"Race engine\"}"},
    {"exhaust strings", "{\"Stock exhaust\",\"Tuned headers\"}"},
    {"carburetor strings", "{\"Carburetor\",\"Fuel injection\"}"},
    {"gearbox strings", "{\"Stock gearbox\",\"Close-ratio gearbox\"}"},
    {"cylinder heads 0 strings", "{\"Stock heads\",\"Ported heads\"}"},
    {"cylinder heads 1 strings", "{\"Stock heads\",\"Ported heads\"}"},
    {"cylinder heads 2 strings", "{\"Stock heads\",\"Race heads\"}"},
    {"weight reduction 0 strings", "{\"Stock body\",\"Lightened body\"}"},
    {"weight reduction 1 strings", "{\"Stock body\",\"Lightened body\"}"},
    {"weight reduction 2 strings", "{\"Stock body\",\"Carbon panels\"}"},
    {"brakes strings", "{\"Stock brakes\",\"Vented discs\"}"},
    {"suspension strings", "{\"Soft springs\",\"Medium springs\",\"Race springs\"}"},
};

}  // namespace

std::string demo_garage_upgrade_keys() {
  // The factors, damage resistances, capacities and tunables are the
  // career's (demo_career_upgrade_keys) and the catalogue's; these are the
  // counts, names and prices that go with them. A bought car's suspension
  // is level 2, the top.
  std::string s =
      "num tire widths = 2\n"
      "tire width costs = {800,1600}\n"
      "num engines = 2\n"
      "engine costs = {2500,5000}\n"
      "num exhausts = 1\n"
      "exhaust costs = {900}\n"
      "num carburetors = 1\n"
      "carburetor costs = {1200}\n"
      "num gearboxes = 1\n"
      "gearbox damage resistances = {1.100000}\n"
      "gearbox costs = {1500}\n"
      "cylinder heads 0 num = 1\ncylinder heads 0 costs = {700}\n"
      "cylinder heads 1 num = 1\ncylinder heads 1 costs = {800}\n"
      "cylinder heads 2 num = 1\ncylinder heads 2 costs = {900}\n"
      "weight reduction 0 num = 1\nweight reduction 0 costs = {600}\n"
      "weight reduction 1 num = 1\nweight reduction 1 costs = {650}\n"
      "weight reduction 2 num = 1\nweight reduction 2 costs = {700}\n"
      "num brakes = 1\n"
      "brakes costs = {500}\n"
      "num suspensions = 2\n"
      "suspension costs = {400,800}\n";
  for (const char* language : kLanguages)
    for (const PartNames& n : kNames)
      s += std::string(language) + " " + n.strings_key + " = " + n.names + "\n";
  return s;
}

std::string demo_garage_repair_keys() {
  return "\n[repairs]\n\n"
         "tyre replacement = 100\n"
         "engine repair = {3000,4000,5000}\n"
         "gearbox repair = 1200\n"
         "chassis repair = 2000\n";
}

const std::vector<DemoCareerText>& demo_garage_texts() {
  static const std::vector<DemoCareerText> kTexts = {
      {76, "Buy %s for %s?"},
      {96, "Car %d of %d"},
      {144, "Simulation"},
      {158, "That could not be done."},
      {159, "Delete the folder %s?"},
      {160, "Delete the set-up %s?"},
      {184, "Hard bump, soft rebound"},
      {193, "Your garage is empty."},
      {221, "Fitted"},
      {255, "Hard"},
      {314, "Cancel"},
      {316, "Load"},
      {320, "Load this set-up into your car?"},
      {387, "New folder"},
      {400, "You have every tyre compound."},
      {564, "Cancel"},
      {566, "Type a name first."},
      {567, "Save"},
      {570, "Save the set-up of your car?"},
      {587, "Sell your %s for %s?"},
      {634, "Soft"},
      {643, "Race shop"},
      {653, "Balanced"},
      {666, "Wet"},
      {667, "Hard"},
      {668, "Extra hard"},
      {669, "Medium"},
      {670, "Soft"},
      {671, "%s tyres"},
      {677, "Soft bump, hard rebound"},
      {687, "Visit the race shop to buy a car."},
      {745, "%s (weight reduction)"},
      {770, "You cannot afford that car."},
      {772, "You have no car in your garage."},
      {551, "Retire? Your career ends."},
      {627, "Skip the rest of the event?"},
      {629, "Skip this event?"},
      {774, "You need a car to practise."},
      {775, "You need a car for sponsors."},
      {776, "You need a car for parts."},
      {783, "Repair your car first."},
  };
  return kTexts;
}

namespace {

// The pages' source, built with a few helpers: a label of a menu text by
// its key or by a language text's number, a store text, a group text and a
// button on a plate (its caption a label of the plate's rectangle).
struct PageWriter {
  const DemoCaption& caption;
  std::string s;
  int focus = 0;
  int spare = 0;  // the next of the spare hotkeys

  // A hotkey for a button without a letter of its own: digits and letters
  // no page's own buttons use, in turn.
  std::string spare_hotkey() {
    static constexpr char kSpare[] = "1234567890HIJMOQVXZ";
    return std::string(1, kSpare[size_t(spare++) % (sizeof kSpare - 1)]);
  }

  void begin(const std::string& page, const std::string& escape = "") {
    s += "page " + page + "\n" +
         (escape.empty() ? demo_escape_script() : demo_escape_script(escape));
    s += "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n";
    s += caption("txtTitle", "0.27 0.25 0.73 0.31", page);
    focus = 0;
    spare = 0;
  }
  void end() { s += "end\n"; }

  static std::string rect(double l, double t, double r, double b) {
    char text[80];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", l, t, r, b);
    return text;
  }

  void number_label(const std::string& name, const std::string& r, int number) {
    s += "  control label " + name + " rect " + r + " text=" + std::to_string(number) +
         " font=menu.gff justify=2 depth=0\n";
  }
  void store_text(const std::string& name, const std::string& r, const std::string& section,
                  const std::string& key, int value = 0, int justify = 0) {
    s += "  control storetext " + name + " rect " + r + " font=menu.gff section=\"" + section +
         "\" key=\"" + key + "\" justify=" + std::to_string(justify) +
         " value=" + std::to_string(value) + "\n";
  }
  void group_text(const std::string& name, const std::string& r, const std::string& group,
                  const std::string& key, int value = 0) {
    s += "  control grouptext " + name + " rect " + r +
         " depth=0 font=menu.gff justify=2 group=\"" + group + "\" key=\"" + key +
         "\" value=" + std::to_string(value) + "\n";
  }
  void image(const std::string& name, const std::string& r, const char* texture = "plate.tex") {
    s += "  control image " + name + " rect " + r + " texture=" + texture +
         " uv=0,0,1,1 depth=500\n";
  }
  // A plate with a caption and the button over both; `key` a menu text's
  // key, or a number for a language text.
  void button(const std::string& name, double l, double t, double r, double b,
              const std::string& key, const std::string& ops, const char* hotkey = nullptr) {
    image("pic" + name, rect(l, t, r, b));
    const std::string inner = rect(l + 0.01, t + 0.22 * (b - t), r - 0.01, b - 0.22 * (b - t));
    if (!key.empty() && key[0] >= '0' && key[0] <= '9')
      number_label("txt" + name, inner, std::stoi(key));
    else
      s += caption("txt" + name, inner.c_str(), key);
    s += "  button plain pb" + name + " focus=" + std::to_string(++focus) + " controls=pic" + name +
         ",txt" + name + " hotkey=" + (hotkey ? std::string(hotkey) : spare_hotkey()) + "\n";
    for (size_t at = 0; at < ops.size();) {
      size_t e = ops.find('\n', at);
      if (e == std::string::npos) e = ops.size();
      s += "    " + ops.substr(at, e - at) + "\n";
      at = e + 1;
    }
    s += "  end\n";
  }
  // A slider bar over a key of the "tuning car" group: the groove, its
  // knob (as wide as its picture at the groove's height) and the bar whose
  // script runs at every move and at the release.
  void slider(const std::string& name, double l, double t, double r, const std::string& key,
              float minimum, float maximum, const std::string& ops, double height = 0.025) {
    char range[64];
    std::snprintf(range, sizeof range, " min=%g max=%g", double(minimum), double(maximum));
    const std::string where = " group=\"tuning car\" key=\"" + key + "\"" + range;
    s += "  control slider sld" + name + " rect " + rect(l, t, r, t + height) + where +
         " depth=450 texture=plate.tex uv=0,0,1,1,0,0,1,1\n";
    s += "  control knob sld" + name + " rect " + rect(l, t - 0.2 * height, r, t + 1.2 * height) +
         where + " depth=300 texture=arrowplate.tex uv=0,0,1,1\n";
    s += "  button sliderbar sb" + name + where + " controls=sld" + name + ",sld" + name + "\n";
    for (size_t at = 0; at < ops.size();) {
      size_t e = ops.find('\n', at);
      if (e == std::string::npos) e = ops.size();
      s += "    " + ops.substr(at, e - at) + "\n";
      at = e + 1;
    }
    s += "  end\n";
  }
  // The turning chassis left of the panel; its parts light up as the
  // page's sliders and buttons work on them.
  void chassis_view(const char* where = "0.0 0.27 0.265 0.71") {
    s += std::string("  control meshview meshChassis rect ") + where +
         " group=\"tuning chassis\" kept=0 speed=30 direction=0.8,-0.7,-1\n";
  }
  // The car on show, turning left of the panel.
  void car_view(const char* group) {
    s += std::string("  control meshview meshCar rect 0.01 0.30 0.25 0.62 group=\"") + group +
         "\" kept=0 speed=40 direction=0,-0.35,-1\n";
  }
  // The tuning pages' wide panel over the backdrop's own: the chassis view
  // stands on its left, the wheels' rows right of it.
  void wide_panel() {
    s += "  control image picPanel rect 0.015 0.20 0.985 0.94 texture=panel.tex uv=0,0,1,1 "
         "depth=900\n";
  }
  // A bar of buttons across the panel's foot.
  void foot(const std::vector<std::vector<std::string>>& buttons, double top = 0.78) {
    // Four buttons or more take the panel's width, so that their captions
    // of eight letters stand at a readable size.
    const double span = buttons.size() > 3 ? 0.48 : 0.40;
    const double width = span / double(buttons.size());
    double left = 0.5 - span / 2;
    for (const std::vector<std::string>& b : buttons) {
      button(b[0], left + 0.005, top, left + width - 0.005, top + 0.06, b[1], b[2],
             b.size() > 3 ? b[3].c_str() : nullptr);
      left += width;
    }
  }
};

constexpr const char* kWheelKeys[4] = {"front left", "front right", "rear left", "rear right"};
constexpr const char* kWheelShort[4] = {"FL", "FR", "RL", "RR"};

// The player's balance under the title, with its caption.
void money_line(PageWriter& w) {
  w.s += w.caption("txtMoneyCaption", "0.30 0.318 0.49 0.342", "MoneyCaption");
  w.store_text("strMoney", "0.51 0.315 0.70 0.345", "player data", "money", 0, 0);
}

// Stand-ins of the career's season and race pages: the ways to the garage
// and to a practice of one's own.
void season_pages(PageWriter& w) {
  w.begin("SeasonMenu");
  money_line(w);
  w.button("Garage", 0.30, 0.40, 0.70, 0.47, "Garage",
           "command sif_prepare_for_garage_car\npush_page CarOptionsMenu", "G");
  w.button("RaceMenu", 0.30, 0.50, 0.70, 0.57, "Race", "push_page RaceMenu", "R");
  w.button("BackSeason", 0.30, 0.60, 0.70, 0.67, "Back", "pop_page", "B");
  w.end();

  w.begin("RaceMenu");
  w.button("Practice", 0.30, 0.40, 0.70, 0.47, "Practice", "push_page PracticeTrack", "P");
  w.button("BackRace", 0.30, 0.50, 0.70, 0.57, "Back", "pop_page", "B");
  w.end();
}

void practice_pages(PageWriter& w) {
  w.begin("PracticeTrack");
  money_line(w);
  w.group_text("grTrackName", "0.30 0.37 0.70 0.41", "practice track", "track name");
  w.group_text("grTrackCost", "0.30 0.42 0.70 0.46", "practice track", "track cost");
  // The garage car's class, and the class's best lap on the track on show.
  w.s += w.caption("txtClassCaption", "0.30 0.474 0.49 0.496", "ClassCaption");
  w.store_text("strClass", "0.51 0.47 0.70 0.50", "best time", "class", 0, 0);
  w.s += w.caption("txtRecordCaption", "0.30 0.514 0.49 0.536", "RecordCaption");
  w.s +=
      "  control grouptext grTrackRecord rect 0.51 0.51 0.70 0.54 depth=0 font=menu.gff "
      "justify=0 group=\"practice track\" key=\"track record lap\" value=0\n";
  w.button("NextPracticeTrack", 0.30, 0.56, 0.70, 0.62, "NextTrack",
           "group_next \"practice track\"", "N");
  w.button("PracticeTrackGo", 0.30, 0.64, 0.70, 0.70, "Practice",
           "command sif_enter_non_event_practice", "P");
  w.button("BackPracticeTrack", 0.30, 0.72, 0.70, 0.78, "Back", "pop_page", "B");
  w.end();

  w.begin("PracticeMenu");
  w.button("Drive", 0.30, 0.45, 0.70, 0.52, "Race", "command sif_goto_practice", "R");
  w.button("BackPractice", 0.30, 0.55, 0.70, 0.62, "Back", "pop_page", "B");
  w.end();
}

void garage_page(PageWriter& w) {
  w.begin("CarOptionsMenu");
  money_line(w);
  w.car_view("garage cars");
  w.store_text("strEnterShop1", "0.30 0.35 0.70 0.38", "player data", "enter shop 1", 0, 2);
  w.store_text("strEnterShop2", "0.30 0.38 0.70 0.41", "player data", "enter shop 2", 0, 2);
  struct Entry {
    const char* name;
    const char* key;
    const char* ops;
    const char* hotkey;
  };
  const Entry kEntries[] = {
      {"Yard", "Yard",
       "command sif_enter_raceshop\ncommand buy_new_car\ncommand sif_prepare_for_yard_car\n"
       "push_page CarYard",
       "Y"},
      {"SelectCar", "NextCar", "command sif_next_garage_car", "N"},
      {"Parts", "Parts", "command goto_parts_page", "P"},
      {"Repair", "Repair", "command sif_prepare_repairs\npush_page Repair", "E"},
      {"Tune", "Tune", "push_page TuneMenu", "T"},
      {"SellCar", "SellCar", "command goto_sell_car_page", "S"},
      {"Retire", "Retire", "command retire_prompt", "X"},
      {"BackGarage", "Back", "pop_page", "B"},
  };
  double top = 0.42;
  for (const Entry& e : kEntries) {
    w.button(e.name, 0.30, top, 0.70, top + 0.045, e.key, e.ops, e.hotkey);
    top += 0.0515;
  }
  w.end();
}

void yard_pages(PageWriter& w) {
  w.begin("CarYard");
  money_line(w);
  w.car_view("caryard cars");
  w.store_text("strYardTitle", "0.30 0.35 0.70 0.38", "shop info", "yard title", 0, 2);
  // The car's names, then its price and top speed, each with a caption.
  const char* kKeys[] = {"car display model", "car display skin", "car display class"};
  double top = 0.39;
  int n = 0;
  for (const char* key : kKeys) {
    w.group_text("grYard" + std::to_string(n++), PageWriter::rect(0.30, top, 0.70, top + 0.035),
                 "caryard cars", key);
    top += 0.04;
  }
  for (const char* key : {"car cost", "max speed"}) {
    const bool speed = std::string(key) == "max speed";
    w.s += w.caption("txtYardCaption" + std::to_string(n),
                     PageWriter::rect(0.30, top + 0.004, 0.49, top + 0.031).c_str(),
                     speed ? "TopSpeedCaption" : "PriceCaption");
    w.s += "  control grouptext grYard" + std::to_string(n++) + " rect " +
           PageWriter::rect(0.51, top, 0.70, top + 0.035) +
           " depth=0 font=menu.gff justify=0 group=\"caryard cars\" key=\"" + key +
           "\" value=" + (speed ? "1" : "0") + "\n";
    top += 0.04;
  }
  w.button("PrevYardCar", 0.30, 0.60, 0.49, 0.66, "PrevCar", "command sif_prev_yard_car", "K");
  w.button("NextYardCar", 0.51, 0.60, 0.70, 0.66, "NextCar", "command sif_next_yard_car", "N");
  w.button("PrevYardClass", 0.30, 0.68, 0.49, 0.74, "PrevClass", "command sif_prev_yard_class",
           "L");
  w.button("NextYardClass", 0.51, 0.68, 0.70, 0.74, "NextClass", "command sif_next_yard_class",
           "C");
  w.button("BuyCar", 0.30, 0.76, 0.49, 0.82, "Buy", "command query_car_purchase", "U");
  w.button("BackYard", 0.51, 0.76, 0.70, 0.82, "Back", "pop_page", "B");
  w.end();

  w.begin("SellCar");
  money_line(w);
  w.car_view("garage cars");
  w.group_text("grSellModel", "0.30 0.40 0.70 0.44", "garage cars", "car display model");
  w.group_text("grSellSkin", "0.30 0.45 0.70 0.49", "garage cars", "car display skin");
  w.s += w.caption("txtSellValueCaption", "0.30 0.504 0.49 0.536", "SaleValueCaption");
  w.s +=
      "  control grouptext grSellValue rect 0.51 0.50 0.70 0.54 depth=0 font=menu.gff "
      "justify=0 group=\"garage cars\" key=\"sale value\" value=0\n";
  w.button("PrevSellCar", 0.30, 0.58, 0.49, 0.64, "PrevCar", "command sif_prev_sell_car", "K");
  w.button("NextSellCar", 0.51, 0.58, 0.70, 0.64, "NextCar", "command sif_next_sell_car", "N");
  w.button("Sell", 0.30, 0.67, 0.70, 0.73, "SellCar", "command sif_confirm_car_sale", "S");
  w.button("BackSell", 0.30, 0.76, 0.70, 0.82, "Back", "pop_page", "B");
  w.end();
}

void parts_page(PageWriter& w) {
  w.begin("Parts");
  money_line(w);
  w.group_text("grPartsCar", "0.30 0.345 0.50 0.37", "garage cars", "car display model");
  w.group_text("grPartsSpeed", "0.50 0.345 0.70 0.37", "garage cars", "max speed", 1);
  struct Row {
    const char* key;     // of "parts info"
    const char* button;  // after "pb" and "pbPurchase"
  };
  const Row kRows[] = {{"tire", "Tire"},
                       {"tire width", "TireWidth"},
                       {"engine", "Engine"},
                       {"exhaust", "Exhaust"},
                       {"fuel injectors", "FuelInjectors"},
                       {"gearbox", "Gearbox"},
                       {"performance", "Performance"},
                       {"weight reduction", "WeightReduction"},
                       {"brakes", "Brakes"}};
  const char* kCommands[] = {"tire",    "tire_width",  "engine",           "exhaust", "carburetor",
                             "gearbox", "performance", "weight_reduction", "brakes"};
  double top = 0.375;
  for (int i = 0; i < 9; ++i) {
    const Row& r = kRows[i];
    const std::string k = r.key, b = r.button, c = kCommands[i];
    // Small texts, 0.018 high (the least a menu text is drawn at, 8 lines
    // of 480, and a little more): a part's name of fifteen letters, its
    // cost or "fitted" of nine. The buy button wide enough for its caption
    // at the buttons' own size.
    w.store_text("str" + b + "Message", PageWriter::rect(0.255, top + 0.011, 0.43, top + 0.029),
                 "parts info", k + " message");
    w.store_text("str" + b + "Cost", PageWriter::rect(0.435, top + 0.011, 0.54, top + 0.029),
                 "parts info", k + " cost", 0, 1);
    w.button(b + "Down", 0.545, top, 0.58, top + 0.04, "Down",
             "command sif_" + c + "_upgrade_down");
    w.button(b + "Up", 0.585, top, 0.62, top + 0.04, "Up", "command sif_" + c + "_upgrade_up");
    w.button("Purchase" + b, 0.625, top, 0.745, top + 0.04, "Buy",
             "command sif_purchase_" + c + "_upgrade");
    top += 0.045;
  }
  w.button("BackParts", 0.30, 0.79, 0.70, 0.84, "Back", "pop_page", "B");
  w.end();
}

void repair_page(PageWriter& w) {
  w.begin("Repair");
  money_line(w);
  // Back first in the focus order: the repair buttons of a new car are off.
  w.button("BackRepair", 0.30, 0.77, 0.70, 0.83, "Back", "pop_page", "B");
  struct Row {
    const char* part;  // the keys' first words
    const char* name;  // after "txt" / "pb"
    const char* command;
    const char* caption;  // the part the row is about
  };
  const Row kRows[] = {
      {"front left tire", "ReplaceFL", "sif_replace_tire_0", "TyreFL"},
      {"front right tire", "ReplaceFR", "sif_replace_tire_1", "TyreFR"},
      {"rear left tire", "ReplaceRL", "sif_replace_tire_2", "TyreRL"},
      {"rear right tire", "ReplaceRR", "sif_replace_tire_3", "TyreRR"},
      {"engine", "RepairEngine", "sif_repair_engine", "PartEngine"},
      {"rear-end", "RepairRearEnd", "sif_repair_rear_end", "PartRearEnd"},
      {"chassis", "RepairChassis", "sif_repair_chassis", "PartChassis"},
  };
  double top = 0.37;
  for (const Row& r : kRows) {
    const std::string name = r.name;
    // The part's name, its condition ("100.0%"), the price of the repair
    // (eight characters) and the fix.
    // The part's name takes twelve letters ("Pont arriere") at 0.02 high;
    // the condition and the price stand 0.022 high.
    w.s += w.caption("txtPart" + name,
                     PageWriter::rect(0.255, top + 0.009, 0.405, top + 0.031).c_str(), r.caption);
    w.store_text("txt" + name, PageWriter::rect(0.41, top + 0.009, 0.50, top + 0.031), "tuning car",
                 std::string(r.part) + " performance", 0, 1);
    w.store_text("str" + name + "Cost", PageWriter::rect(0.505, top + 0.009, 0.63, top + 0.031),
                 "tuning car", std::string(r.part) + " cost", 0, 1);
    // The plate's caption is the fix's own label; the button carries the
    // name the repair commands switch.
    w.image("pic" + name, PageWriter::rect(0.635, top, 0.735, top + 0.045));
    w.s += "  control label lbl" + name + " rect " +
           PageWriter::rect(0.645, top + 0.008, 0.725, top + 0.037) +
           " text=" + std::to_string(demo_menu_text_number("Fix")) +
           " font=menu.gff justify=2 depth=0\n";
    w.s += "  button plain pb" + name + " focus=" + std::to_string(++w.focus) + " controls=pic" +
           name + ",lbl" + name + " hotkey=" + w.spare_hotkey() + "\n    command " + r.command +
           "\n  end\n";
    top += 0.055;
  }
  w.end();
}

// The wide tuning pages' mirrored rows, as the wheels stand on the car seen
// from above: a left wheel's value and slider left of the row's caption,
// the right wheel's slider and value right of it; the front wheels' rows
// under their headings, then the rear wheels'. Fractions of the screen;
// at 640 x 480 a slider's knob travels 94 pixels.
constexpr double kLeftValue[2] = {0.265, 0.345}, kLeftSlider[2] = {0.355, 0.525},
                 kCaption[2] = {0.533, 0.703}, kRightSlider[2] = {0.711, 0.881},
                 kRightValue[2] = {0.891, 0.971};
constexpr double kTuneFirstRow = 0.32, kTuneHead = 0.03, kTuneRow = 0.038, kTuneBlock = 0.22;
constexpr double kTuneText = 0.024, kTuneGroove = 0.02, kTuneFoot = 0.85;

struct MirroredRow {
  const char* name;     // of the row's controls: "sld<name>FL", "sb<name>FL" ...
  const char* caption;  // menu text key
  const char* what;     // the slider's key after the wheel's name
  const char* text;     // the value's key after the wheel's name; "" shows the slider's
  float minimum, maximum;
};

// One axle's heading and rows from `top`; `ops(wheel, row)` is a slider's
// script. `keys` (one row) names each wheel's key whole.
template <typename Ops>
void mirrored_rows(PageWriter& w, double top, int axle, const std::vector<MirroredRow>& rows,
                   Ops ops, const char* const* keys = nullptr) {
  const int left = 2 * axle, right = left + 1;
  const char* kHeads[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
  w.number_label(std::string("txtHead") + kWheelShort[left],
                 PageWriter::rect(kLeftValue[0], top, kLeftSlider[1], top + kTuneText),
                 demo_menu_text_number(kHeads[left]));
  w.number_label(std::string("txtHead") + kWheelShort[right],
                 PageWriter::rect(kRightSlider[0], top, kRightValue[1], top + kTuneText),
                 demo_menu_text_number(kHeads[right]));
  for (size_t n = 0; n < rows.size(); ++n) {
    const MirroredRow& row = rows[n];
    const double t = top + kTuneHead + kTuneRow * double(n);
    w.number_label(std::string("txt") + row.name + (axle ? "Rear" : "Front"),
                   PageWriter::rect(kCaption[0], t, kCaption[1], t + kTuneText),
                   demo_menu_text_number(row.caption));
    for (const int k : {left, right}) {
      const std::string wheel = kWheelKeys[k];
      const std::string key = keys ? keys[k] : wheel + " " + row.what;
      const bool number = row.text[0] == '\0';
      const double* value = k == left ? kLeftValue : kRightValue;
      const double* groove = k == left ? kLeftSlider : kRightSlider;
      // A text value ("Medium") is lower, 0.0175 high (the least a menu
      // text is drawn at, 8 lines of 480, and a little more), and its cell
      // takes 0.03 of its slider's groove, so that ten characters fit it.
      const double h = number ? kTuneText : 0.0175, v = t + (kTuneText - h) / 2;
      const double wider = number ? 0 : 0.03;
      const double cell[2] = {k == left ? value[0] : value[0] - wider,
                              k == left ? value[1] + wider : value[1]};
      const double bar[2] = {k == left ? groove[0] + wider : groove[0],
                             k == left ? groove[1] : groove[1] - wider};
      w.store_text(std::string("str") + row.name + kWheelShort[k],
                   PageWriter::rect(cell[0], v, cell[1], v + h), "tuning car",
                   number ? key : wheel + " " + row.text, number ? 2 : 0, k == left ? 1 : 0);
      w.slider(row.name + std::string(kWheelShort[k]), bar[0], t + (kTuneText - kTuneGroove) / 2,
               bar[1], key, row.minimum, row.maximum, ops(k, int(n)), kTuneGroove);
    }
  }
}

void tuning_pages(PageWriter& w) {
  w.begin("TuneMenu");
  w.button("TuneWheels", 0.30, 0.36, 0.49, 0.42, "TuneWheels",
           "command sif_prepare_tuning_wheels\npush_page TuneWheels", "W");
  w.button("TuneSuspension", 0.51, 0.36, 0.70, 0.42, "TuneSuspension",
           "command sif_prepare_tuning_suspension\npush_page TuneSuspension", "U");
  w.button("TuneChassis", 0.30, 0.45, 0.49, 0.51, "TuneChassis",
           "command sif_prepare_tuning_chassis\npush_page TuneChassis", "C");
  w.button("TunePerformance", 0.51, 0.45, 0.70, 0.51, "TunePerformance",
           "command sif_prepare_tuning_performance\npush_page TunePerformance", "G");
  w.button("LoadSetup", 0.30, 0.54, 0.49, 0.60, "LoadSetup",
           "command sif_prepare_load_setup\npush_page LoadSetup", "L");
  w.button("SaveSetup", 0.51, 0.54, 0.70, 0.60, "SaveSetup",
           "command sif_prepare_save_setup\npush_page SaveSetup", "S");
  w.button("BackTune", 0.30, 0.66, 0.70, 0.72, "Back", "pop_page", "B");
  w.end();

  // Wheels: each wheel's size, pressure, toe, spacing and brake share on
  // sliders in the mirrored rows, the steering lock and the stagger; a
  // wheel's sliders light that wheel up; under the chassis each wheel's
  // five compounds, a toggle each. Done keeps the page's values.
  const std::string unlit = "highlight_part -1\n";
  auto wheel_lit = [](int k) { return "highlight_part " + std::to_string(4 + k) + "\n"; };
  w.begin("TuneWheels", unlit + "command sif_read_tuning_wheels\npop_page");
  w.wide_panel();
  w.chassis_view("0.025 0.27 0.255 0.71");
  // The garage's own limits of each value, so that any car the garage
  // holds (a loaded set-up too) stands within its slider.
  const std::vector<MirroredRow> kWheelRows = {
      {"Size", "TuneSize", "size", "", 80, 110}, {"Psi", "TunePsi", "psi", "", 5, 20},
      {"Toe", "TuneToe", "toe", "", -10, 10},    {"Spacing", "TuneSpacing", "spacing", "", 0, 11},
      {"Brake", "TuneBrake", "brake", "", 0, 1},
  };
  for (int axle = 0; axle < 2; ++axle)
    mirrored_rows(w, kTuneFirstRow + kTuneBlock * axle, axle, kWheelRows, [&](int k, int row) {
      // A rear size keeps the stagger (right minus left) from going negative.
      if (row == 0 && k == 2) return wheel_lit(k) + "command sif_update_stagger_lr";
      if (row == 0 && k == 3) return wheel_lit(k) + "command sif_update_stagger_rr";
      return wheel_lit(k);
    });
  const double lock = kTuneFirstRow + 2 * kTuneBlock + 0.005;
  w.store_text("strSteeringLock",
               PageWriter::rect(kLeftValue[0], lock, kLeftValue[1], lock + 0.025), "tuning car",
               "steering lock", 2, 1);
  w.slider("Lock", kLeftSlider[0], lock + 0.002, kLeftSlider[1], "steering lock", 7, 50,
           "highlight_part 8");
  w.number_label("txtLockHead", PageWriter::rect(kCaption[0], lock, kCaption[1], lock + 0.025),
                 demo_menu_text_number("TuneLock"));
  w.s += "  control label txtStaggerHead rect " +
         PageWriter::rect(kRightSlider[0], lock, kRightSlider[1], lock + 0.025) +
         " text=" + std::to_string(demo_menu_text_number("TuneStagger")) +
         " font=menu.gff justify=1 depth=0\n";
  w.store_text("strStagger", PageWriter::rect(kRightValue[0], lock, kRightValue[1], lock + 0.025),
               "tuning car", "stagger", 2);
  w.s += "  control label txtCompoundMessage rect " +
         PageWriter::rect(0.27, lock + 0.035, 0.97, lock + 0.06) +
         " text=" + std::to_string(demo_menu_text_number("CompoundMessage")) +
         " font=menu.gff justify=2 depth=0\n";
  w.s += w.caption("txtCompounds", "0.030 0.720 0.250 0.745", "TuneCompounds");
  static const char* kCompoundCaptions[4] = {"CompoundFL", "CompoundFR", "CompoundRL",
                                             "CompoundRR"};
  for (int k = 0; k < 4; ++k) {
    const double t = 0.752 + 0.042 * k;
    w.s += w.caption(std::string("txtCompound") + kWheelShort[k],
                     PageWriter::rect(0.030, t + 0.004, 0.075, t + 0.032).c_str(),
                     kCompoundCaptions[k]);
    for (int c = 0; c < 5; ++c) {
      const std::string n = std::string(kWheelShort[k]) + std::to_string(c);
      const double l = 0.080 + 0.035 * c;
      w.s += "  control togglebox tglCompound" + n + " rect " +
             PageWriter::rect(l, t, l + 0.030, t + 0.036) +
             " feeder=sif_tyre_compound_toggle argument=" + std::to_string(5 * k + c) +
             " uv=0,0,0.5,1,0.5,0,1,1,0.5,0,1,1 depth=400 texture=toggle.tex\n";
      // Hotkeys of their own: the page's Reset and Done have R and D.
      static constexpr char kKeys[] = "1234567890AEFGHIJKLM";
      w.s += "  button plain pbCompound" + n + " focus=" + std::to_string(++w.focus) +
             " press=click.its controls=tglCompound" + n + " hotkey=" + kKeys[5 * k + c] + "\n" +
             "    set_section \"tuning car\"\n    set_int \"compound selected\" " +
             std::to_string(5 * k + c) + "\n    " + wheel_lit(k) +
             "    command sif_set_tyre_compound\n  end\n";
    }
  }
  w.foot({{"ResetWheels", "Reset", "command sif_reset_tuning_wheels", "R"},
          {"DoneWheels", "Done", unlit + "command sif_read_tuning_wheels\npop_page", "D"}},
         kTuneFoot);
  w.end();

  // Shocks: each wheel's travel and spring on sliders, its bump and rebound
  // (page values 0.2 .. 0.8) with their texts, and its shock type below;
  // they light that corner's suspension up.
  w.begin("TuneSuspension", unlit + "command sif_read_tuning_suspension\npop_page");
  w.wide_panel();
  w.chassis_view("0.025 0.27 0.255 0.71");
  const std::vector<MirroredRow> kShockRows = {
      {"Travel", "TuneTravel", "travel", "", 5, 12},
      {"Torsion", "TuneTorsion", "torsion", "", 1, 1.5f},
      {"Compression", "TuneBump", "compression", "compression string", 0.2f, 0.8f},
      {"Rebound", "TuneRebound", "rebound", "rebound string", 0.2f, 0.8f},
  };
  for (int axle = 0; axle < 2; ++axle) {
    const double top = kTuneFirstRow + kTuneBlock * axle;
    mirrored_rows(w, top, axle, kShockRows, [&](int k, int row) {
      std::string ops = "highlight_part " + std::to_string(k) + "\n";
      if (row < 2) return ops;
      ops += "set_section \"tuning car\"\nset_int \"wheel to set\" " + std::to_string(k) + "\n";
      return ops + (row == 2 ? "command sif_update_compression_string"
                             : "command sif_update_rebound_string");
    });
    // The shock type under each wheel's rows, as wide as half the panel.
    const double shock = top + kTuneHead + kTuneRow * double(kShockRows.size());
    for (int side = 0; side < 2; ++side) {
      const int k = 2 * axle + side;
      const double l = side == 0 ? kLeftValue[0] : kRightSlider[0] - 0.09;
      const double r = side == 0 ? kLeftSlider[1] + 0.09 : kRightValue[1];
      w.store_text(std::string("strShock") + kWheelShort[k],
                   PageWriter::rect(l, shock, r, shock + 0.022), "tuning car",
                   std::string(kWheelKeys[k]) + " shock type", 0, 2);
    }
  }
  w.foot({{"ResetSuspension", "Reset", "command sif_reset_tuning_suspension", "R"},
          {"DoneSuspension", "Done", unlit + "command sif_read_tuning_suspension\npop_page", "D"}},
         kTuneFoot);
  w.end();

  // Chassis: the car's two sides above its corner weights, on sliders of
  // 20 to 40 percent: moving one corner shares the difference among the
  // other three, which always sum to 100.
  w.begin("TuneChassis", unlit + "command sif_read_tuning_chassis\npop_page");
  w.wide_panel();
  w.chassis_view("0.025 0.27 0.255 0.71");
  // The pictures' middle band (a side view is wider than tall), each half
  // the panel wide.
  const double picture_top = 0.33, picture_bottom = 0.53;
  w.s += "  control groupbitmap gbChassisLeft rect " +
         PageWriter::rect(kLeftValue[0], picture_top, kCaption[0] + 0.08, picture_bottom) +
         " uv=0,0.3125,1,0.6875 depth=400 group=\"tuning car\" key=\"chassis left\"\n";
  w.s += "  control groupbitmap gbChassisRight rect " +
         PageWriter::rect(kCaption[1] - 0.08, picture_top, kRightValue[1], picture_bottom) +
         " uv=0,0.3125,1,0.6875 depth=400 group=\"tuning car\" key=\"chassis right\"\n";
  const std::vector<MirroredRow> kWeightRows = {
      {"Weight", "TuneWeight", "weight", "", 20, 40},
  };
  const char* kCorners[4] = {"fl weight", "fr weight", "rl weight", "rr weight"};
  for (int axle = 0; axle < 2; ++axle)
    mirrored_rows(
        w, 0.57 + (kTuneHead + kTuneRow + 0.01) * axle, axle, kWeightRows,
        [](int k, int) {
          return "highlight_part 8\ncommand sif_adjust_weight_" + std::to_string(k);
        },
        kCorners);
  w.foot({{"ResetChassis", "Reset", "command sif_reset_tuning_chassis", "R"},
          {"DoneChassis", "Done", unlit + "command sif_read_tuning_chassis\npop_page", "D"}},
         kTuneFoot);
  w.end();

  // Gears: each ratio with its steps, the final drive; the third and fourth
  // gear's rows are hidden for a two-gear car. The steps light the gearbox.
  w.begin("TunePerformance", unlit + "command sif_read_tuning_performance\npop_page");
  w.chassis_view();
  const char* kGears[4] = {"First", "Second", "Third", "Fourth"};
  const char* kGearKeys[4] = {"first gear", "second gear", "third gear", "fourth gear"};
  const char* kGearCommands[4] = {"first", "second", "third", "fourth"};
  const char* kOrdinals[4] = {"1st", "2nd", "3rd", "4th"};
  for (int k = 0; k < 4; ++k) {
    const double top = 0.35 + 0.07 * k;
    const std::string gear = kGears[k];
    w.s += std::string("  control label txt") + kOrdinals[k] + " rect " +
           PageWriter::rect(0.30, top, 0.40, top + 0.04) + " text=" +
           std::to_string(demo_menu_text_number((std::string("Gear") + kOrdinals[k]).c_str())) +
           " font=menu.gff justify=0 depth=0\n";
    w.store_text("grRatio" + gear, PageWriter::rect(0.41, top, 0.52, top + 0.04), "tuning car",
                 kGearKeys[k], 2, 1);
    w.button(gear + "GearDown", 0.54, top, 0.61, top + 0.05, "Down",
             std::string("highlight_part 9\ncommand tune_gearratio_") + kGearCommands[k] + "_down");
    w.button(gear + "GearUp", 0.63, top, 0.70, top + 0.05, "Up",
             std::string("highlight_part 9\ncommand tune_gearratio_") + kGearCommands[k] + "_up");
  }
  w.s += "  control label txtFinalDrive rect 0.30 0.63 0.40 0.67 text=" +
         std::to_string(demo_menu_text_number("FinalDrive")) + " font=menu.gff justify=0 depth=0\n";
  w.store_text("grFinalDrive", "0.41 0.63 0.52 0.67", "tuning car", "final drive", 2, 1);
  w.button("FinalDriveDown", 0.54, 0.63, 0.61, 0.68, "Down",
           "highlight_part 9\ncommand sif_final_drive_down");
  w.button("FinalDriveUp", 0.63, 0.63, 0.70, 0.68, "Up",
           "highlight_part 9\ncommand sif_final_drive_up");
  w.foot(
      {{"ResetPerformance", "Reset", "command sif_reset_tuning_performance", "R"},
       {"DonePerformance", "Done", unlit + "command sif_read_tuning_performance\npop_page", "D"}});
  w.end();
}

void setup_pages(PageWriter& w) {
  // Eight rows of the set-ups folder: a row's name (an edit box on the save
  // page), its date, and its open-folder and delete marks with their buttons.
  for (const bool save : {false, true}) {
    w.begin(save ? "SaveSetup" : "LoadSetup");
    // The page's own buttons first in the focus order: a row's may be off.
    const std::string page = save ? "save" : "load";
    std::vector<std::vector<std::string>> foot = {
        {save ? "PrevSave" : "PrevLoad", "Up", "command sif_prev_" + page + "_setup_page"},
        {save ? "NextSave" : "NextLoad", "Down", "command sif_next_" + page + "_setup_page"}};
    if (save) foot.push_back({"NewFolder", "NewFolder", "command sif_new_setup_folder", "F"});
    foot.push_back({save ? "BackSave" : "BackLoad", "Back", "pop_page", "B"});
    w.foot(foot, 0.735);
    w.store_text("strFolder", "0.28 0.32 0.72 0.35", "saved setups", "current folder", 0, 2);
    for (int row = 1; row <= 8; ++row) {
      const std::string n = std::to_string(row);
      const double top = 0.36 + 0.045 * (row - 1);
      // On the save page each row's name stands in a box of its own, which
      // the pointer reaches however short the name (an empty row's too).
      if (save) w.image("picSetup" + n, PageWriter::rect(0.275, top, 0.62, top + 0.035));
      // The row's texts stand clear of the side rims of its box (0.011
      // wide): a name of eleven letters and a date ("30 SEP 2026") whole.
      w.store_text("strSetup" + n, PageWriter::rect(0.29, top + 0.006, 0.455, top + 0.029),
                   "saved setups", "save setup " + n);
      w.store_text("strDate" + n, PageWriter::rect(0.465, top + 0.008, 0.605, top + 0.027),
                   "saved setups", "save date " + n, 0, 1);
      w.image("bmpOpenFolder" + n, PageWriter::rect(0.63, top, 0.67, top + 0.035),
              "arrowplate.tex");
      w.image("bmpDelete" + n, PageWriter::rect(0.68, top, 0.72, top + 0.035));
      if (save) {
        w.s += "  button editbox ebSaveSetup" + n + " focus=" + std::to_string(++w.focus) +
               " controls=strSetup" + n + ",picSetup" + n +
               " maxchars=63 section=\"saved setups\" key=\"save setup " + n + "\" value=0\n    " +
               "set_section \"saved setups\"\n    set_int \"save setup slot\" " + n +
               "\n    command SaveSetupConfirm\n  end\n";
        w.s += "  button plain pbOpenFolder" + n + " focus=" + std::to_string(++w.focus) +
               " controls=bmpOpenFolder" + n + " hotkey=" + w.spare_hotkey() +
               "\n    set_section \"saved setups\"\n    set_int " + "\"button selected\" " + n +
               "\n    command sif_open_setup_folder\n  end\n";
      } else {
        w.s += "  button plain pbLoadSlot" + n + " focus=" + std::to_string(++w.focus) +
               " controls=strSetup" + n + ",strDate" + n + " hotkey=" + w.spare_hotkey() +
               "\n    set_section \"saved setups\"\n    set_int \"load setup slot\" " + n +
               "\n    command LoadSetupConfirm\n  end\n";
      }
      w.s += "  button plain pbDelete" + n + " focus=" + std::to_string(++w.focus) +
             " controls=bmpDelete" + n + " hotkey=" + w.spare_hotkey() +
             "\n    set_section \"saved setups\"\n    set_int " + "\"button selected\" " + n +
             "\n    command sif_delete_setup\n  end\n";
    }
    w.end();
  }
}

}  // namespace

std::string demo_garage_season_pages(const DemoCaption& caption) {
  PageWriter w{caption, "", 0};
  season_pages(w);
  return w.s;
}

std::string demo_garage_pages(const DemoCaption& caption) {
  PageWriter w{caption, "", 0};
  practice_pages(w);
  garage_page(w);
  yard_pages(w);
  parts_page(w);
  repair_page(w);
  tuning_pages(w);
  setup_pages(w);
  return w.s;
}

const char* demo_garage_enter() { return "command sif_begin_career\npush_page SeasonMenu"; }
