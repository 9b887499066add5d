// The demo's language texts: the English text table and its translations
// into the other four languages, holding every text the program shows by
// number and the texts of the demo menus; and the billboards shown at the
// quit and after a quick race.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "core/tga_writer.h"
#include "shell/language_text_list.h"
#include "tools/mkdemo/demo.h"

namespace {

// The position in this array is the language number used through the rest of the code: 0 is
// English, and 1 to 4 pick the tag in kTags and, less one, the column in kDemoTranslations. The
// names also end the text files' paths, so a change of order must be made in kTags and in the
// translations' columns together.
constexpr const char* kLanguages[5] = {"english", "french", "german", "italian", "spanish"};
// Put before the English text when a number has no translation, so a text still to be translated
// shows up in the menus. English has an empty entry to keep the two arrays in step.
constexpr const char* kTags[5] = {"", "FR: ", "DE: ", "IT: ", "ES: "};

// The English texts of the numbers the program uses.
struct Text {
  // Joins this list to kLanguageTexts, which decides which numbers are looked up here.
  int number;
  // Also the base of the tagged fallback in the other languages. Leading spaces and the %
  // placeholders are part of the text and go into the table as they stand.
  const char* english;
};
// english_texts looks up each number of kLanguageTexts here and stops the program when one is
// missing, so a number added there needs a row here too. The rows need no order, as the search
// goes through them all. A number may stand twice, as 120 and 168 do, but its rows must be kept
// equal by hand: the search takes the last one and doesn't compare them.
constexpr Text kProgramTexts[] = {
    {21, "Throttle"},
    {25, "An action has no control. Leave anyway?"},
    {29, "Maximum"},
    {36, "Amateur"},
    {39, "Some help"},
    {43, "Half"},
    {67, "Event %d of %d"},
    {120, " %d seconds"},
    {168, "Watch a replay"},
    {47, "Automatic"},
    {68, "Brake"},
    {73, "Short event"},
    {84, "Cancel"},
    {106, "Camera"},
    {107, "Gear down"},
    {108, "Gear up"},
    {115, "Press the control for %s"},
    {120, " %d seconds"},
    {135, "Credits"},
    {144, "Simulation"},
    {155, "degrees"},
    {163, "Last car running"},
    {164, "Full event"},
    {168, "Watch a replay"},
    {213, "Very high"},
    {215, "Few"},
    {217, "Anisotropic"},
    {218, "Bilinear"},
    {219, "Trilinear"},
    {232, "Full length"},
    {247, "Short"},
    {248, "Half lock"},
    {263, "High"},
    {264, "High"},
    {271, "Servers listed"},
    {303, "Many"},
    {323, "None Specified"},
    {324, "Southeast US"},
    {325, "Western US"},
    {326, "Midwest US"},
    {327, "Northwest US, West Canada"},
    {328, "Northeast US, East Canada"},
    {329, "United Kingdom"},
    {330, "Continental Europe"},
    {331, "Central Asia, Middle East"},
    {332, "Southeast Asia, Pacific"},
    {333, "Africa"},
    {334, "Australia/NZ/Pacific"},
    {335, "Central, South America"},
    {337, "Look left"},
    {339, "Look right"},
    {342, "Low"},
    {343, "Low"},
    {350, "Manual"},
    {351, "Many"},
    {356, "Medium"},
    {357, "Medium"},
    {358, "miles"},
    {382, "Leave the server?"},
    {384, "Kick %s?"},
    {395, "No"},
    {398, "No joystick is attached."},
    {401, "None"},
    {402, "Low"},
    {405, "Novice"},
    {408, "Full help"},
    {418, "%dx"},
    {437, "recorded"},
    {438, "Off"},
    {441, "OK"},
    {443, "Every class"},
    {449, "A replay of that name exists. Replace it?"},
    {471, "Please wait: the menus change language"},
    {488, "Professional"},
    {491, "No help"},
    {514, "Ready"},
    {517, "Delete the replay %s?"},
    {523, "1 minute"},
    {525, "Nothing"},
    {528, "%d minutes"},
    {529, "%d seconds"},
    {532, "Tear-off"},
    {539, "The replay could not be deleted"},
    {540, "My replay"},
    {544, "Name the replay"},
    {546, "The replay is kept"},
    {552, "Do you really want to quit?"},
    {560, "Save"},
    {566, "Type a name first."},
    {589, "Series"},
    {617, "Full"},
    {619, "Single race"},
    {633, "Few"},
    {635, "Some"},
    {650, "Sponsors"},
    {654, "Start race"},
    {673, "Very short"},
    {675, "Medium"},
    {714, "Turn left"},
    {716, "Turn right"},
    {721, "Asking the servers..."},
    {738, "Replays"},
    {740, "Watch race"},
    {760, "Winner's trophy"},
    {768, "Yes"},
    {771, "Repairs between races cost more"},
    {1960, "Drop the loaded career for a new one?"},
};

}  // namespace

