// The ".str" text format: tokens, lines, escapes, the writer's rules and
// round trips.
#include <cfloat>
#include <climits>
#include <clocale>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/store_format.h"
#include "tests/store/store_fixture.h"

namespace {

// Tests the text form of a Store from both ends. Table rows go through load_text into the
// fixture's store, and describe() turns the key that find_key returns into a short text with its
// type and value, so one string comparison checks both. The escape, hex and string-writing helpers
// are also called directly, without a file. The round-trip tests need a fixed order: save_text
// first leaves out.str behind, then a second Store loads that file and is compared with the first.
struct ValueCase {
  const char* value;     // the text after "k = "
  const char* expected;  // describe() of the key, or "error" for a parsing failure
};

// In a value: the longest match wins and, between equal lengths, the rule
// listed first (integer, float, data, quoted text, bare text).
const ValueCase kValues[] = {
    {"12", "int 12"},
    {"-5", "int -5"},
    {"+7", "int 7"},
    {"007", "int 7"},
    {"99999999999", "int 2147483647"},  // saturates
    {"-99999999999", "int -2147483648"},
    {"-2147483648", "int -2147483648"},
    {"12abc", "string 12abc"},
    {"1e5", "string 1e5"},
    {"12 34", "string 12 34"},
    {"1.", "float 1"},
    {".5", "float 0.5"},
    {"1.e5", "float 1e+05"},
    {"-2.5E-1", "float -0.25"},
    {"+.5e+1", "float 5"},
    {"1.5e", "string 1.5e"},
    {"1.0e400", "float 3.4028235e+38"},  // saturates at the largest float
    {"-1.0e40", "float -3.4028235e+38"},
    {"1.0e-400", "float 0"},
    {"#0A1b", "data 0a1b"},
    {"#", "data "},  // zero-length data
    {"#0a1", "string #0a1"},
    {"#xy", "string #xy"},
    {"", "string "},
    {"   ", "string "},
    {"  padded text  ", "string padded text"},
    {"abc ; comment", "string abc"},
    {"5 ; comment", "int 5"},
    {"\"quoted; {text}, = [x]\"", "string quoted; {text}, = [x]"},
    {"\"\"", "string "},
    {"\"12\"", "string 12"},
    {"\"abc\" def", "string abc\" def"},
    {"a=b[c]#d\"e", "string a=b[c]#d\"e"},
    {"a\\,b\\;c\\{d\\}", "string a,b;c{d}"},
    {"{ }", "empty[]"},
    {"{}", "empty[]"},
    {"{1,-2, +3 }", "int[] 1,-2,3"},
    {"{1.0, 2.5,.5}", "float[] 1,2.5,0.5"},
    {"{a, \"b, c\", 5x,\"\"}", "string[] a|b, c|5x|"},
    {"{\"5\"}", "string[] 5"},
    {"{#0a}", "error"},     // data is no list element
    {"{1, 2.5}", "error"},  // mixed kinds
    {"{1.0, a}", "error"},
    {"{a, 1}", "error"},
    {"{1,2,}", "error"},  // trailing comma
    {"{,}", "error"},
    {"{1 2}", "string[] 1 2"},  // "1 2" is one bare text
    {"{1", "error"},            // a list does not continue on the next line
    {"{1}x", "error"},
    {"5 {", "error"},  // a value followed by a second value
    {"a}", "error"},
    {"\"a\" {", "error"},
    {"abc\\", "error"},  // a backslash before the line feed
};

// Values hold quotes, blanks and backslashes: the printed form is the case's
// number and letters only, and a failure names the value itself.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << case_identifier(c.value); }

// gtest builds a new fixture object for each row of kValues and hands the row over through
// GetParam().
class ValueTokens : public StoreTest, public ::testing::WithParamInterface<ValueCase> {};

// The row's text becomes the one line "k = <value>". Two rows show the matching rule at work: in
// "12 34" the integer rule matches 2 characters but bare text matches all 5, so it is a string; in
// "12" both match 2 and the integer rule, listed first, wins.
TEST_P(ValueTokens, ScanAsTheTableSays) {
  const ValueCase& c = GetParam();
  SCOPED_TRACE(std::string("value: ") + c.value);
  // The added line feed matters to the row that ends in a backslash: it puts the backslash
  // directly before the line end, which is the failure that row expects.
  int result = load_text(std::string("k = ") + c.value + "\n");
  if (std::string(c.expected) == "error") {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(store_get_error(store), STORE_ERR_PARSE);
    EXPECT_EQ(find_key(store, "", "k"), nullptr);  // the failing line is not applied
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(describe(find_key(store, "", "k")), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ValueTokens, ::testing::ValuesIn(kValues),
                         [](const ::testing::TestParamInfo<ValueCase>& case_info) {
                           // gtest requires test names that are unique and made of letters, digits
                           // and underscores. Rows such as "{}" and "{ }" have no letters or
                           // digits to tell them apart, so the index does. It is the row's
                           // position from 0, so a row inserted in the middle renames those after
                           // it.
                           return "c" + std::to_string(case_info.index) + "_" +
                                  case_identifier(case_info.param.value);
                         });

// Unlike ValueCase, the row holds the complete text of the file, including its line ends, so it
// can also test a missing last line feed, CR LF and several sections.
struct FileCase {
  const char* name;
  const char* text;
  int result;           // of the load
  // An empty name means the root section, which holds the keys outside any header.
  const char* section;  // where the key is looked for
  const char* key;
  // "missing" stands for a key that is not there, be it that the load failed before it or that the
  // text never sets it.
  const char* expected;  // describe() of that key
};

// A load stops at the first bad line but keeps what came before it. In
// "lines_before_an_error_stay" the first line sets k to 1, "= 2" fails, and "k = 3" is never
// applied, so the load returns 1 and k is still int 1.
const FileCase kFiles[] = {
    {"no_final_line_feed", "a = 1\nk = 5", 0, "", "k", "int 5"},
    {"no_final_line_feed_header", "[s]", 0, "s", "k", "missing"},
    {"cr_lf_lines", "[s]\r\nk = abc\r\n", 0, "s", "k", "string abc"},
    {"cr_lf_list", "k = {a,b}\r\n", 0, "", "k", "string[] a|b"},
    {"cr_inside_stays", "k = a\rb\n", 0, "", "k", "string a\rb"},
    {"comments_and_blank_lines",
     "; top\n\n   ; indented\n[s] ; after header\nk = 1 ; after value\n", 0, "s", "k", "int 1"},
    {"blanks_around_names", "[  sec  ]\n   k   =   2\n", 0, "sec", "k", "int 2"},
    {"quoted_section_name", "[ \"a]b; c\" ]\nk = 1\n", 0, "a]b; c", "k", "int 1"},
    {"escaped_section_name", "[a\\]b]\nk = 1\n", 0, "a]b", "k", "int 1"},
    {"quoted_empty_section_is_root", "[s]\n[\"\"]\nk = 1\n", 0, "", "k", "int 1"},
    {"quoted_key_name", "\" key \" = 1\n", 0, "", " key ", "int 1"},
    {"escaped_key_name", "a\\=b\\;c = 1\n", 0, "", "a=b;c", "int 1"},
    {"key_name_with_inner_blanks", "top speed = 3\n", 0, "", "top speed", "int 3"},
    {"later_value_wins", "k = 1\nk = two\n", 0, "", "k", "string two"},
    {"names_ignore_case", "[Sec]\nKey = 1\n[SEC]\nkey = 2\n", 0, "sec", "KEY", "int 2"},
    {"lines_before_an_error_stay", "k = 1\n= 2\nk = 3\n", 1, "", "k", "int 1"},
    {"semicolon_before_equals", "k ; c = 1\n", 1, "", "k", "missing"},
    {"hash_line_is_a_key_name", "#abc\n", 1, "", "#abc", "missing"},
    {"key_without_equals", "k\n", 1, "", "k", "missing"},
    {"key_without_equals_at_end", "k", 1, "", "k", "missing"},
    {"equals_first", "= 1\n", 1, "", "k", "missing"},
    {"header_without_bracket", "[s\nk = 1\n", 1, "s", "k", "missing"},
    {"empty_header", "[]\n", 1, "", "k", "missing"},
    {"text_after_header", "[s] x\nk = 1\n", 1, "s", "k", "missing"},
    {"header_not_applied_on_error", "[s] x\n", 1, "s", "k", "missing"},
    {"lone_backslash_key", "\\\n", 1, "", "k", "missing"},
};

// gtest finds this overload by the argument type and uses it for the parameter in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileLines : public StoreTest, public ::testing::WithParamInterface<FileCase> {};

// Checks three things that must agree: the return value, the error code kept in the store, and the
// state of one key. A successful load must leave STORE_OK, not just return 0.
TEST_P(FileLines, LoadAsExpected) {
  const FileCase& c = GetParam();
  EXPECT_EQ(load_text(c.text), c.result);
  EXPECT_EQ(store_get_error(store), c.result ? STORE_ERR_PARSE : STORE_OK);
  EXPECT_EQ(describe(find_key(store, c.section, c.key)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FileLines, ::testing::ValuesIn(kFiles), case_name);

// The CR of a CR LF goes wherever the reads of the file split it from its LF;
// one CR before a LF goes with the line end as well, and any other CR stays.
TEST_F(StoreTest, CrLfAcrossReadBlocks) {
  // The second CR of the first line ends the first block read.
  const std::string first = "k = " + std::string(STORE_LEX_BLOCK - 6, 'x');
  // The first line takes 4 + (STORE_LEX_BLOCK - 6) + 2 characters, exactly one block, so its LF
  // opens the second. This line is a full block long after that LF, so its last 'y' falls into the
  // third block.
  const std::string second = "n = " + std::string(STORE_LEX_BLOCK - 4, 'y');
  // The three short lines cover the rest of the rule: "a" loses both CRs before its LF, the two
  // CRs between b and c stay because no LF follows them, and the CR at the very end stays because
  // the file ends without a LF.
  ASSERT_EQ(load_text(first + "\r\r\n" + second + "\r\nm = a\r\r\nr = b\r\rc\r\ne = z\r"), 0);
  // substr(4) cuts off "k = " and leaves the value that was written.
  EXPECT_EQ(describe(find_key(store, "", "k")), "string " + first.substr(4));
  EXPECT_EQ(describe(find_key(store, "", "n")), "string " + second.substr(4));
  EXPECT_EQ(describe(find_key(store, "", "m")), "string a");
  EXPECT_EQ(describe(find_key(store, "", "r")), "string b\r\rc");
  EXPECT_EQ(describe(find_key(store, "", "e")), "string z\r");
}

// The section name is already complete when the stray "x" turns up, so the section may only be
// created once the whole line is known to be good. The FileLines table cannot show this: a key is
// "missing" both in an empty section and in one that does not exist.
TEST_F(StoreTest, ErrorLineLeavesNoSectionBehind) {
  EXPECT_EQ(load_text("[s] x\n"), 1);
  EXPECT_EQ(find_section(store, "s"), nullptr);
}

// Plain lines and lines with quotes, escapes or text lists follow each other:
// each is applied in order and an error names its own line.
TEST_F(StoreTest, PlainAndEscapedLinesMixAndAnErrorNamesItsLine) {
  // The bad line is the tenth: the header, four keys, the blank line, the second header, f and
  // a\=b come before it. Blank lines and headers count, and CR LF counts as one line end.
  EXPECT_EQ(load_text("[plain]\r\n"
                      "a = 1\r\n"
                      "\"b c\" = \"two\"\r\n"
                      "d = {1, 2,3}\r\n"
                      "e = {x, \"y\"}\r\n"
                      "\r\n"
                      "[esc\\]aped] ; note\r\n"
                      "f = 2.5 ; note\r\n"
                      "a\\=b = #0aff\r\n"
                      "g = {1, 2.5}\r\n"
                      "h = 3\r\n"),
            1);
  // The line number is kept as text, so it is compared as a string.
  EXPECT_STREQ(store_get_error_arg(store, 1), "10");
  EXPECT_EQ(describe(find_key(store, "plain", "a")), "int 1");
  EXPECT_EQ(describe(find_key(store, "plain", "b c")), "string two");
  EXPECT_EQ(describe(find_key(store, "plain", "d")), "int[] 1,2,3");
  EXPECT_EQ(describe(find_key(store, "plain", "e")), "string[] x|y");
  EXPECT_EQ(describe(find_key(store, "esc]aped", "f")), "float 2.5");
  EXPECT_EQ(describe(find_key(store, "esc]aped", "a=b")), "data 0aff");
  // The first element of g is a valid integer and the mismatch only shows at 2.5, yet nothing of
  // the list may be stored. h is missing because the load ended at g.
  EXPECT_EQ(describe(find_key(store, "esc]aped", "g")), "missing");
  EXPECT_EQ(describe(find_key(store, "esc]aped", "h")), "missing");
}

// A load does not start from the root section: it goes on in whichever section the store has
// selected, and each header moves that selection.
TEST_F(StoreTest, KeysBeforeTheFirstHeaderGoToTheCurrentSectionAndTheLastHeaderStaysCurrent) {
  ASSERT_EQ(store_set_section(store, "start"), 0);
  EXPECT_EQ(load_text("a = 1\n[one]\nb = 2\n[two]\nc = 3\n"), 0);
  EXPECT_EQ(describe(find_key(store, "start", "a")), "int 1");
  EXPECT_EQ(store_get_int(store, "c", 0), 3);  // "two" is current
  EXPECT_EQ(store_pop_section(store), 0);
  EXPECT_EQ(describe(find_key(store, "one", "b")), "int 2");
}

// The token is given as it stands in the file, with its quotes and escapes, and expected is the
// text after decoding.
struct EscapeCase {
  const char* token;
  const char* expected;
};

// After "\0" up to three characters are read as an octal number: 101 is 64 + 1 = 65, the letter A,
// and in "\0101x" the x is a fourth character and stays. 777 is 511, of which the low 8 bits, 255,
// are kept. The token of a single quote is a limit case, since the same character is both the
// leading and the final quote.
const EscapeCase kEscapes[] = {
    {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
    {"\\\\", "\\"},
    {"\\\"", "\""},
    {"\\,\\q\\ ", ",q "},
    {"\\0101", "A"},
    {"\\0101x", "Ax"},   // three characters at most after "\0"
    {"\\0x41", "!"},     // 'x' is dropped, 4 and 1 taken in: 041
    {"\\0777", "\xff"},  // kept in 8 bits
    {"a\\0", "a"},       // the value 0 ends the text
    {"abc\\", "abc\\"},  // a last backslash stays
    {"\"quoted\"", "quoted"},
    {"\"", ""},
    {"\"abc", "abc"},
    {"\"abc\\\"", "abc\\"},  // the final quote goes before the escapes are read
    {"abc\"", "abc\""},      // only a leading quote makes the token quoted
};

TEST(StoreUnescape, TurnsEscapePairsIntoCharacters) {
  for (const EscapeCase& c : kEscapes) {
    // The function rewrites the buffer in place, so it needs a writable copy of the table's
    // literal.
    std::string token = c.token;
    store_unescape_string(token.data());
    // The std::string keeps its old size after the rewrite, so going through c_str() cuts the
    // result at its terminator. This is also why "a\0" gives just "a".
    EXPECT_EQ(std::string(token.c_str()), c.expected) << c.token;
  }
}

// The digits left after skipping '#', the blank and the line feed are 0 a F f 1. They pair up as
// 0a and ff, and the last 1 has no partner and is dropped.
TEST(StoreDecodeHex, SkipsOtherCharactersAndDropsALoneLastDigit) {
  std::string token = "#0a F\nf1";
  // Goes in as the number of characters in the token, 8 here, and comes back as the number of
  // decoded bytes.
  int length = int(token.size());
  EXPECT_EQ(store_decode_hex(token.data(), &length), 2);
  EXPECT_EQ(length, 2);
  // The bytes are written over the front of the token itself, so only the first two characters are
  // the result.
  EXPECT_EQ(token.substr(0, 2), "\x0a\xff");
}

// --- Writer -----------------------------------------------------------------

struct WriteCase {
  // The two expected forms differ in just one row, the quoted text with ';' and '=' inside: a key
  // name escapes both even between quotes, a value does not.
  const char* text;
  const char* as_value;
  const char* as_key;
};

// A text comes out bare, bare with escapes, or in quotes. Quotes are used for an empty text, for
// blanks or line feeds at either end, and for number-like texts. Other control and high bytes
// become "\0" plus three octal digits, so 0x1f is 31, written \0037. As the reader takes three
// characters at most, a digit that follows in the text cannot be drawn into the escape.
const WriteCase kWrites[] = {
    {"", "\"\"", "\"\""},
    {"plain text", "plain text", "plain text"},
    {"123", "\"123\"", "\"123\""},
    {"1 2.3", "\"1 2.3\"", "\"1 2.3\""},
    {"-5", "\"-5\"", "\"-5\""},  // would read back as an integer
    {"+5", "\"+5\"", "\"+5\""},
    {"1.5", "\"1.5\"", "\"1.5\""},
    {"1.e5", "\"1.e5\"", "\"1.e5\""},
    {"-.5E-3", "\"-.5E-3\"", "\"-.5E-3\""},
    {"1e5", "1e5", "1e5"},
    {"-", "-", "-"},
    {" lead", "\" lead\"", "\" lead\""},
    {"trail\t", "\"trail\\t\"", "\"trail\\t\""},
    {"\nfirst", "\"\\nfirst\"", "\"\\nfirst\""},
    {"a,b;c=d#e[f]g{h}", "a\\,b\\;c\\=d\\#e\\[f\\]g\\{h\\}", "a\\,b\\;c\\=d\\#e\\[f\\]g\\{h\\}"},
    {" a,b;c=d#e[f]g{h}", "\" a,b;c=d#e[f]g{h}\"", "\" a,b\\;c\\=d#e[f]g{h}\""},
    {"q\"b\\", "q\\\"b\\\\", "q\\\"b\\\\"},
    {"\a\b\v\f\r", "\\a\\b\\v\\f\\r", "\\a\\b\\v\\f\\r"},
    {"\x01\x1f\x7f\xff~", "\\0001\\0037\\0177\\0377~", "\\0001\\0037\\0177\\0377~"},
};

TEST(StoreWriteString, QuotesAndEscapesByTheRules) {
  for (const WriteCase& c : kWrites) {
    // store_append_string adds to the end of its target, so each row starts with two empty
    // strings.
    std::string value, key;
    store_append_string(value, c.text, false);
    store_append_string(key, c.text, true);
    EXPECT_EQ(value, c.as_value) << "value " << c.text;
    EXPECT_EQ(key, c.as_key) << "key " << c.text;
  }
}

// Sections and keys come out in the order they were set. "empty" gets no header because it holds
// no key, and floats are written with six decimals.
TEST_F(StoreTest, SavesInTheLayoutOfTheFormat) {
  const int ints[] = {1, -2};
  const float floats[] = {1.0f, 2.5f};
  const char* texts[] = {"a", "", "5", "b,c"};
  const unsigned char bytes[] = {0x0a, 0xff};
  ASSERT_EQ(store_set_int(store, "version", 3), 0);
  ASSERT_EQ(store_set_section(store, "empty"), 0);
  ASSERT_EQ(store_set_section(store, "display"), 0);
  ASSERT_EQ(store_set_float(store, "gamma", 0.1f), 0);
  ASSERT_EQ(store_set_string(store, "name", "Jo Bloggs"), 0);
  ASSERT_EQ(store_set_data(store, "blob", bytes, 2), 0);
  // A length of 0 is a value of its own: it is written as a lone '#' and not left out.
  ASSERT_EQ(store_set_data(store, "nothing", bytes, 0), 0);
  ASSERT_EQ(store_set_section(store, " odd name"), 0);
  ASSERT_EQ(store_set_int_array(store, "ints", ints, 2), 0);
  ASSERT_EQ(store_set_float_array(store, "floats", floats, 2), 0);
  // Inside a list each element follows the string rules: the empty text and "5" need quotes, and
  // the comma is escaped so that it does not split the element in two.
  ASSERT_EQ(store_set_string_array(store, "texts", texts, 4), 0);
  ASSERT_EQ(store_set_int_array(store, "none", nullptr, 0), 0);
  EXPECT_EQ(save_text(),
            "version = 3\n"
            "\n[display]\n\n"
            "gamma = 0.100000\n"
            "name = Jo Bloggs\n"
            "blob = #0aff\n"
            "nothing = #\n"
            "\n[\" odd name\"]\n\n"
            "ints = {1,-2}\n"
            "floats = {1.000000,2.500000}\n"
            "texts = {a,\"\",\"5\",b\\,c}\n"
            "none = { }\n");
  // The second argument selects CR LF line ends. 18 characters are the 11 of "version = 3", two
  // line ends of 2 each, and "[di".
  EXPECT_EQ(store_write_text(store, true).substr(0, 18), "version = 3\r\n\r\n[di");
}

TEST_F(StoreTest, KeysNotMarkedForSavingAreLeftOut) {
  ASSERT_EQ(store_set_int(store, "kept", 1), 0);
  ASSERT_EQ(store_set_section(store, "s"), 0);
  ASSERT_EQ(store_set_int(store, "dropped", 2), 0);
  // STORE_SAVE is a flag bit within type, so clearing it leaves the rest of type as it was.
  // find_key returns a const key, hence the cast. With its only key unmarked, section "s" loses
  // its header too.
  const_cast<StoreKey*>(find_key(store, "s", "dropped"))->type &= ~STORE_SAVE;
  EXPECT_EQ(save_text(), "kept = 1\n");
}

// Every value saved and loaded again keeps its type and value.
TEST_F(StoreTest, RoundTripsKeepTypesAndValues) {
  const int ints[] = {INT_MIN, 0, INT_MAX};
  // 0.5 is exact in the six decimals the writer uses; the two extremes check that the largest
  // magnitudes come back unchanged.
  const float floats[] = {-FLT_MAX, 0.5f, FLT_MAX};
  const char* texts[] = {"-5", "1.5", "", " x ", "{}", "#00", "a;b", "12 34"};
  const unsigned char bytes[] = {0, 1, 0x80, 0xff};
  // Many of these would change type if written bare: "-5" would load as an integer, ".5" as a
  // float, "#0a" as data and "{ }" as an empty list. The others hold characters the scanner treats
  // specially.
  const char* strings[] = {"-5",  "+12",   "1.5",     "1.e5", ".5",  "0", "",   "#",    "#0a",
                           "{ }", "\"q\"", "a \"b\"", "x;y",  "[s]", "=", "\\", "end\\"};
  ASSERT_EQ(store_set_section(store, "values"), 0);
  for (size_t i = 0; i < std::size(strings); ++i)
    ASSERT_EQ(store_set_string(store, ("s" + std::to_string(i)).c_str(), strings[i]), 0);
  ASSERT_EQ(store_set_int(store, "int", INT_MIN), 0);
  ASSERT_EQ(store_set_float(store, "float", -1.5f), 0);
  ASSERT_EQ(store_set_float(store, "infinite", -std::numeric_limits<float>::infinity()), 0);
  ASSERT_EQ(store_set_data(store, "data", bytes, 4), 0);
  ASSERT_EQ(store_set_data(store, "no data", bytes, 0), 0);
  ASSERT_EQ(store_set_int_array(store, "ints", ints, 3), 0);
  ASSERT_EQ(store_set_float_array(store, "floats", floats, 3), 0);
  ASSERT_EQ(store_set_string_array(store, "texts", texts, 8), 0);
  // With no elements the text is "{ }", which carries no element type, so describe() has to give
  // the same result for this key before and after the load.
  ASSERT_EQ(store_set_string_array(store, "empty", texts, 0), 0);
  // Called for the file it writes, out.str, which the second store loads next; the returned text
  // is not needed.
  save_text();

  Store* loaded = store_create();
  ASSERT_EQ(store_load_file(loaded, path("out.str").c_str()), 0);
  // Walks the keys of the saved store and looks each one up by name in the loaded one, so a key
  // lost on the way shows up as "missing".
  for (const StoreKey* k = find_section(store, "values")->first_key; k; k = k->next) {
    std::string want = describe(k);
    // The text form has no infinity: the value comes back as the largest finite float of the same
    // sign, the one exception to an exact round trip.
    if (std::string(k->name) == "infinite") want = "float -3.4028235e+38";
    EXPECT_EQ(describe(find_key(loaded, "values", k->name)), want) << k->name;
  }
  store_free(loaded);
}

// Bytes 0x01..0xFF as a value, a key name, a section name and in a list.
TEST_F(StoreTest, EveryByteSurvivesASaveAndLoad) {
  std::string all;
  // Starts at 1 because the store takes these texts as C strings, which a zero byte would end.
  for (int b = 1; b <= 255; ++b) all += char(b);
  // The second element points into the same buffer and starts at byte 101, so the string must not
  // be changed while the list is in use.
  const char* list[] = {all.c_str(), all.c_str() + 100};
  ASSERT_EQ(store_set_section(store, all.c_str()), 0);
  ASSERT_EQ(store_set_string(store, all.c_str(), all.c_str()), 0);
  ASSERT_EQ(store_set_string_array(store, "list", list, 2), 0);
  save_text();

  Store* loaded = store_create();
  ASSERT_EQ(store_load_file(loaded, path("out.str").c_str()), 0);
  EXPECT_EQ(store_get_string(loaded, all.c_str(), "?"), all);  // its section is current
  int count = 0;
  const char* const* texts = store_get_string_array(loaded, "list", &count, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(texts[0]), all);
  EXPECT_EQ(std::string(texts[1]), all.substr(100));
  store_free(loaded);
}

TEST_F(StoreTest, NumbersIgnoreTheLocale) {
  const char* comma_locales[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "fr_FR"};
  const char* found = nullptr;
  for (const char* name : comma_locales)
    if (std::setlocale(LC_NUMERIC, name)) {
      // A successful setlocale has already switched the process to this locale, and the save and
      // the load below rely on that. A failed one changes nothing, so the skip below leaves the
      // locale as it was.
      found = name;
      break;
    }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  ASSERT_EQ(store_set_float(store, "f", 2.5f), 0);
  // Both directions run under the decimal comma, and their results are only stored here. Number
  // conversion that followed the locale would write "2,500000" and would stop reading "1.25" at
  // the point.
  std::string text = save_text();
  int loaded = load_text("g = 1.25\n");
  // Put back before the comparisons, so that describe() prints its float with a point; the setting
  // belongs to the whole process, not to this test.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "f = 2.500000\n");
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(describe(find_key(store, "", "g")), "float 1.25");
}

}  // namespace

namespace {

// A small fixed generator, so failures repeat.
struct Lcg {
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, and callers take small
    // remainders of the result, so the lowest 8 bits are dropped and 24 are returned.
    return state >> 8;
  }
};

// Texts drawn mostly from the characters the format treats specially.
std::string random_text(Lcg& rng) {
  // The draw below uses sizeof minus 1 to leave out the literal's terminating zero, and the other
  // branch yields 1 to 255, so no text holds a zero byte that would cut it short.
  static const char kSpecial[] = " \t\n\r\\\"#,;=[]{}.+-0123456789eE";
  std::string text;
  // Gives lengths 0 to 11, so empty texts occur as well. With the seed 12345 the first draw is
  // 342300, whose remainder by 12 is 0: the very first text is empty and the first name is just
  // "0".
  int n = int(rng.next() % 12);
  for (int i = 0; i < n; ++i)
    text += (rng.next() % 3) ? kSpecial[rng.next() % (sizeof kSpecial - 1)]
                             : char(1 + rng.next() % 255);
  return text;
}

// Each random name serves as section name (after an "s"), key name and list element, so one round
// takes the same characters through every place a text can stand in.
TEST_F(StoreTest, RandomTextsRoundTripAsValuesNamesAndListElements) {
  Lcg rng{12345};
  std::vector<std::string> names, values;
  for (int i = 0; i < 300; ++i) {
    std::string name = random_text(rng) + std::to_string(i);  // distinct names
    std::string value = random_text(rng);
    ASSERT_EQ(store_set_section(store, ("s" + name).c_str()), 0);
    ASSERT_EQ(store_set_string(store, name.c_str(), value.c_str()), 0);
    const char* list[] = {value.c_str(), name.c_str()};
    // The key "list" cannot clash with the random key in the same section, because that name ends
    // in a digit.
    ASSERT_EQ(store_set_string_array(store, "list", list, 2), 0);
    names.push_back(name);
    values.push_back(value);
  }
  // Kept so that a failed load below can print the whole file that caused it.
  std::string text = save_text();
  Store* loaded = store_create();
  ASSERT_EQ(store_load_file(loaded, path("out.str").c_str()), 0) << text;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(store_set_section(loaded, ("s" + names[i]).c_str()), 0);
    EXPECT_EQ(store_get_string(loaded, names[i].c_str(), "?"), values[i]) << i;
    int count = 0;
    const char* const* list = store_get_string_array(loaded, "list", &count, nullptr);
    ASSERT_EQ(count, 2) << i;
    EXPECT_EQ(list[0], values[i]);
    EXPECT_EQ(list[1], names[i]);
  }
  store_free(loaded);
}

// Whatever the bytes, a load either succeeds or reports a parsing failure.
TEST_F(StoreTest, RandomBytesLoadOrFailCleanly) {
  // Another seed than above, fixed as well, so the round number in a failure message is enough to
  // find the input again.
  Lcg rng{777};
  static const char kSpecial[] = " \t\n\r\\\"#,;=[]{}.+-09eEab";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int n = int(rng.next() % 200);
    for (int i = 0; i < n; ++i)
      text +=
          (rng.next() % 4) ? kSpecial[rng.next() % (sizeof kSpecial - 1)] : char(rng.next() % 256);
    // All 300 texts go into the same store, so each load starts with the keys, section and error
    // state left by the earlier ones, failed loads included.
    int result = load_text(text);
    EXPECT_TRUE(result == 0 || (result == 1 && store_get_error(store) == STORE_ERR_PARSE)) << round;
  }
}

}  // namespace
