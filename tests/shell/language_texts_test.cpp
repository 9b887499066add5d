// Language texts: the table of the current language, the copy rules of
// `qsshell_load_string`, format checks and the language page's colours.
#include <cstring>
#include <string>

#include "catalogue/language.h"
#include "shell/language_texts.h"
#include "shell/shell_commands.h"
#include "tests/shell/menu_fixture.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Each test writes its tables into a scratch data folder, calls language_init and only then loads,
// since loading reads the current language's file. The language code is given no store, so no test
// depends on a saved choice.
class LanguageTextsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    use_data_dir();
    language_set_store(nullptr);
  }
  void write_table(const char* language, const std::string& text) {
    write_file_text(dir_.path() + "/shell/texts_" + language + ".str", text);
  }
  // A language counts as installed in the page test once these files exist; those without this
  // call are passed over.
  void install(const char* language) {
    write_file_text(dir_.path() + "/shell/" + language + ".rc", "x");
    write_file_text(dir_.path() + "/shell/menu_" + language + ".ex", "x");
    write_table(language, "1 = \"x\"\n");
  }
};

TEST_F(LanguageTextsTest, TextsAreCopiedAndTerminatedWithinTheBuffer) {
  // The doubled escapes put two backslashes and an n into the file. The t after \xe9 is no hex
  // digit, so it ends that escape.
  write_table("english", "358 = \"miles\"\n471 = \"two\\\\nlines\"\n20 = \"\xe9t\xe9\"\n");
  language_init();
  ASSERT_EQ(qsshell_load_language_dll(), 1);
  char buffer[8];
  struct Case {
    // The size includes the terminator and the copied count does not: "miles" fits whole in 6, is
    // cut to the 4 characters of "mile" in 5, and leaves only the terminator in 1.
    int number, size, copied;
    const char* text;
  } cases[] = {
      {358, 8, 5, "miles"},    {358, 6, 5, "miles"},    {358, 5, 4, "mile"},
      {358, 1, 0, ""},         {471, 8, 7, "two\nlin"},  // "\\n" in the file is a line feed
      {20, 8, 3, "\xe9t\xe9"},                           // Windows-1252 bytes as they stand
      {999, 8, 0, ""},                                   // missing
      {-1, 8, 0, ""},                                    // outside 0 .. 65535
      {65536, 8, 0, ""},
  };
  for (const Case& c : cases) {
    // Refilled for each case, so that text left by the one before, such as the first two cases'
    // equal "miles", cannot pass for a fresh copy.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(qsshell_load_string(c.number, buffer, c.size), c.copied)
        << c.number << " size " << c.size;
    EXPECT_STREQ(buffer, c.text) << c.number << " size " << c.size;
  }
  EXPECT_EQ(qsshell_load_string(358, nullptr, 8), 0);
  buffer[0] = 'z';
  EXPECT_EQ(qsshell_load_string(358, buffer, 0), 0);
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(buffer[0], 'z');
  qsshell_free_language_dll();
  EXPECT_EQ(qsshell_load_string(358, buffer, 8), 0);
  EXPECT_STREQ(qsshell_text(358), "");
}

TEST_F(LanguageTextsTest, EachTextKeepsItsOwnStorageWhileTheTableIsLoaded) {
  write_table("english", "768 = \"Yes\"\n395 = \"No\"\n551 = \"Retire?\"\n");
  language_init();
  ASSERT_EQ(qsshell_load_language_dll(), 1);
  // Three texts of one call, as a question box takes them.
  const char* question = qsshell_text(551);
  const char* yes = qsshell_text(768);
  const char* no = qsshell_text(395);
  EXPECT_STREQ(question, "Retire?");
  EXPECT_STREQ(yes, "Yes");
  EXPECT_STREQ(no, "No");
  // Asked again, and after missing texts, each stays where it was.
  EXPECT_STREQ(qsshell_text(999), "");
  // Compares the pointers, not the characters: a repeated lookup must return the same storage.
  EXPECT_EQ(qsshell_text(768), yes);
  EXPECT_STREQ(question, "Retire?");
  // A reload hands out the new table's texts.
  write_table("english", "768 = \"Oui\"\n");
  // The earlier pointers are not read after this point, as they are only promised to hold while
  // their table is loaded. Text 395 is gone afterwards, so a reload replaces the table and does
  // not merge into it.
  ASSERT_EQ(qsshell_load_language_dll(), 1);
  EXPECT_STREQ(qsshell_text(768), "Oui");
  EXPECT_STREQ(qsshell_text(395), "");
}

