// The text numbers the program shows and the formats among them.
#include "shell/language_text_list.h"

#include <cstring>

// Rows run in ascending order with one row per number, so a text with several uses names them in
// one row, as 263 does. The use is a description and not a full list: 441 also labels the button
// of the no-joystick box. The header's extern declaration gives this const array external linkage,
// so the include above must stay.
const LanguageTextUse kLanguageTexts[] = {
    {21, "the accelerate action's name"},
    {25, "the question when an action is unassigned"},
    {29, "particles at the top level"},
    {36, "career and handling difficulty, level 1"},
    {39, "handling difficulty 1, second line"},
    {43, "car damage at half"},
    {47, "the automatic transmission"},
    {67, "the lobby's event number (a format of the event and the count)"},
    {68, "the brake action's name"},
    {73, "the first event format"},
    {84, "Cancel on the replay save box"},
    {106, "the camera action's name"},
    {107, "the gear down action's name"},
    {108, "the gear up action's name"},
    {115, "the prompt of a binding capture (a format of the action's name)"},
    {120, "the seconds after the minutes of the replay recording length (a format of the seconds)"},
    {135, "the title of the credits"},
    {144, "handling difficulty 3"},
    {155, "the unit after a track's banking"},
    {163, "the lobby's last-car-running mode"},
    {164, "the second event format"},
    {168, "the title of the direct replay list"},
    {213, "skid marks at level 4"},
    {215, "particles low"},
    {217, "filtering setting 3"},
    {218, "filtering setting 1"},
    {219, "filtering setting 2"},
    {232, "career race length 3"},
    {247, "career race length 1"},
    {248, "the steering lock action's name"},
    {263, "skid marks at level 3, and the high lighting detail"},
    {264, "a high replay export quality"},
    {271, "the internet server list's status while no update runs"},
    {303, "career opponents 2"},
    {323, "the internet server location 0"},
    {324, "the internet server location 1"},
    {325, "the internet server location 2"},
    {326, "the internet server location 3"},
    {327, "the internet server location 4"},
    {328, "the internet server location 5"},
    {329, "the internet server location 6"},
    {330, "the internet server location 7"},
    {331, "the internet server location 8"},
    {332, "the internet server location 9"},
    {333, "the internet server location 10"},
    {334, "the internet server location 11"},
    {335, "the internet server location 12"},
    {337, "the look left action's name"},
    {339, "the look right action's name"},
    {342, "skid marks at level 1"},
    {343, "a low replay export quality"},
    {350, "the manual transmission"},
    {351, "particles high"},
    {356, "skid marks at level 2"},
    {357, "a medium replay export quality"},
    {358, "the unit after a track's length"},
    {382, "the question before leaving a network server"},
    {384, "the question before kicking a player (a format of the player's name)"},
    {395, "Cancel on the quit question"},
    {398, "the notice that no joystick is attached"},
    {401, "nothing chosen: multisampling or particles off, no sponsor"},
    {402, "the low lighting detail"},
    {405, "career and handling difficulty, level 0"},
    {408, "handling difficulty 0, second line"},
    {418, "multisampling on (a format of the sample count)"},
    {437, "the word after a replay recording length"},
    {438, "skid marks and car damage off"},
    {441, "OK on the replay list's boxes and the checksum mismatch box"},
    {443, "the lobby's every-class setting"},
    {449, "the question before a kept replay replaces one of its name"},
    {471, "the notice shown while the menus reload in a new language"},
    {488, "career and handling difficulty, level 2"},
    {491, "handling difficulty 2, second line"},
    {514, "the lobby's Ready button"},
    {517, "the question before a replay is overwritten or deleted (a format of the replay's name)"},
    {523, "a replay recording length of one minute"},
    {525, "a replay recording length of nothing"},
    {528, "a replay recording length of minutes (a format of the minutes)"},
    {529, "a replay recording length of seconds only (a format of the seconds)"},
    {532, "the tear-off action's name"},
    {539, "the notice that a replay could not be deleted"},
    {540, "the name a kept replay is offered"},
    {544, "the replay save box's message"},
    {546, "the notice that the replay was kept"},
    {552, "the quit question"},
    {560, "OK on the replay save box"},
    {566, "the notice that a kept replay needs a name"},
    {589, "the lobby's series mode"},
    {617, "full car damage"},
    {619, "the lobby's single-race mode"},
    {633, "career opponents 0"},
    {635, "particles medium"},
    {650, "the title of the sponsor credits"},
    {654, "the host's Start button in the lobby"},
    {673, "career race length 0"},
    {675, "career race length 2"},
    {714, "the turn left action's name"},
    {716, "the turn right action's name"},
    {721, "the internet server list's status while it updates"},
    {738, "the title of the replay list"},
    {740, "the lobby's button while a race runs"},
    {760, "a winning animation's gallery name"},
    {768, "OK on the quit question"},
    {771, "the repairs page's message in an event"},
    {1960, "the main menu's Career question while a loaded career is in hand"},
};
// Other files see the array only as an extern of unknown size and cannot apply sizeof to it, so
// the count is taken here and follows the rows by itself.
const int kLanguageTextCount = int(sizeof kLanguageTexts / sizeof kLanguageTexts[0]);