// Each row gives a text's number, the key by which the code finds it, and its English wording.
// Numbers must not clash with another list's, unless the wording is the same. Keys may repeat:
// "NetUp" is both 1656 and 1634, and "Career" both 1290 and 1200. A search by key then gives the
// row that stands first here, 1656 and 1290, so moving blocks of rows about can change which
// number a menu gets.
const DemoMenuText kDemoMenuTexts[] = {
    {1000, "MainMenu", "Main menu"},
    {1001, "IntroMenu", "Dirt oval racing"},
    {1002, "Intro1", "Welcome"},
    {1003, "Intro2", "to the oval"},
    {1004, "Intro3", "Press continue"},
    {1005, "GameMenu", "Game"},
    {1006, "OptionsMenu", "Options"},
    {1007, "OptionsVideo", "Video options"},
    {1008, "OptionsSound", "Sound options"},
    {1009, "OptionsControls", "Controls"},
    {1010, "OptionsGame", "Game options"},
    {1011, "QuickRaceCar", "Choose your car"},
    {1012, "QuickRaceTrack", "Choose the track"},
    {1013, "QuickRaceResults", "Results"},
    {1014, "BestTimes", "Best times"},
    {1015, "QuickRace", "Quick race"},
    {1016, "Options", "Options"},
    {1017, "Quit", "Quit"},
    {1018, "Continue", "Continue"},
    {1019, "Back", "Back"},
    {1020, "Next", "Next"},
    {1021, "Race", "Race"},
    {1022, "Video", "Video"},
    {1023, "Sound", "Sound"},
    {1024, "Controls", "Controls"},
    {1025, "GameOptions", "Game"},
    {1026, "Reset", "Reset"},
    {1027, "CarName", "Demo sprint car"},
    {1028, "CarType", "Sprint"},
    {1029, "TrackName", "Demo Oval"},
    {1030, "OptionsLanguages", "Language"},
    {1031, "Language", "Language"},
    {1032, "English", "English"},
    {1033, "French", "Francais"},
    {1034, "German", "Deutsch"},
    {1035, "Italian", "Italiano"},
    {1036, "Spanish", "Espanol"},
    {1037, "Apply", "Apply"},
    {1038, "NextCar", "Car"},
    {1039, "NextClass", "Class"},
    {1040, "NextTrack", "Next track"},
    {1041, "Celebrate", "Winner's trophy"},
    {1042, "ResultsPos", "Pos"},
    {1043, "ResultsDriver", "Driver"},
    {1044, "ResultsBestLap", "Best lap"},
    {1045, "ResultsLaps", "Laps"},
    {1046, "ResultsTime", "Time"},
    {1047, "NetGameList", "Network games"},
    {1048, "Skin", "Skin"},
    // The replay pages.
    {1049, "Replays", "Replays"},
    {1050, "ReplaysMenu", "Replays"},
    {1051, "Watch", "Watch"},
    {1052, "KeepReplay", "Keep last race"},
    {1053, "ReplayOptions", "Replay options"},
    {1054, "ReplaySelect", "Saved replays"},
    {1055, "Delete", "Delete"},
    {1056, "RecordOnOff", "Record replays"},
    {1057, "RecordEntireRace", "Whole race"},
    {1058, "RecordLength", "Record length"},
    {1059, "ResultsReplay", "Keep replay"},
    {1063, "ExportQuality", "Movie quality"},
    {1064, "ExportFps", "Movie frame rate"},
    {1065, "ReplayKey1", "1"},
    {1066, "ReplayKey2", "2"},
    {1067, "ReplayKey3", "3"},
    {1068, "ReplayKey4", "4"},
    {1069, "ReplayKey5", "5"},
    {1070, "ReplayKey6", "6"},
    {1071, "ReplayKey7", "7"},
    {1072, "ReplayKey8", "8"},
    {1073, "DeleteA", "Delete A"},
    {1074, "DeleteC", "Delete C"},
    {1075, "DeleteD", "Delete D"},
    {1076, "DeleteE", "Delete E"},
    {1077, "DeleteF", "Delete F"},
    {1078, "DeleteG", "Delete G"},
    {1079, "DeleteH", "Delete H"},
    {1080, "DeleteI", "Delete I"},
    // The network pages.
    {1650, "NetInternet", "Internet servers"},
    {1651, "NetServerBrowser", "Internet servers"},
    {1652, "NetServerDetails", "Server details"},
    {1653, "NetSort", "Sort by name"},
    {1654, "NetFilter", "Filter by location"},
    {1655, "NetDown", "Down"},
    {1656, "NetUp", "Up"},
    {1600, "Network", "Network"},
    {1601, "NetEnterName", "Network game"},
    {1602, "NetPlayerName", "Your name"},
    {1603, "NetServers", "Servers on the network"},
    {1604, "NetHost", "Host"},
    {1605, "NetJoinAddress", "Join by address"},
    {1606, "NetRefresh", "Refresh"},
    {1607, "NetSessionName", "Server name"},
    {1608, "Start", "Start"},
    {1609, "NetServerAddress", "Server address"},
    {1610, "Connect", "Connect"},
    {1611, "Paste", "Paste"},
    {1612, "NetChatroom", "Lobby"},
    {1613, "NetHeadPlayer", "Player"},
    {1614, "NetHeadCar", "Car"},
    {1615, "NetHeadPing", "Ping"},
    {1616, "NetHeadReady", "Ready"},
    {1617, "NetKick", "Kick"},
    {1618, "NetLaps", "Laps"},
    {1619, "NetCar", "Car"},
    {1620, "NetSetup", "Settings"},
    {1621, "NetLeave", "Leave"},
    {1622, "NetGameSetup", "Game settings"},
    {1623, "NetDamage", "Damage"},
    {1624, "NetMode", "Mode"},
    {1625, "NetSeries", "Series"},
    {1626, "NetClass", "Class"},
    {1627, "NetTyreWear", "Tyre wear"},
    {1628, "NetWetness", "Wetness"},
    {1629, "NetResults", "Race results"},
    {1630, "NetPos", "Pos"},
    {1631, "NetBestLap", "Best lap"},
    {1632, "NetRaceTime", "Race time"},
    {1633, "NetPoints", "Points"},
    {1634, "NetUp", "Up"},
    {1635, "NetDown", "Down"},
    // The option pages' captions.
    {1700, "OptionsVideoMore", "More video"},
    {1701, "OptionsAudio", "Sound options"},
    {1702, "OptionsInput", "Controls"},
    {1703, "CalibrateJoystick", "Joystick"},
    {1704, "ViewMovies", "Movies"},
    {1705, "Credits", "Credits"},
    {1706, "Movies", "Movies"},
    {1707, "Resolution", "Resolution"},
    {1708, "ColourDepth", "Colours"},
    {1709, "Filtering", "Filtering"},
    {1710, "Multisampling", "Smoothing"},
    {1711, "Lighting", "Lighting"},
    {1712, "HighResTextures", "Fine textures"},
    {1713, "Textures32", "32-bit textures"},
    {1714, "More", "More"},
    {1715, "EnvMapping", "Reflections"},
    {1716, "Specular", "Shine"},
    {1717, "Alpha", "Alpha"},
    {1718, "WaitRefresh", "Wait refresh"},
    {1719, "Shadows", "Shadows"},
    {1720, "Skidmarks", "Skid marks"},
    {1721, "SoundOn", "Sound"},
    {1722, "Crowd", "Crowd"},
    {1723, "Announcers", "Announcer"},
    {1724, "UiSounds", "Menu sounds"},
    {1725, "UiMusic", "Menu music"},
    {1726, "Speakers", "Speakers"},
    {1727, "Effects", "Effects"},
    {1728, "MusicVolume", "Music"},
    {1729, "KeyDefaults", "Keys"},
    {1730, "MouseDefaults", "Mouse"},
    {1731, "JoyDefaults", "Joystick"},
    {1732, "Calibrate", "Calibrate"},
    {1733, "ForceFeedback", "Feedback"},
    {1734, "Transmission", "Gears"},
    {1735, "AutoReverse", "Auto reverse"},
    {1736, "Damage", "Damage"},
    {1737, "TyreWear", "Tyre wear"},
    {1738, "Flags", "Flags"},
    {1739, "Jitter", "Jitter"},
    {1740, "RaceInfo", "Race info"},
    {1741, "TearOffs", "Tear-offs"},
    {1742, "CarTags", "Car tags"},
    {1743, "WaterTruck", "Water truck"},
    {1744, "Opponents", "Opponents"},
    {1745, "Difficulty", "Difficulty"},
    {1746, "RaceLength", "Race length"},
    {1747, "Handling", "Handling"},
    {1748, "Play", "Play"},
    {1749, "PageUp", "Page up"},
    {1750, "PageDown", "Page down"},
    {1751, "Sponsors", "Sponsors"},
    {1752, "Axis", "Axis"},
    {1753, "Min", "Min"},
    {1754, "Max", "Max"},
    {1755, "Centre", "Centre"},
    {1756, "Extras", "Extras"},
    {1757, "ExtrasMenu", "Extras"},
    {1290, "Career", "Career"},
    // The actions the Controls page lists.
    {1100, "ActionLeft", "Left"},
    {1101, "ActionRight", "Right"},
    {1102, "ActionThrottle", "Throttle"},
    {1103, "ActionBrake", "Brake"},
    {1104, "ActionGearUp", "Gear up"},
    {1105, "ActionGearDown", "Gear down"},
    {1106, "ActionCamera", "Camera"},
    {1107, "ActionHalfLock", "Half lock"},
    {1108, "ActionLookLeft", "Look left"},
    {1109, "ActionLookRight", "Look right"},
    {1110, "ActionTearOff", "Tear-off"},
    // The garage pages.
    {1200, "Career", "Career"},
    {1201, "SeasonMenu", "Season"},
    {1202, "Garage", "Garage"},
    {1203, "CarOptionsMenu", "Garage"},
    {1204, "Yard", "Race shop"},
    {1205, "CarYard", "Race shop"},
    {1206, "PrevCar", "Prev"},
    {1207, "Buy", "Buy"},
    {1208, "SellCar", "Sell car"},
    {1209, "Parts", "Parts"},
    {1210, "Repair", "Repairs"},
    {1211, "Fix", "Fix"},
    {1240, "TyreFL", "Tyre FL"},
    {1241, "TyreFR", "Tyre FR"},
    {1242, "TyreRL", "Tyre RL"},
    {1243, "TyreRR", "Tyre RR"},
    {1244, "PartEngine", "Engine"},
    {1245, "PartRearEnd", "Rear end"},
    {1246, "PartChassis", "Chassis"},
    {1247, "MoneyCaption", "Money"},
    {1248, "PriceCaption", "Price"},
    {1249, "TopSpeedCaption", "Top speed"},
    {1250, "SaleValueCaption", "Sale value"},
    {1251, "RecordCaption", "Lap record"},
    {1252, "ClassCaption", "Class"},
    {1212, "Tune", "Tune"},
    {1213, "TuneMenu", "Tuning"},
    {1214, "TuneWheels", "Wheels"},
    {1215, "TuneSuspension", "Shocks"},
    {1216, "TuneChassis", "Chassis"},
    {1217, "TunePerformance", "Gears"},
    {1218, "LoadSetup", "Load set-up"},
    {1219, "SaveSetup", "Save set-up"},
    {1220, "Done", "Done"},
    {1221, "Up", "+"},
    {1222, "Down", "-"},
    {1223, "Gear1st", "1st"},
    {1224, "Gear2nd", "2nd"},
    {1225, "Gear3rd", "3rd"},
    {1226, "Gear4th", "4th"},
    {1227, "FinalDrive", "Axle"},
    {1228, "NewFolder", "Folder"},
    {1229, "CompoundMessage", "More tyres in the parts page"},
    {1230, "RaceMenu", "Race"},
    {1231, "Practice", "Practice"},
    {1232, "PracticeTrack", "Practice track"},
    {1233, "PracticeMenu", "Practice"},
    // The tuning pages' slider captions.
    {1260, "TuneSize", "Size"},
    {1261, "TunePsi", "Psi"},
    {1262, "TuneLock", "Lock"},
    {1263, "TuneBump", "Bump"},
    {1264, "TuneRebound", "Rebound"},
    {1265, "TuneWeight", "Weight %"},
    {1266, "TuneToe", "Toe"},
    {1267, "TuneSpacing", "Spacing"},
    {1268, "TuneBrake", "Brake"},
    {1269, "TuneTravel", "Travel"},
    {1270, "TuneTorsion", "Spring"},
    {1271, "TuneStagger", "Stagger"},
    // The tuning pages' wheel headings.
    {1272, "WheelFL", "Front left"},
    {1273, "WheelFR", "Front right"},
    {1274, "WheelRL", "Rear left"},
    {1275, "WheelRR", "Rear right"},
    // The garage's class and retire buttons, the wheels page's compounds,
    // the game options' second page and the starting level.
    {1780, "PrevClass", "< Class"},
    {1781, "Retire", "Retire"},
    {1782, "TuneCompounds", "Tyres"},
    {1783, "CompoundFL", "FL"},
    {1784, "CompoundFR", "FR"},
    {1785, "CompoundRL", "RL"},
    {1786, "CompoundRR", "RR"},
    {1787, "OptionsGameMore", "More game"},
    {1788, "EventFormat", "Events"},
    {1789, "StartingLevel", "Start level"},
    {1790, "Novice", "Novice"},
    {1791, "Amateur", "Amateur"},
    {1792, "Professional", "Pro"},
};
// Taken from the array itself, so new rows are counted without a change here.
const int kDemoMenuTextCount = int(sizeof kDemoMenuTexts / sizeof kDemoMenuTexts[0]);

