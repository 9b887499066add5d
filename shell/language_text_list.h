// The numbers of the language texts the program shows, with where it shows
// each, and the texts it uses as printf formats with the conversions their
// callers pass: one list for the program's text tables (shell/
// language_texts.h), which check every table against it when loading, and
// for the data tools that write the tables. Constant; any thread may read.
#pragma once
#include <string>

// The text numbers the program shows, one list for the code and the demo
// data builder (every table must hold each of them).
struct LanguageTextUse {
  int number;
  const char* use;  // where the program shows it
};
extern const LanguageTextUse kLanguageTexts[];
extern const int kLanguageTextCount;

// A text used as a format and the conversions its callers pass, in order
// ("s", "d", "sd": one letter per conversion; "%%" is no conversion).
struct LanguageFormat {
  int number;
  const char* conversions;
};
extern const LanguageFormat kLanguageFormats[];
extern const int kLanguageFormatCount;

// The conversion letters of a format text ("%5.2f of %s" gives "fs"), or
// "?" when it holds a conversion no caller may pass (%n, %*, a bad one).
std::string language_format_conversions(const char* text);