// Each row ties a text to the argument types its callers pass to snprintf. With "d" for 418, a
// table text holding "%s" would make snprintf read an integer as a pointer; check_formats compares
// every row with the loaded table and raises a fatal error on a mismatch. A number without a row
// formats as an empty string. The lookup takes the first row that matches, so a number should
// appear once.
const LanguageFormat kLanguageFormats[] = {
    {67, "dd"},
    {115, "s"},
    {120, "d"},
    {384, "s"},
    {418, "d"},
    {450, "s"},
    {517, "s"},
    {528, "d"},
    {529, "d"},
    // The garage pages: a car's number of the count, a purchase or sale
    // question of a name and a price, a compound offer, a weight
    // reduction's name, the delete questions of a set-up and a folder.
    {96, "dd"},
    {76, "ss"},
    {587, "ss"},
    {671, "s"},
    {745, "s"},
    {159, "s"},
    {160, "s"},
};
// Bounds the row lookup and the check at loading in shell/language_texts.cpp.
const int kLanguageFormatCount = int(sizeof kLanguageFormats / sizeof kLanguageFormats[0]);

// Walks the text once and adds one letter per conversion, so both order and number count when the
// result is compared with a row: "%d of %d" gives "dd". A text without conversions gives an empty
// string. The "?" result can equal no row, since the rows hold only "s" and "d". The text must not
// be null.
std::string language_format_conversions(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    // Moves past the '%'. If the text ends here, p stands on the terminator; the flag loop below
    // tests *p first because strchr would also find a terminator in its list.
    ++p;
    // For "%%", p is on the second sign and the loop's own step moves past it, so "100%% of %s"
    // gives just "s".
    if (*p == '%') continue;
    // Flags, width and precision as digits only; a "*" takes an argument the
    // callers never pass.
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    // In "%5.2f" the width 5 is already skipped; this takes ".2" and leaves p on the "f". A point
    // without digits is accepted too.
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // Length modifiers are not skipped, so "%ld" meets the default case at its "l" and gives "?".
    // This fits callers that pass a plain int.
    switch (*p) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      // A character is passed to a variadic function as an int, so it shares the letter of the
      // integer conversions.
      case 'c': out += 'd'; break;
      case 's': out += 's'; break;
      // These take a double. No row uses "f" at present, so a listed text with such a conversion
      // fails the check.
      case 'f':
      case 'g':
      case 'e': out += 'f'; break;
      // Also reached when the text ends inside a conversion, as in "50%". Returning here keeps the
      // loop's step from moving p past the terminator.
      default: return "?";
    }
  }
  return out;
}