// Gives the wording of one text in one language. The translation is found by number alone; the
// English text passed in is used for English itself and for the tagged fallback, and isn't checked
// against the translation. After a change of an English wording, its translations must therefore
// be looked at by hand.
std::string demo_language_text(int language, int number, const std::string& english) {
  // Besides English, this catches numbers outside 0 to 4, which would otherwise index past the
  // translations' four columns or past kTags.
  if (language <= 0 || language > 4) return english;
  // A plain search from the start, where the first row with the number wins. The translations have
  // no English column, so German, language 2, is read from column 1.
  for (int i = 0; i < kDemoTranslationCount; ++i)
    if (kDemoTranslations[i].number == number) return kDemoTranslations[i].text[language - 1];
  // Reached when no row has the number: "Back" in French would become "FR: Back".
  return kTags[language] + english;
}

// Gives the length in bytes of the longest wording a menu key has in the five languages, so that
// room can be kept for all of them. The tag of an untranslated text counts too: "to the oval" has
// 11 bytes, but 15 with a tag before it. A key that isn't in the list gives 0, where
// demo_menu_text_number would stop the program.
size_t demo_menu_text_longest(const char* key) {
  size_t longest = 0;
  // The search goes on after a match, so where a key repeats, the result covers all its rows.
  for (const DemoMenuText& t : kDemoMenuTexts)
    if (std::string(t.key) == key)
      for (int language = 0; language < 5; ++language)
        longest = std::max(longest, demo_language_text(language, t.number, t.english).size());
  return longest;
}