TEST_F(LanguageTextsTest, AMissingTableLoadsWithoutTexts) {
  language_init();
  // A missing file still returns 1, and lookups then give an empty string, not null.
  EXPECT_EQ(qsshell_load_language_dll(), 1);
  EXPECT_STREQ(qsshell_text(358), "");
}

TEST_F(LanguageTextsTest, FormatTextsMustHoldExactlyTheirCallersConversions) {
  EXPECT_EQ(language_format_conversions("Replace %s?"), "s");
  // One letter for each conversion that takes an argument: width and precision are dropped and %%
  // adds nothing, which leaves "df".
  EXPECT_EQ(language_format_conversions("%d of %5.2f, 100%%"), "df");
  // %n writes through a pointer and * takes an extra int, so both give "?", which cannot equal a
  // list such as "s".
  EXPECT_EQ(language_format_conversions("%n"), "?");
  EXPECT_EQ(language_format_conversions("%*d"), "?");
  write_table("english", "517 = \"Replace %s?\"\n");
  language_init();
  qsshell_load_language_dll();
  EXPECT_EQ(qsshell_format_string(517, "race one"), "Replace race one?");
  // An int calls for "d" where text 517 holds "s"; the result is empty, so the number never
  // reaches %s.
  EXPECT_EQ(qsshell_format_string(517, 3), "");    // not this text's argument
  EXPECT_EQ(qsshell_format_string(358, "x"), "");  // not a format text
  write_table("english", "517 = \"Replace %s %s%n?\"\n");
  // A table with the wrong conversions stops the load itself, before any caller can format with
  // it.
  EXPECT_FATAL(qsshell_load_language_dll(),
               "Language text 517 in " + data_dir_ +
                   "shell\\texts_english.str must hold the conversions \"s\": "
                   "\"Replace %s %s%n?\"");
}

TEST_F(LanguageTextsTest, LanguagePageMarksTheChosenOrTheNextInstalledLanguage) {
  install("english");
  install("german");
  language_init();
  MenuSource src = pages({"OptionsLanguages"});
  for (const char* name : {"txtEnglish", "txtFrench", "txtGerman", "txtItalian", "txtSpanish"})
    src.pages[0].controls.push_back(fixture_control(kControlImage, name));
  load(src);
  auto set_of = [&](const char* name) {
    return qsshell_control(qsshell_find_control(page("OptionsLanguages"), name)).colour_set;
  };
  setup_language_page();
  // Colour set 2 marks the language in use and 1 the others.
  EXPECT_EQ(set_of("txtEnglish"), 2);
  EXPECT_EQ(set_of("txtGerman"), 1);
  set_language_french();  // not installed: German is the next one up
  EXPECT_STREQ(language_get_name(), "german");
  EXPECT_EQ(set_of("txtGerman"), 2);
  // The mark follows the language actually set, not the one asked for.
  EXPECT_EQ(set_of("txtFrench"), 1);
  EXPECT_EQ(set_of("txtEnglish"), 1);
  // Spanish is not installed either; the search runs past the end of the list to English and does
  // not stay on German.
  set_language_spanish();  // wraps round to English
  EXPECT_EQ(set_of("txtEnglish"), 2);
}

}  // namespace
