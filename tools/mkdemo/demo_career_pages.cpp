/*
 * Builds one long string of page definitions and, on the side, records which shell-store keys
 * those pages show. Small helpers emit single controls; others lay out button rows, text lines and
 * tables, and demo_career_pages() joins the finished pages. store_text() adds the section and key
 * it emits to the static set behind shown_keys(). demo_career_shell_store() builds the pages once
 * to fill that set, then returns empty entries for the keys its caller's store lacks. Pages refer
 * to each other by the names in their push_page and race operations, so renaming a page means
 * changing those too.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/mkdemo/demo.h"

// The career's season and event pages in the menu source form: the season
// menu, the race menu, the series lists, schedule and standings, the event
// information, the qualifying, heat and main pages with their results,
// the prize pages, the event-over and series-over pages and the
// sponsorship page. Every text a page shows comes from the shell store,
// where the career's commands write it, or is a caption of the language
// tables (demo_career_texts). Rows stand 0.04 apart, so that the menu
// font stays readable at 640 x 480.
namespace {

// Captions and titles of the career pages, language text numbers.
enum Caption : int {
  // The numbers run on without a gap from 1300 to kClass, which is 1366. A new caption belongs at
  // the end: one put in between shifts the number of each caption after it. The enumerator alone
  // gives no words; captions() needs an entry for it as well.
  kCareer = 1300,
  kSeason,
  kEnterSeries,
  kSchedule,
  kStandings,
  kRaceMenu,
  kNextEvent,
  kEnterEvent,
  kSkip,
  kHotLaps,
  kQualify,
  kSponsors,
  kAccept,
  kPrevious,
  kSkipRest,
  kSeriesList,
  kRaceSchedule,
  kPointsStandings,
  kEventInformation,
  kQualifying,
  kYourQualifying,
  kQualifyingResults,
  kPrize,
  kYourHeat,
  kHeat,
  kHeatResults,
  kYourMain,
  kMain,
  kMainResults,
  kAppearance,
  kEventOver,
  kSeriesOver,
  kSponsorship,
  kPracticeResults,
  kUp,
  kDown,
  kRace,
  kContinue,
  kBack,
  kOk,
  kNext,
  kBest,
  kGarage,
  kLeaveCareer,
  kYear,
  kMoney,
  kStartingGrid,
  kBeforeEvent,
  kYourPractice,
  kLapTimes,
  kSkipQualifying,
  kEntryCost,
  kTrackLength,
  kLapRecord,
  kLapsCaption,
  kWinnings,
  kPoints,
  kEventCaption,
  kOffer,
  kEvents,
  kPays,
  kPosition,
  kWetness,
  kWind,
  kOrder,
  kBestLap,
  kClass
};
// The number lies below the range of Caption and captions() has no entry for it, so its text has
// to come from another language table. The same holds for 1042, 1045 and 1046, which
// results_page() uses as plain numbers.
constexpr int kDriverCaption = 1043;  // the results pages' "Driver"

// The table is built on the first call and lives until the program ends, so a caller may keep the
// reference. Each entry pairs its number with its text, so adding one here renumbers nothing.
const std::vector<DemoCareerText>& captions() {
  static const std::vector<DemoCareerText> kCaptions = {
      {kCareer, "Career"},
      {kSeason, "Season"},
      {kEnterSeries, "Enter series"},
      {kSchedule, "Schedule"},
      {kStandings, "Standings"},
      {kRaceMenu, "Race menu"},
      {kNextEvent, "Next event"},
      {kEnterEvent, "Enter event"},
      {kSkip, "Skip event"},
      {kHotLaps, "Hot laps"},
      {kQualify, "Qualify"},
      {kSponsors, "Sponsors"},
      {kAccept, "Accept"},
      {kPrevious, "Previous"},
      {kSkipRest, "Skip rest"},
      {kSeriesList, "Series"},
      {kRaceSchedule, "Race schedule"},
      {kPointsStandings, "Standings"},
      {kEventInformation, "Event info"},
      {kQualifying, "Qualifying"},
      {kYourQualifying, "Your laps"},
      {kQualifyingResults, "Qualifiers"},
      {kPrize, "Prize money"},
      {kYourHeat, "Your heat"},
      {kHeat, "Heat"},
      {kHeatResults, "Heat results"},
      {kYourMain, "Your main"},
      {kMain, "Main"},
      {kMainResults, "Main results"},
      {kAppearance, "Appearance"},
      {kEventOver, "Event over"},
      {kSeriesOver, "Series over"},
      {kSponsorship, "Sponsorship"},
      {kPracticeResults, "Practice"},
      {kUp, "Up"},
      {kDown, "Down"},
      {kRace, "Race"},
      {kContinue, "Continue"},
      {kBack, "Back"},
      {kOk, "OK"},
      {kNext, "Next"},
      {kBest, "Best"},
      {kGarage, "Garage"},
      {kLeaveCareer, "Leave"},
      {kYear, "Year"},
      {kMoney, "Earnings"},
      {kStartingGrid, "Starting grid"},
      {kBeforeEvent, "The event"},
      {kYourPractice, "Your practice"},
      {kLapTimes, "Lap times"},
      {kSkipQualifying, "Skip qualifying"},
      {kEntryCost, "Entry cost"},
      {kTrackLength, "Track length"},
      {kLapRecord, "Lap record"},
      {kLapsCaption, "Laps"},
      {kWinnings, "Winnings"},
      {kPoints, "Points"},
      {kEventCaption, "Event"},
      {kOffer, "Offer"},
      {kEvents, "Events"},
      {kPays, "Pays"},
      {kPosition, "Position"},
      {kWetness, "Track"},
      {kWind, "Wind"},
      {kOrder, "Your run"},
      {kBestLap, "Best lap"},
      {kClass, "Class"},
      // The program's texts of the best-money page and of leaving the career.
      {390, "Best season earnings"},
      {391, "Your season made the table!"},
      {561, "Save the career first?"},
      {1298, "This series has no event left this season."},
  };
  return kCaptions;
}

// Coordinates are shares of the page and are rounded to three decimals here, not in the callers: a
// right edge of 0.06 + 0.88 / 3 - 0.01 becomes 0.343. Four values between 0 and 1 make 28
// characters, well within the buffer.
std::string rect(double l, double t, double r, double b) {
  char s[96];
  std::snprintf(s, sizeof s, "rect %.3f %.3f %.3f %.3f", l, t, r, b);
  return s;
}

// The control carries the number of its text, not the words. The name is written without quotes
// between spaces, so it must hold no space itself; lines() and fields() turn the spaces of a key
// into underscores before they use it as a name.
std::string label(const std::string& name, double l, double t, double r, double b, int text,
                  int justify = 2) {
  return "  control label " + name + " " + rect(l, t, r, b) + " text=" + std::to_string(text) +
         " font=menu.gff justify=" + std::to_string(justify) + " depth=0\n";
}

// Every shell-store key the pages show, by section: the shell store must
// hold them before a page is drawn.
std::map<std::string, std::set<std::string>>& shown_keys() {
  // The set only grows and is never cleared. Repeats fall together, so a key shown on several
  // pages, such as "money" of "player data", is held once, and building the pages a second time
  // changes nothing. The map keeps the sections sorted, which fixes the order of
  // demo_career_shell_store()'s output.
  static std::map<std::string, std::set<std::string>> keys;
  return keys;
}

std::string store_text(const std::string& name, double l, double t, double r, double b,
                       const std::string& section, const std::string& key, int justify = 0) {
  // Recording the key at the moment the control is emitted keeps the set in step with the pages. A
  // storetext control written as a plain string elsewhere would go unrecorded, and
  // demo_career_shell_store() would not supply its key.
  shown_keys()[section].insert(key);
  return "  control storetext " + name + " " + rect(l, t, r, b) + " font=menu.gff section=\"" +
         section + "\" key=\"" + key + "\" justify=" + std::to_string(justify) + " value=0\n";
}

// A page's backdrop and panel.
std::string backdrop(const std::string& name, const std::string& escape = "pop_page") {
  // The page is left open: the caller appends its controls and buttons and then the closing "end"
  // line. `escape` may hold several operations separated by newlines. Depths fall from 1000 and
  // 900 here to 500 for the button plates and 0 for the labels, so a new picture needs a depth
  // that fits this order.
  return "page " + name + "\n" + demo_escape_script(escape) +
         "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n" +
         "  control image picPanel rect 0.04 0.04 0.96 0.96 texture=panel.tex uv=0,0,1,1 "
         "depth=900\n";
}

// The page's title, its backdrop and panel.
std::string head(const std::string& name, int title, const std::string& escape = "pop_page") {
  // The title must be a language text number. A page whose title is a store text starts from
  // backdrop() instead, as best_money_page() does.
  return backdrop(name, escape) + label("txtTitle", 0.25, 0.06, 0.75, 0.11, title);
}

// Buttons along the bottom of the page, left to right.
struct Button {
  // The stem of three control names: "Ok" gives picOk, txtOk and pbOk. It therefore has to be
  // unique among the buttons of a page.
  std::string name;
  int caption;
  char hotkey;
  // One operation a line, separated by newlines and without indentation, which buttons() adds.
  std::string ops;
  // The caption's control, when the page's own "txt" + name is another.
  std::string caption_control = "";
  // A caption the career writes: the key of "skip label" (section
  // "heat info" or "main info"), in place of the caption text.
  std::string caption_section = "";
};

// Buttons at the bottom of the page, three a row (the last row lowest),
// each wide enough for a caption of eleven letters at 640 x 480; two a row
// hold captions of eighteen.
std::string buttons(const std::vector<Button>& list, double top = 0.86, int first_focus = 1,
                    size_t per_row = 3) {
  // Pictures and captions collect in `s`, the button blocks in `bs`. They are joined in that order
  // at the end, so that the controls a button lists are already defined above it.
  std::string s, bs;
  const size_t kPerRow = per_row;
  // Rounds up: nine buttons at three a row give (9 + 2) / 3 = 3 rows, four give 2. `per_row` must
  // not be 0, as it is the divisor here. An empty list gives no rows and the result is an empty
  // string.
  const size_t rows = (list.size() + kPerRow - 1) / kPerRow;
  // The row spans 0.06 to 0.94, so a button's share is 0.293 at three a row and 0.44 at two. The
  // plate is drawn 0.01 narrower, which leaves the gap to its neighbour.
  const double width = 0.88 / double(kPerRow);
  int focus = first_focus;
  for (size_t i = 0; i < list.size(); ++i) {
    const Button& b = list[i];
    const size_t row = i / kPerRow;
    // `top` is the upper edge of the last row and the earlier rows stack above it: nine buttons
    // stand at 0.69, 0.775 and 0.86. More buttons therefore grow up towards the page's texts, not
    // off the bottom. `row` is at most rows - 1, so the unsigned subtraction cannot wrap.
    const double row_top = top - 0.085 * double(rows - 1 - row);
    const double left = 0.06 + width * double(i % kPerRow);
    s += "  control image pic" + b.name + " " +
         rect(left, row_top, left + width - 0.01, row_top + 0.07) +
         " texture=plate.tex uv=0,0,1,1 depth=500\n";
    // The name chosen here is used twice, for the caption control and in the button's controls
    // list, so the two agree whichever name is taken.
    const std::string text = b.caption_control.empty() ? "txt" + b.name : b.caption_control;
    // A caption section takes the place of the caption number: the Skip button of NonPlayerHeat
    // passes kSkip, but its caption is the "skip label" of "heat info" and the number goes unused.
    if (b.caption_section.empty())
      s += label(text, left + 0.01, row_top + 0.017, left + width - 0.02, row_top + 0.053,
                 b.caption);
    else
      s += store_text(text, left + 0.01, row_top + 0.017, left + width - 0.02, row_top + 0.053,
                      b.caption_section, "skip label", 2);
    bs += "  button plain pb" + b.name + " focus=" + std::to_string(focus++) + " controls=pic" +
          b.name + "," + text + " hotkey=" + std::string(1, b.hotkey) + "\n";
    // Splits the operations at their newlines, so "command a\npush_page B" becomes two indented
    // lines. The last one needs no newline: `end` then becomes the size, `at` goes one past it and
    // the loop stops. A closing newline adds no blank line, and empty operations add none at all.
    size_t at = 0;
    while (at < b.ops.size()) {
      size_t end = b.ops.find('\n', at);
      if (end == std::string::npos) end = b.ops.size();
      bs += "    " + b.ops.substr(at, end - at) + "\n";
      at = end + 1;
    }
    bs += "  end\n";
  }
  return s + bs;
}

// Lines of "section"/"key" texts, one under the other from `top`.
std::string lines(const std::string& section, const std::vector<std::string>& keys, double top,
                  const std::string& prefix = "str") {
  // Rows are 0.045 apart. With a top of 0.16 the third row starts at 0.25 and its text runs from
  // 0.254 to 0.281.
  std::string s;
  for (size_t i = 0; i < keys.size(); ++i) {
    const double t = top + 0.045 * double(i);
    // The control is named after its key: "player name" gives "strplayer_name". Two blocks on one
    // page that show the same key need different prefixes to keep their names apart;
    // QualifyingSession passes "strPlayer" for its second block.
    std::string n = prefix;
    for (char c : keys[i]) n += c == ' ' ? '_' : c;
    // 0.027 high: a line of 46 characters fits the panel's width.
    s += store_text(n, 0.10, t + 0.004, 0.90, t + 0.031, section, keys[i], 2);
  }
  return s;
}

// Lines as above, each with its caption (a text number) on the left and
// its value right of it; a caption of 0 gives the line the whole width.
struct Field {
  std::string key;
  int caption = 0;
};
std::string fields(const std::string& section, const std::vector<Field>& rows, double top) {
  std::string s;
  for (size_t i = 0; i < rows.size(); ++i) {
    const double t = top + 0.045 * double(i);
    std::string n = "str";
    for (char c : rows[i].key) n += c == ' ' ? '_' : c;
    // Text number 0 cannot serve as a caption, as it stands for none. A row without one looks just
    // like a row of lines().
    if (!rows[i].caption) {
      s += store_text(n, 0.10, t + 0.004, 0.90, t + 0.031, section, rows[i].key, 2);
      continue;
    }
    // substr(3) drops the "str" of the value's name: the key "entry cost" gives the value
    // strentry_cost and the caption txtentry_costCaption. The caption ends at 0.44 and the value
    // starts at 0.47, so neither can grow much without the other being moved.
    s += label("txt" + n.substr(3) + "Caption", 0.10, t + 0.004, 0.44, t + 0.031, rows[i].caption,
               0);
    s += store_text(n, 0.47, t + 0.004, 0.90, t + 0.031, section, rows[i].key, 0);
  }
  return s;
}

// A table of 8 rows: each column a key pattern ("pos %d") and a control
// pattern ("strPos%d") over a share of the width.
struct Column {
  // Both patterns go to snprintf with the row number as the one argument, so each must hold a
  // single %d and no other conversion. Rows count from 0: eight rows of "pos %d" ask the store for
  // "pos 0" to "pos 7".
  const char* key;
  const char* control;
  double left, right;
};

std::string table(const std::string& section, const std::vector<Column>& columns, double top,
                  int rows = 8) {
  // The height follows from the row count. Eight rows from a top of 0.21 put the last text at
  // 0.529 to 0.556, which has to stay above the upper button row.
  std::string s;
  for (int i = 0; i < rows; ++i) {
    const double t = top + 0.045 * double(i);
    for (const Column& c : columns) {
      // Room for 63 characters and the closing zero. snprintf cuts a longer name short without a
      // sign, and the shortened key would no longer be the one meant.
      char key[64], control[64];
      std::snprintf(key, sizeof key, c.key, i);
      std::snprintf(control, sizeof control, c.control, i);
      // Texts 0.027 high: a row of 46 characters fits the panel's width.
      s += store_text(control, c.left, t + 0.004, c.right, t + 0.031, section, key, 0);
    }
  }
  return s;
}

// Lays out eight rows that act as buttons. `pick` is inserted as it stands, unlike Button::ops, so
// the caller has to indent each of its lines and end it with a newline.
std::string series_select_page(const std::string& name, const std::string& pick) {
  std::string s = head(name, kSeriesList);
  std::string bs;
  for (int i = 0; i < 8; ++i) {
    // Eight plates 0.075 apart: the first starts at 0.16 and the last runs from 0.685 to 0.75,
    // above the button row at 0.87.
    const double t = 0.16 + 0.075 * double(i);
    const std::string n = std::to_string(i);
    s += "  control image picSeries" + n + " " + rect(0.08, t, 0.92, t + 0.065) +
         " texture=plate.tex uv=0,0,1,1 depth=500\n";
    // Texts 0.024 high in the plate's middle, clear of its side rims (0.026
    // wide): a name of 23 characters, a class of 16 and a purse of 10 fit
    // their columns.
    const double top = t + 0.0205, bottom = t + 0.0445;
    s += store_text("txtSeries" + n, 0.11, top, 0.46, bottom, "series list", "series " + n);
    s += store_text("strClassName" + n, 0.47, top, 0.73, bottom, "series list", "class " + n);
    s += store_text("txtPurse" + n, 0.74, top, 0.89, bottom, "series list", "purse " + n);
    // Row 0 has focus 1 and hotkey 1, row 7 has focus 8 and hotkey 8, while "button selected" gets
    // the row counted from 0. `pick` must stay behind the two set operations, so that its command
    // runs with the chosen row already in the store. The button lists the plate and the series
    // name, not the class or the purse.
    bs += "  button plain pbSeries" + n + " focus=" + std::to_string(i + 1) +
          " controls=picSeries" + n + ",txtSeries" + n + " hotkey=" + std::to_string(i + 1) +
          "\n    set_section \"series list\"\n" + "    set_int \"button selected\" " + n + "\n" +
          pick + "  end\n";
  }
  s += bs;
  // Focus goes on at 9 because the eight rows above hold 1 to 8. A change in the number of rows
  // has to change this start as well.
  s += buttons({{"Up", kUp, 'U', "command sif_series_list_up"},
                {"Down", kDown, 'D', "command sif_series_list_down"},
                {"Back", kBack, 'B', "pop_page"}},
               0.87, 9);
  return s + "end\n";
}

// A starting grid of 16 rows across the panel, the player's row marked by
// the career; the page's Race starts the session.
std::string grid_page(const std::string& name, const std::string& race,
                      const std::string& skip_rest) {
  // Escape leaves the grid where it is: the race or the skip goes on.
  std::string s = head(name, kStartingGrid, "");
  // These rows are 0.04 apart, closer than the 0.045 of table(). The sixteenth then ends at 0.15 +
  // 0.60 + 0.035 = 0.785; at 0.045 it would end at 0.86 and touch the buttons.
  for (int i = 0; i < 16; ++i) {
    const double t = 0.15 + 0.04 * double(i);
    const std::string n = std::to_string(i);
    s += store_text("strDriver" + n, 0.10, t, 0.90, t + 0.035, "starting grid", "driver " + n, 0);
  }
  return s + buttons({{"Race", kRace, 'R', race}, {"SkipRemainder", kSkipRest, 'S', skip_rest}}) +
         "end\n";
}

// A page that counts a prize up: Escape pays it and goes on, as OK does.
std::string prize_page(const std::string& name, const std::string& section, const char* ok) {
  // `ok` is a bare command name; "command " is put in front of it here for both Escape and the
  // button. The placing and the prize come from the caller's section, while the money below them
  // is that of "player data", whatever the prize was for.
  return head(name, kPrize, std::string("command ") + ok) +
         lines(section, {"placing", "prize money"}, 0.30) +
         store_text("strMoney", 0.10, 0.50, 0.90, 0.55, "player data", "money", 2) +
         buttons({{"Ok", kOk, 'O', std::string("command ") + ok}}) + "end\n";
}

// Shared by the heats and the mains. `up`, `down` and `go_on` are bare command names that get
// "command " put in front here; `laps` is a whole list of operations, because it also pushes a
// page.
std::string results_page(const std::string& name, int title, const std::string& section,
                         const char* up, const char* down, const char* go_on,
                         const std::string& laps) {
  // Escape goes on as Continue does.
  std::string s = head(name, title, std::string("command ") + go_on);
  // Columns as wide as their longest text in the menu font (about 0.022
  // of the width a letter).
  // All inside the panel's frame (0.04 .. 0.96), clear of it.
  s += label("txtPos", 0.06, 0.15, 0.12, 0.19, 1042, 0);
  // The captions and the table below set their columns separately, so a column that moves has to
  // be changed in both places. The dividing line at 0.460 stands in the gap between the driver,
  // which ends at 0.45, and the best lap, which starts at 0.47.
  s += label("txtDriver", 0.13, 0.15, 0.45, 0.19, 1043, 0);
  s += label("txtBest", 0.47, 0.15, 0.59, 0.19, kBest, 0);
  s += label("txtLaps", 0.60, 0.15, 0.68, 0.19, 1045, 0);
  s += label("txtTime", 0.69, 0.15, 0.85, 0.19, 1046, 0);
  s += label("txtMain", 0.86, 0.15, 0.94, 0.19, kMain, 0);
  s += "  control image bmpVertLine rect 0.460 0.15 0.463 0.57 texture=plate.tex uv=0,0,1,1 "
       "depth=400\n";
  // The keys are those of `section`, so heats and mains fill the same layout from their own
  // sections. The results hold eight rows at a time; the Up and Down commands are what brings
  // other entries into view.
  s += table(section,
             {{"pos %d", "strPos%d", 0.06, 0.12},
              {"driver %d", "strDriver%d", 0.13, 0.45},
              {"best lap %d", "strBestLap%d", 0.47, 0.59},
              {"laps %d", "strLaps%d", 0.61, 0.68},
              {"race time %d", "strRaceTime%d", 0.69, 0.85},
              {"main %d", "strMain%d", 0.86, 0.94}},
             0.21);
  // Four buttons at three a row make two rows: Up, Down and the lap times at 0.775, Continue alone
  // at 0.86. The laps button borrows text 1045, the caption of the laps column.
  s += buttons({{"Up", kUp, 'U', std::string("command ") + up},
                {"Down", kDown, 'D', std::string("command ") + down},
                {"ViewAllLapTimes", 1045, 'L', laps},
                {"Continue", kContinue, 'C', std::string("command ") + go_on}});
  return s + "end\n";
}

// The player's lap times of a session, eight rows a page ("time %d" of
// `section`), with Up, Down and Back; Escape goes back as Back does.
std::string lap_times_page(const std::string& name, const std::string& section, const char* up,
                           const char* down) {
  // Heats and mains pass the section of their results page here. The keys do not clash, as this
  // page reads "time %d" and the results table reads "race time %d".
  return head(name, kLapTimes) + table(section, {{"time %d", "strTime%d", 0.30, 0.70}}, 0.20) +
         buttons({{"Up", kUp, 'U', std::string("command ") + up},
                  {"Down", kDown, 'D', std::string("command ") + down},
                  {"Back", kBack, 'B', "pop_page"}}) +
         "end\n";
}

// The best-money table a new season shows when the season's earnings
// entered it: titles and the way back from the program's texts.
std::string best_money_page() {
  const std::string section = "best money";
  // Starts from backdrop() because both title lines are store texts. The Continue button is
  // written out by hand, since buttons() can take a store caption only from the key "skip label"
  // and this one is under "pop message".
  std::string s = backdrop("BestMoney") +
                  store_text("strTitle", 0.20, 0.06, 0.80, 0.11, section, "page title", 2) +
                  store_text("strTitle2", 0.15, 0.12, 0.85, 0.16, section, "page title 2", 2) +
                  label("txtDriver", 0.10, 0.20, 0.50, 0.24, kDriverCaption, 0) +
                  label("txtYear", 0.52, 0.20, 0.66, 0.24, kYear, 0) +
                  label("txtMoney", 0.68, 0.20, 0.92, 0.24, kMoney, 0) +
                  table(section,
                        {{"best money name_%d", "strBestMoneyName_%d", 0.10, 0.50},
                         {"best money year_%d", "strBestMoneyYear_%d", 0.52, 0.66},
                         {"best money_%d", "strBestMoney_%d", 0.68, 0.92}},
                        0.26);
  // The caption is the page's "pop message" ("Continue").
  s += "  control image picContinue " + rect(0.35, 0.86, 0.65, 0.93) +
       " texture=plate.tex uv=0,0,1,1 depth=500\n" +
       store_text("txtContinue", 0.36, 0.877, 0.64, 0.913, section, "pop message", 2) +
       "  button plain pbContinue focus=1 controls=picContinue,txtContinue hotkey=C\n"
       "    pop_page\n  end\n";
  return s + "end\n";
}

}  // namespace

// captions() sits in the unnamed namespace; this passes its table on to the code that fills the
// language tables.
const std::vector<DemoCareerText>& demo_career_page_texts() { return captions(); }

// Joins the pages one after the other; each must close with its own "end" line or the next would
// run into it. Each call builds the whole string anew and, through store_text(), records the keys.
// CarOptionsMenu, SaveGame and LoadGame are pushed from here but are not among the pages joined
// here.
std::string demo_career_pages() {
  std::string s;
  // The season: the player's date, money and series, and the ways on.
  s +=
      head("SeasonMenu", kSeason) +
      lines("player data",
            {"player name", "date", "money", "enter series message", "current series"}, 0.16) +
      buttons(
          {{"Garage", kGarage, 'G', "command sif_prepare_for_garage_car\npush_page CarOptionsMenu"},
           {"RaceMenu", kRaceMenu, 'R', "command sif_goto_career_race_menu"},
           {"Schedule", kSchedule, 'S',
            "command sif_prepare_series_list\npush_page RaceScheduleSelectSeries"},
           {"Standings", kStandings, 'T',
            "command sif_prepare_series_list\npush_page PointsStandingsSelectSeries"},
           {"Sponsors", kSponsors, 'P', "command goto_sponsorship_page"},
           {"SaveGame", kDemoSaveCaption, 'V', "command sif_prepare_save_game\npush_page SaveGame"},
           {"LoadGame", kDemoLoadCaption, 'L', "command sif_prepare_save_game\npush_page LoadGame"},
           {"Back", kBack, 'B', "pop_page"},
           {"ExitCareer", kLeaveCareer, 'X', "command sif_exit_career_prompt"}}) +
      "end\n";
  s += best_money_page();
  s += head("RaceMenu", kRaceMenu) +
       lines("player data", {"date", "money", "enter series message", "current series"}, 0.16) +
       buttons({{"EnterSeries", kEnterSeries, 'E',
                 "command sif_prepare_series_list\npush_page EnterEventSelectSeries"},
                {"NextEvent", kNextEvent, 'N', "command sif_goto_next_event"},
                {"Practice", kPracticeResults, 'P', "command goto_practice_page"},
                {"Back", kBack, 'B', "pop_page"}}) +
       "end\n";
  // The three lists differ in name and in what a chosen row does. This one pushes no page of its
  // own, so where it leads is up to the command; the next two prepare their texts and then push a
  // fixed page.
  s += series_select_page("EnterEventSelectSeries", "    command sif_enter_event_select_series\n");
  s += series_select_page("RaceScheduleSelectSeries",
                          "    command sif_prepare_race_schedule\n    push_page RaceSchedule\n");
  s += series_select_page(
      "PointsStandingsSelectSeries",
      "    command sif_prepare_points_standings\n    push_page PointsStandings\n");
  s += head("RaceSchedule", kSchedule) +
       lines("race schedule info", {"series name", "last event date"}, 0.14) +
       table("race schedule info", {{"event %d", "strEvent%d", 0.10, 0.90}}, 0.26) +
       buttons({{"Up", kUp, 'U', "command sif_race_schedule_up"},
                {"Down", kDown, 'D', "command sif_race_schedule_down"},
                {"Back", kBack, 'B', "pop_page"}}) +
       "end\n";
  s += head("PointsStandings", kPointsStandings) +
       lines("points standings info", {"series name", "current year", "number events done"}, 0.14) +
       table("points standings info", {{"driver %d", "txtDriver%d", 0.10, 0.90}}, 0.30) +
       buttons({{"Up", kUp, 'U', "command sif_points_standings_up"},
                {"Down", kDown, 'D', "command sif_points_standings_down"},
                {"Back", kBack, 'B', "pop_page"}}) +
       "end\n";
  // Twelve rows from 0.13 end at 0.656, above the single button row. Rows without a caption number
  // take the whole width, so their store text has to make sense by itself.
  s += head("EventInfo", kEventInformation) +
       fields("event info",
              {{"series"},
               {"event date"},
               {"event date 2"},
               {"event number", kEventCaption},
               {"track"},
               {"vehicle class"},
               {"entry cost", kEntryCost},
               {"prize money", kPrize},
               {"track length", kTrackLength},
               {"lap record", kLapRecord},
               {"points message"},
               {"error message"}},
              0.13) +
       buttons({{"EnterEvent", kEnterEvent, 'E', "command sif_enter_event"},
                {"SkipEvent", kSkip, 'S', "command skip_event_prompt"},
                {"Back", kBack, 'B', "pop_page"}}) +
       "end\n";
  // The event: qualifying (format 0 simulates practice).
  const std::string skip_rest = "command sif_skip_remainder";
  // The pages of a running event take Escape as their Continue, or leave
  // it (a page of choices, a grid): a way back would leave the entry paid
  // and the event unfinished.
  const std::string stay = "";
  // Two buttons a row, since "Skip qualifying" has fifteen letters and a plate at three a row
  // holds eleven. The page is reached from PracticeSession after sif_skip_practice and from
  // EventPracticeResults after sif_prepare_qualifying, so either command has to leave "qualifying
  // info" ready.
  s += head("QualifyingSession", kQualifying, stay) +
       fields("qualifying info",
              {{"order", kOrder}, {"prize money", kPrize}, {"track wetness"}, {"wind"}}, 0.16) +
       lines("player data", {"current series", "money"}, 0.40, "strPlayer") +
       buttons({{"HotLaps", kHotLaps, 'H', "command sif_goto_hot_laps"},
                {"Qualify", kQualify, 'Q', "command sif_goto_qualifying"},
                {"SkipQualifying", kSkipQualifying, 'S',
                 "command sif_skip_qualifying\npush_page OverallQualifyingResults"},
                {"SkipRemainder", kSkipRest, 'R', skip_rest}},
               0.86, 1, 2) +
       "end\n";
  // Format 1: the event's page before its practice.
  s += head("PreEventInfo", kBeforeEvent,
            "command sif_prepare_practice\npush_page PracticeSession") +
       lines("event info", {"series", "event date", "event date 2", "track", "vehicle class"},
             0.16) +
       buttons(
           {{"Continue", kContinue, 'C', "command sif_prepare_practice\npush_page PracticeSession"},
            {"SkipRemainder", kSkipRest, 'R', skip_rest}}) +
       "end\n";
  // Continue passes over the practice and goes straight to QualifyingSession; Practice drives it
  // and names EventPracticeResults as the page. The operations of Continue are written a second
  // time for Escape, and the two copies have to change together.
  s += head("PracticeSession", kPracticeResults,
            "command sif_skip_practice\npush_page QualifyingSession") +
       fields("practice info",
              {{"session number", kPracticeResults},
               {"num laps", kLapsCaption},
               {"track wetness"},
               {"wind"}},
              0.16) +
       buttons(
           {{"Continue", kContinue, 'C', "command sif_skip_practice\npush_page QualifyingSession"},
            {"Practice", kPracticeResults, 'P', "race \"event practice\" \"EventPracticeResults\""},
            {"SkipRemainder", kSkipRest, 'R', skip_rest}}) +
       "end\n";
  s += head("EventPracticeResults", kPracticeResults,
            "command sif_prepare_qualifying\npush_page QualifyingSession") +
       fields("practice results", {{"best lap time", kBestLap}}, 0.20) +
       buttons({{"Continue", kContinue, 'C',
                 "command sif_prepare_qualifying\npush_page QualifyingSession"},
                {"SkipRemainder", kSkipRest, 'R', skip_rest},
                {"ViewAllLapTimes", 1045, 'L',
                 "command sif_prepare_practice_lap_times\npush_page PracticeLapTimes"}}) +
       "end\n";
  s += lap_times_page("PracticeLapTimes", "practice results", "sif_practice_lap_times_up",
                      "sif_practice_lap_times_down");
  s += head("PlayersQualifyingResults", kYourQualifying,
            "command sif_prepare_overall_qualifying_results\npush_page OverallQualifyingResults") +
       lines("qualifying results", {"lap 1 time", "lap 2 time"}, 0.20) +
       buttons({{"Continue", kContinue, 'C',
                 "command sif_prepare_overall_qualifying_results\npush_page "
                 "OverallQualifyingResults"}}) +
       "end\n";
  // Two ways lead here: from PlayersQualifyingResults after its prepare command, and from
  // QualifyingSession after sif_skip_qualifying. Both have to fill the table's keys before the
  // page is pushed. The columns have no caption row, so the table can start at 0.17.
  s += head("OverallQualifyingResults", kQualifyingResults,
            "command sif_overall_qualifying_results_continue") +
       table("qualifying results",
             {{"pos %d", "strPos%d", 0.07, 0.14},
              {"driver %d", "strDriver%d", 0.15, 0.60},
              {"best lap %d", "strBestLap%d", 0.61, 0.80},
              {"heat %d", "strHeat%d", 0.81, 0.93}},
             0.17) +
       buttons({{"Up", kUp, 'U', "command sif_overall_qualifying_results_up"},
                {"Down", kDown, 'D', "command sif_overall_qualifying_results_down"},
                {"Continue", kContinue, 'C', "command sif_overall_qualifying_results_continue"}}) +
       "end\n";
  s += prize_page("QualifyingPrizeMoney", "qualifying results", "sif_qualifying_prize_money_ok");
  // Heats.
  s += head("PlayerHeat", kYourHeat, stay) +
       fields("heat info",
              {{"heat number", kHeat},
               {"num laps", kLapsCaption},
               {"prize money", kPrize},
               {"track wetness"},
               {"wind"}},
              0.16) +
       buttons({{"Race", kRace, 'R', "command sif_goto_heat_grid"},
                {"SkipRemainder", kSkipRest, 'S', skip_rest}}) +
       "end\n";
  // The empty string after the Skip operations holds the place of caption_control, so that "heat
  // info" lands in caption_section. Two buttons a row give the caption from the store more room
  // than three would.
  s += head("NonPlayerHeat", kHeat, "command sif_non_player_heat_continue\npush_page HeatResults") +
       fields("heat info", {{"heat number", kHeat}, {"num laps", kLapsCaption}}, 0.16) +
       buttons({{"Continue", kContinue, 'C',
                 "command sif_non_player_heat_continue\npush_page HeatResults"},
                {"Skip", kSkip, 'S', "command sif_heat_skip_to_race", "", "heat info"}},
               0.86, 1, 2) +
       "end\n";
  // The race operation carries the name of the results page as text; it has to match the name
  // given to results_page() just below.
  s += grid_page("HeatGrid", "race \"event heat\" \"HeatResults\"", skip_rest);
  s += results_page("HeatResults", kHeatResults, "heat results", "sif_heat_results_up",
                    "sif_heat_results_down", "sif_heat_results_continue",
                    "command sif_prepare_heat_lap_times\npush_page HeatLapTimes");
  s += lap_times_page("HeatLapTimes", "heat results", "sif_heat_lap_times_up",
                      "sif_heat_lap_times_down");
  s += prize_page("HeatPrizeMoney", "heat results", "sif_heat_prize_money_ok");
  // Mains.
  s += head("PlayerMain", kYourMain, stay) +
       fields("main info",
              {{"main"},
               {"num laps", kLapsCaption},
               {"prize money", kPrize},
               {"track wetness"},
               {"wind"}},
              0.16) +
       buttons({{"Race", kRace, 'R', "command sif_goto_main_grid"},
                {"SkipRemainder", kSkipRest, 'S', skip_rest}}) +
       "end\n";
  // The page has a label txtSkipRemainder of its own, so the button's caption is named
  // txtSkipRemainderPlate. With the default name there would be two controls called
  // txtSkipRemainder. The AcceptOffer button of the Sponsorship page does the same.
  s += head("NonPlayerMain", kMain, "command sif_non_player_main_continue\npush_page MainResults") +
       fields("main info", {{"main"}, {"num laps", kLapsCaption}}, 0.16) +
       label("txtSkipRemainder", 0.10, 0.34, 0.90, 0.38, kSkipRest) +
       buttons({{"Continue", kContinue, 'C',
                 "command sif_non_player_main_continue\npush_page MainResults"},
                {"Skip", kSkip, 'S', "command sif_main_skip_to_race", "", "main info"},
                {"SkipRemainder", kSkipRest, 'R', skip_rest, "txtSkipRemainderPlate"}},
               0.86, 1, 2) +
       "end\n";
  s += grid_page("MainGrid", "race \"event main\" \"MainResults\"", skip_rest);
  s += results_page("MainResults", kMainResults, "main results", "sif_main_results_up",
                    "sif_main_results_down", "sif_main_results_continue",
                    "command sif_prepare_main_lap_times\npush_page MainLapTimes");
  s += lap_times_page("MainLapTimes", "main results", "sif_main_lap_times_up",
                      "sif_main_lap_times_down");
  s += prize_page("MainPrizeMoney", "main results", "sif_main_prize_money_ok");
  // The end of the event and of the series.
  s +=
      head("AppearanceMoney", kAppearance, "command sif_appearance_money_ok") +
      store_text("strAppearanceMoneyMid", 0.10, 0.30, 0.90, 0.35, "appearance info",
                 "appearance money", 2) +
      label("txtAppearanceMoneyMid", 0.10, 0.24, 0.90, 0.28, kAppearance) +
      label("txtAppearanceMoneyHigh", 0.10, 0.16, 0.90, 0.20, kAppearance) +
      store_text("strAppearanceMoneyHigh", 0.10, 0.21, 0.90, 0.26, "appearance info",
                 "appearance money", 2) +
      store_text("strSponsorPaysYou", 0.10, 0.36, 0.90, 0.41, "appearance info", "sponsor message",
                 2) +
      store_text("strSponsorMoney", 0.10, 0.42, 0.90, 0.47, "appearance info", "sponsor money", 2) +
      store_text("strMoney", 0.10, 0.55, 0.90, 0.60, "player data", "money", 2) +
      buttons({{"Ok", kOk, 'O', "command sif_appearance_money_ok"}}) + "end\n";
  // Reads the same "event info" section as EventInfo and PreEventInfo, so a key renamed for one of
  // them concerns the others too. The result, winnings and championship points are shown on this
  // page alone.
  s += head("EventOver", kEventOver, "command sif_event_over_continue") +
       fields("event info",
              {{"series"},
               {"event number", kEventCaption},
               {"track"},
               {"best result"},
               {"total winnings", kWinnings},
               {"championship points", kPoints}},
              0.16) +
       buttons({{"Continue", kContinue, 'C', "command sif_event_over_continue"}}) + "end\n";
  s += head("SeriesOver", kSeriesOver, "command sif_series_over_continue") +
       fields("series info",
              {{"series"},
               {"vehicle class"},
               {"events entered", kEvents},
               {"series points", kPoints},
               {"position", kPosition}},
              0.16) +
       buttons({{"Continue", kContinue, 'C', "command sif_series_over_continue"}}) + "end\n";
  // The prize is read from "series results", not from the "series info" that SeriesOver shows.
  s += prize_page("SeriesPrizeMoney", "series results", "sif_series_prize_money_ok");
  // A practice of one's own, after its session.
  s += head("NonEventPracticeResults", kYourPractice) +
       fields("practice results", {{"best lap time", kBestLap}}, 0.20) +
       buttons({{"Continue", kContinue, 'C', "pop_page"}}) + "end\n";
  // Sponsors.
  s += head("Sponsorship", kSponsorship) +
       lines("sponsor info",
             {"current sponsor", "current sponsor 2", "current sponsor 3", "message"}, 0.14) +
       label("txtSelectSponsor", 0.10, 0.34, 0.90, 0.38, kSponsors) +
       label("txtSponsorNumberCaption", 0.10, 0.39, 0.44, 0.43, kOffer, 0) +
       store_text("strSponsorNumber", 0.47, 0.39, 0.90, 0.43, "sponsor info", "sponsor number", 0) +
       store_text("strSponsor", 0.10, 0.44, 0.90, 0.48, "sponsor info", "sponsor name", 2) +
       label("txtNumEventsCaption", 0.10, 0.49, 0.44, 0.53, kEvents, 0) +
       store_text("strNumEvents", 0.47, 0.49, 0.90, 0.53, "sponsor info", "num events", 0) +
       label("txtSponsorMoneyCaption", 0.10, 0.54, 0.44, 0.58, kPays, 0) +
       store_text("strMoney", 0.47, 0.54, 0.90, 0.58, "sponsor info", "money", 0) +
       store_text("strVehicleClass", 0.10, 0.59, 0.90, 0.63, "sponsor info", "class", 2) +
       label("txtAcceptOffer", 0.10, 0.66, 0.90, 0.70, kAccept) +
       "  control image bmpPrevSpon rect 0.05 0.44 0.09 0.48 texture=arrowplate.tex uv=1,0,0,1 "
       "depth=500\n"
       "  control image bmpNextSpon rect 0.91 0.44 0.95 0.48 texture=arrowplate.tex uv=0,0,1,1 "
       "depth=500\n"
       "  control image gbSponsor rect 0.40 0.705 0.60 0.765 texture=plate.tex uv=0,0,1,1 "
       "depth=500\n" +
       buttons({{"PrevSponsor", kPrevious, 'P', "command sif_prev_sponsor"},
                {"NextSponsor", kNext, 'N', "command sif_next_sponsor"},
                {"AcceptOffer", kAccept, 'A', "command sif_accept_offer", "txtAcceptOfferPlate"},
                {"Back", kBack, 'B', "pop_page"}}) +
       "end\n";
  // By now shown_keys() holds the key of each store text above, which is what
  // demo_career_shell_store() counts on.
  return s;
}

// Gives operations in the form of Button::ops, one a line and without indentation. The career has
// to begin before SeasonMenu is pushed, as that page shows the player's texts from the store.
const char* demo_career_enter_career() { return "command sif_begin_career\npush_page SeasonMenu"; }

namespace {
// Whether the store text already gives the key in the section.
bool store_text_has(const std::string& text, const std::string& section, const std::string& key) {
  // The heading has to stand on a line of its own with a newline before it, which is the form
  // demo_career_shell_store() writes.
  const std::string head = "\n[" + section + "]\n";
  // A section may occur more than once in the text, as added entries come under a heading of their
  // own, so the search goes on after a heading that does not hold the key.
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    // When no further heading follows, find() gives npos, the largest value of its type, and min()
    // turns that into the end of the text.
    const size_t end = std::min(text.find("\n[", at + head.size()), text.size());
    // The search starts on the heading's own closing newline, so a key directly under the heading
    // is found too. The newline before and the " =" behind make the whole key match: "money" finds
    // neither "prize money =" nor "money 2 =".
    const size_t line = text.find("\n" + key + " =", at + head.size() - 1);
    // A hit past `end` belongs to a later section and does not count.
    if (line != std::string::npos && line < end) return true;
  }
  return false;
}
}  // namespace

// Returns only what has to be appended to `existing`; entries already there keep their values, and
// those added are empty. The pages are built first and their text dropped, because that fills
// shown_keys(); without it the set could be empty and nothing would be added. Once the result has
// been appended, a second call returns an empty string.
std::string demo_career_shell_store(const std::string& existing) {
  (void)demo_career_pages();
  std::string s;
  for (const auto& [section, keys] : shown_keys()) {
    std::string lines;
    for (const std::string& key : keys)
      if (!store_text_has(existing, section, key)) lines += key + " = \"\"\n";
    // A section that lacks nothing gets no heading. The newline in front ends up before the
    // bracket, where store_text_has() looks for it.
    if (!lines.empty()) s += "\n[" + section + "]\n\n" + lines;
  }
  return s;
}