namespace {
// Declared ahead because demo_text_longest, which stands outside the unnamed namespace, needs it
// before its definition below. Both unnamed namespace blocks are the same namespace within this
// source file, so this names the same function.
const std::map<int, std::string>& english_texts();
}  // namespace

// Does the same as demo_menu_text_longest, but by number and over the whole merged table, so it
// also reaches the program's, career, garage and saved-game texts. A number that isn't in the
// table gives 0.
size_t demo_text_longest(int number) {
  // The first use builds the table, so a missing or conflicting text can stop the program here,
  // before any file is written.
  const auto& texts = english_texts();
  const auto at = texts.find(number);
  // An unknown number must leave here, since the loop below reads the entry found.
  if (at == texts.end()) return 0;
  size_t longest = 0;
  for (int language = 0; language < 5; ++language)
    longest = std::max(longest, demo_language_text(language, number, at->second).size());
  return longest;
}

// Turns a menu key into its text number. The comparison is exact, with capitals counted, and the
// first row with the key wins.
int demo_menu_text_number(const char* key) {
  for (const DemoMenuText& t : kDemoMenuTexts)
    if (std::string(t.key) == key) return t.number;
  // A misspelt key ends the run instead of giving a menu a wrong number. No return follows, so the
  // function relies on this call not coming back.
  ETRACE_FATAL("The demo menus have no text %s", key);
}

namespace {

// A text as the table holds it: quoted, with quotes and backslashes
// escaped and line feeds as "\\n".
std::string quoted(const std::string& text) {
  // The enclosing quotes keep leading spaces part of the value, as in " %d seconds".
  std::string out = "\"";
  for (char c : text) {
    // Adds just the backslash; the character itself follows at the end of the loop. So a quote
    // becomes \" and a backslash becomes two.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      // The literal stands for three characters: two backslashes and an n. That is also what a
      // backslash followed by the letter n would give through the other path of this loop, so the
      // two can't be told apart in the table.
      out += "\\\\n";
      // Without this the raw line feed would be added as well and would split the entry over two
      // lines.
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The English text of every number the tables hold. The program's, the
// menus' and the career's lists may name a number more than once, but only
// with the same text: one number, one meaning.
const std::map<int, std::string>& english_texts() {
  // Built once, on the first call, and kept until the program ends, so the references handed out
  // stay valid. The functions called in here must not lead back to english_texts, for example
  // through demo_text_longest: entering a static's initialisation again while it runs is undefined
  // behaviour.
  static const std::map<int, std::string> kTexts = [] {
    std::map<int, std::string> given;
    // Every list goes through this check. emplace leaves an entry that is already there unchanged
    // and returns it, so the old and new wordings can be compared: a second 1019 "Back" passes
    // silently, while 1019 "Return" would stop the program.
    auto add = [&](int number, const std::string& text) {
      const auto [at, fresh] = given.emplace(number, text);
      if (!fresh && at->second != text)
        ETRACE_FATAL("The demo language table gives text %d twice: \"%s\" and \"%s\"", number,
                     at->second.c_str(), text.c_str());
    };
    // Goes by the program's own list of numbers and not by kProgramTexts, so that a number without
    // an English wording is noticed. A row of kProgramTexts whose number isn't in that list
    // doesn't reach the table from here.
    for (int i = 0; i < kLanguageTextCount; ++i) {
      const int number = kLanguageTexts[i].number;
      // Stays null when no row matches, which is what the check after the search tests.
      const Text* found = nullptr;
      // There is no break, so the last matching row is taken. Only that one is passed to add,
      // which is why differing rows within kProgramTexts would go unnoticed.
      for (const Text& t : kProgramTexts)
        if (t.number == number) found = &t;
      // Must come before the use of found below, which would otherwise go through a null pointer.
      if (!found)
        ETRACE_FATAL("The demo language table has no text %d (%s)", number, kLanguageTexts[i].use);
      add(number, found->english);
    }
    // From here on each list brings its own numbers and wordings together, so no search is needed.
    // The order of the lists doesn't change the finished table; it decides which wording the
    // message about a clash names first.
    for (int i = 0; i < kDemoMenuTextCount; ++i)
      add(kDemoMenuTexts[i].number, kDemoMenuTexts[i].english);
    for (const DemoCareerText& t : demo_career_texts()) add(t.number, t.english);
    for (const DemoCareerText& t : demo_garage_texts()) add(t.number, t.english);
    for (const DemoCareerText& t : demo_saved_game_texts()) add(t.number, t.english);
    return given;
  }();
  return kTexts;
}

// Writes one language's text file as a string, one "number = text" entry a line. The map is
// sorted, so the entries come in rising order of number whatever list they came from, and each
// language's file has the same numbers in the same order. In the English file "Back" becomes 1019
// = "Back".
std::string table(int language) {
  std::string s = "; Menu texts by number.\n";
  for (const auto& [number, english] : english_texts())
    s += std::to_string(number) + " = " + quoted(demo_language_text(language, number, english)) +
         "\n";
  return s;
}

// A 640 x 480 picture: a dusk sky over the dirt with a title across it.
std::vector<uint8_t> picture(const char* title, uint32_t sky_top, uint32_t sky_bottom) {
  // The constants below that place the title, 320 and 150, are in pixels of this size.
  constexpr int w = 640, h = 480;
  // Painted as whole 32-bit pixels first, because the text painter works on those; the bytes for
  // the file are packed afterwards.
  std::vector<uint32_t> argb(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Runs from 0 to 479/480, so it stays below 1 and the last band's mix stays just short of
      // its end colour. The bands are rows 0 to 287 for the sky, 288 to 307 for the wall and 308
      // to 479 for the dirt.
      const float fy = float(y) / h;
      uint32_t c;
      if (fy < 0.6f) {
        // Dividing by the band's height stretches its share of the picture to the full 0 to 1 of
        // the mix: row 144 has fy 0.3 and gets an even blend of the two sky colours.
        c = demo_mix(sky_top, sky_bottom, fy / 0.6f);
      } else if (fy < 0.64f) {
        // Blocks 16 pixels wide: x 0 to 15 is red, 16 to 31 light, and so on for 40 blocks across
        // the width.
        c = ((x / 16) & 1) ? 0xFFE8E8E8 : 0xFFC03030;
      } else {
        // The band's start is taken off first, so the mix begins near 0 at row 308 and reaches
        // about 0.994 at row 479.
        c = demo_mix(0xFF7A5230, 0xFF4E3420, (fy - 0.64f) / 0.36f);
      }
      argb[size_t(y) * w + size_t(x)] = c;
    }
  // Has to follow the loops above, which set every pixel and would paint over the title.
  demo_paint_text(argb, w, h, 320, 150, 6, title, 0xFFFFFFFF);
  // Three bytes a pixel, 921600 in all, to agree with the 24 bits given to tga_write. The alpha
  // byte is dropped.
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    // The lowest byte of an ARGB value is blue, so the bytes go out as blue, green, red: the
    // wall's 0xFFC03030 becomes 30 30 C0.
    bgr[i * 3] = uint8_t(argb[i]);
    bgr[i * 3 + 1] = uint8_t(argb[i] >> 8);
    bgr[i * 3 + 2] = uint8_t(argb[i] >> 16);
  }
  return tga_write(w, h, 24, bgr, true);
}

}  // namespace

// Adds the five text files and then the three billboards to the demo's data.
void demo_write_languages(DemoContext& ctx) {
  // The same number picks the file's name and the language of its table, so texts_german.str holds
  // language 2. The first pass builds the shared English table before it stores anything, so a
  // fault in the lists ends the run before the first text file.
  for (int i = 0; i < 5; ++i) {
    const std::string path = std::string("data\\shell\\texts_") + kLanguages[i] + ".str";
    demo_put_store(ctx, path.c_str(), table(i));
  }
  struct Picture {
    const char* path;
    const char* title;
    uint32_t top, bottom;
  };
  // The two colours are the top and the bottom of the sky; the wall and the dirt are the same in
  // all three pictures.
  const Picture pictures[] = {
      {"data\\misc\\loading\\billboard0.tga", "THANKS FOR RACING", 0xFF1B2A49, 0xFFE0925A},
      {"data\\misc\\loading\\billboard1.tga", "SEE YOU AT THE OVAL", 0xFF102040, 0xFF60A0D0},
      {"data\\misc\\loading\\billboard2.tga", "RVA2 DEMO", 0xFF301020, 0xFFD07040},
  };
  for (const Picture& p : pictures) {
    const std::vector<uint8_t> bytes = picture(p.title, p.top, p.bottom);
    // An empty result is how a failure to write the picture shows, so it is tested before the
    // bytes are stored; otherwise an empty file could end up in the demo.
    if (bytes.empty()) ETRACE_FATAL("The demo picture %s does not fit its file", p.path);
    demo_add_data(ctx, p.path, bytes.data(), bytes.size());
  }
}
