// The settings store: reads, writes, sections, errors and handlers, files,
// the pointer stack and the per-thread context.
#include "store/store.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/etrace.h"
#include "store/store_stack.h"
#include "store/thread_context.h"
#include "tests/store/store_fixture.h"

namespace {

// --- Reads and writes -------------------------------------------------------

// A store with one key of each kind in the root section.
struct FilledStore : StoreTest {
  // The base SetUp must run first, because it creates the store that the setters below write to.
  // The current section is still the root, so all six keys land there, and the tests look them up
  // by these one-letter names.
  void SetUp() override {
    StoreTest::SetUp();
    const int ints[] = {1, 2};
    const unsigned char bytes[] = {9};
    ASSERT_EQ(store_set_int(store, "i", 5), 0);
    ASSERT_EQ(store_set_float(store, "f", 1.5f), 0);
    ASSERT_EQ(store_set_string(store, "s", "text"), 0);
    ASSERT_EQ(store_set_data(store, "d", bytes, 1), 0);
    ASSERT_EQ(store_set_int_array(store, "a", ints, 2), 0);
    // A null pointer is accepted here because the count is 0. The key does not become a float
    // array: it gets the type named "zero length array", which the array reads of any element type
    // accept and the string read refuses.
    ASSERT_EQ(store_set_float_array(store, "e", nullptr, 0), 0);
  }
};

// One row of the table of failing reads, run against the keys of FilledStore. A row passes when
// the read gives back its default and the store then holds this error code with these three
// arguments.
struct MissCase {
  const char* name;
  // Runs a read with a default and a count of 77; true when the default came
  // back and the count was left alone.
  std::function<bool(Store*)> read;
  int error;
  // For a type conflict these are the key, the name of the stored type and the name of the type
  // asked for, in that order. For a missing key the name comes first and the other two must be
  // empty texts, not null, since they are compared with EXPECT_STREQ.
  const char* args[3];
};

// The plain array reads hand back the default pointer itself, so rows compare addresses with these
// arrays. The dup reads must return a different address with equal contents.
const int kDefaultInts[] = {7, 8, 9};
const float kDefaultFloats[] = {7.0f};
const char* const kDefaultTexts[] = {"x"};

const MissCase kMisses[] = {
    {"float_as_int",
     [](Store* s) { return store_get_int(s, "f", -1) == -1; },
     STORE_ERR_TYPE_CONFLICT,
     {"f", "float", "int"}},
    {"int_as_float",
     [](Store* s) { return store_get_float(s, "i", -1.0f) == -1.0f; },
     STORE_ERR_TYPE_CONFLICT,
     {"i", "int", "float"}},
    {"int_as_string",
     [](Store* s) { return std::string(store_get_string(s, "i", "def")) == "def"; },
     STORE_ERR_TYPE_CONFLICT,
     {"i", "int", "string"}},
    {"empty_array_as_string",
     [](Store* s) { return store_get_string(s, "e", nullptr) == nullptr; },
     STORE_ERR_TYPE_CONFLICT,
     {"e", "zero length array", "string"}},
    {"string_as_int_array",
     [](Store* s) {
       // 77 matches no count in the fixture, so finding it unchanged proves that a failed read
       // does not write through the count pointer.
       int n = 77;
       return store_get_int_array(s, "s", &n, kDefaultInts) == kDefaultInts && n == 77;
     },
     STORE_ERR_TYPE_CONFLICT,
     {"s", "string", "array of int"}},
    {"int_array_as_float_array",
     [](Store* s) {
       int n = 77;
       return store_get_float_array(s, "a", &n, kDefaultFloats) == kDefaultFloats && n == 77;
     },
     STORE_ERR_TYPE_CONFLICT,
     {"a", "array of int", "array of float"}},
    {"data_as_string_array",
     [](Store* s) {
       int n = 77;
       return store_get_string_array(s, "d", &n, kDefaultTexts) == kDefaultTexts && n == 77;
     },
     STORE_ERR_TYPE_CONFLICT,
     {"d", "data", "array of string"}},
    {"missing_int",
     [](Store* s) { return store_get_int(s, "nope", 0x7FFFFFFF) == 0x7FFFFFFF; },
     STORE_ERR_NO_MATCH,
     {"nope", "", ""}},
    {"missing_dup_string",
     [](Store* s) {
       // A dup read copies the default as well, so the caller frees the result whether the key was
       // found or not. With a null default there is nothing to copy and the result is null.
       char* copy = store_dup_string(s, "nope", "def");
       bool ok = copy && std::string(copy) == "def";
       std::free(copy);
       return ok && store_dup_string(s, "nope", nullptr) == nullptr;
     },
     STORE_ERR_NO_MATCH,
     {"nope", "", ""}},
    {"missing_dup_int_array",
     [](Store* s) {
       // For a dup read the count is also an input: it tells how many default elements to copy.
       // Here 3 makes the copy run from 7 to 9. The second call, with a null default, gives null
       // and still leaves the count at 3.
       int n = 3;
       int* copy = store_dup_int_array(s, "nope", &n, kDefaultInts);
       bool ok = copy && copy != kDefaultInts && n == 3 && copy[0] == 7 && copy[2] == 9;
       std::free(copy);
       return ok && store_dup_int_array(s, "nope", &n, nullptr) == nullptr && n == 3;
     },
     STORE_ERR_NO_MATCH,
     {"nope", "", ""}},
    {"missing_dup_string_array",
     [](Store* s) {
       // The count of 1 gives the length of the default table. The last call passes a null count,
       // so the length of the default is unknown and the result is null even though a default was
       // given.
       int n = 1;
       char** copy = store_dup_string_array(s, "nope", &n, kDefaultTexts);
       bool ok = copy && std::string(copy[0]) == "x" && n == 1;
       std::free(copy);
       return ok && store_dup_string_array(s, "nope", nullptr, kDefaultTexts) == nullptr;
     },
     STORE_ERR_NO_MATCH,
     {"nope", "", ""}},
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it, a failure would show the raw bytes of the struct in place of the row's name.
void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }

// FilledStore is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class Misses : public FilledStore, public ::testing::WithParamInterface<MissCase> {};

// SetUp runs anew for each row, so no row sees an error left by another. Rows that read twice are
// judged by the error of their last read, which is why both reads in such a row miss in the same
// way.
TEST_P(Misses, ReturnTheDefaultAndRecordTheError) {
  const MissCase& c = GetParam();
  EXPECT_TRUE(c.read(store));
  EXPECT_EQ(store_get_error(store), c.error);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(store_get_error_arg(store, i), c.args[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, Misses, ::testing::ValuesIn(kMisses), case_name);

TEST_F(FilledStore, HitsReturnTheValuesAndClearTheLastError) {
  // This miss leaves STORE_ERR_NO_MATCH behind, so the STORE_OK check two lines down proves that a
  // successful read clears the error and not merely that none was ever set.
  store_get_int(store, "nope", 0);
  EXPECT_EQ(store_get_int(store, "I", 0), 5);  // names ignore case
  EXPECT_EQ(store_get_error(store), STORE_OK);
  EXPECT_EQ(store_get_float(store, "f", 0), 1.5f);
  EXPECT_STREQ(store_get_string(store, "s", nullptr), "text");
  int n = 0;
  const int* a = store_get_int_array(store, "a", &n, nullptr);
  // This must be an ASSERT: after a miss the pointer would be the null default, and reading a[1]
  // would crash the test program.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(a[1], 2);
  // The plain read returns a pointer that the caller does not free. The dup read returns a block
  // of its own that goes to std::free, hence the check that the two addresses differ.
  int* copy = store_dup_int_array(store, "a", &n, nullptr);
  EXPECT_NE(copy, a);
  EXPECT_EQ(copy[0], 1);
  std::free(copy);
}

TEST_F(FilledStore, AZeroLengthArrayAnswersEveryArrayRead) {
  // The count is set to 5 before each read so that a 0 afterwards must have been written by the
  // read. A hit on an empty array differs from a miss in that its pointer is neither null nor the
  // default, even though there is no element to look at.
  int n = 5;
  const int* ints = store_get_int_array(store, "e", &n, kDefaultInts);
  EXPECT_EQ(n, 0);
  EXPECT_NE(ints, nullptr);
  EXPECT_NE(ints, kDefaultInts);
  n = 5;
  EXPECT_NE(store_get_float_array(store, "e", &n, nullptr), nullptr);
  EXPECT_EQ(n, 0);
  n = 5;
  EXPECT_NE(store_get_string_array(store, "e", &n, nullptr), nullptr);
  EXPECT_EQ(n, 0);
  n = 5;
  // Even with no elements the dup reads return a real block, so callers can tell it from a miss
  // and must still free it.
  int* block = store_dup_int_array(store, "e", &n, nullptr);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(n, 0);
  std::free(block);
  n = 5;
  char** table = store_dup_string_array(store, "e", &n);
  EXPECT_NE(table, nullptr);
  EXPECT_EQ(n, 0);
  std::free(table);
  EXPECT_EQ(store_get_error(store), STORE_OK);
}

TEST_F(StoreTest, DupStringArrayIsOneBlockOfTableAndTexts) {
  const char* texts[] = {"alpha", "", "gamma"};
  ASSERT_EQ(store_set_string_array(store, "t", texts, 3), 0);
  int n = 0;
  char** copy = store_dup_string_array(store, "t", &n);
  ASSERT_EQ(n, 3);
  const char* block = reinterpret_cast<const char*>(copy);
  // The texts follow the three pointers directly, each with its terminator. "alpha" takes bytes 0
  // to 5 and the empty text byte 6, so "gamma" starts at 7. One std::free of the table therefore
  // releases the texts too, and freeing a single text would be an error.
  const char* texts_start = block + 3 * sizeof(char*);
  EXPECT_EQ(copy[0], texts_start);
  EXPECT_STREQ(copy[0], "alpha");
  EXPECT_STREQ(copy[1], "");
  EXPECT_STREQ(copy[2], "gamma");
  EXPECT_EQ(copy[2], texts_start + 7);
  std::free(copy);
  float* floats = store_dup_float_array(store, "t", &n, nullptr);  // a string array
  EXPECT_EQ(floats, nullptr);
  EXPECT_EQ(store_get_error(store), STORE_ERR_TYPE_CONFLICT);
}

TEST_F(StoreTest, SettersKeepCopiesNotTheCallersValues) {
  char text[] = "first";
  int values[] = {1, 2};
  // The table points at the same buffer as the first setter, so changing that buffer below also
  // shows whether the array setter copied the texts or just the pointers to them.
  const char* table[] = {text};
  ASSERT_EQ(store_set_string_ref(store, "ref", text), 0);
  ASSERT_EQ(store_set_int_array_ref(store, "ints", values, 2), 0);
  ASSERT_EQ(store_set_string_array(store, "table", table, 1), 0);
  // The caller's buffers change after the sets. The setters ending in _ref must hold the old
  // values too: they copy like the others, and their keys carry STORE_OWNED and STORE_SAVE.
  text[0] = 'X';
  values[0] = 99;
  EXPECT_STREQ(store_get_string(store, "ref", nullptr), "first");
  int n = 0;
  EXPECT_EQ(store_get_int_array(store, "ints", &n, nullptr)[0], 1);
  EXPECT_STREQ(store_get_string_array(store, "table", &n, nullptr)[0], "first");
  for (const char* key : {"ref", "ints", "table"}) {
    const StoreKey* k = find_key(store, "", key);
    EXPECT_TRUE(k->type & STORE_OWNED) << key;
    EXPECT_TRUE(k->type & STORE_SAVE) << key;
  }
  EXPECT_EQ(find_key(store, "", "ref")->count, 6);  // length + 1
}

TEST_F(StoreTest, ReplacingAKeyKeepsItsPlaceAndChangesItsType) {
  ASSERT_EQ(store_set_int(store, "a", 1), 0);
  ASSERT_EQ(store_set_int(store, "b", 2), 0);
  // "A" matches the existing "a", so the value is replaced inside the same list entry. The entry
  // keeps its first spelling and its place before "b", and the null after "b" shows that no third
  // key was added.
  ASSERT_EQ(store_set_string(store, "A", "now text"), 0);
  const StoreKey* first = find_section(store, "")->first_key;
  EXPECT_STREQ(first->name, "a");
  EXPECT_EQ(describe(first), "string now text");
  EXPECT_STREQ(first->next->name, "b");
  EXPECT_EQ(first->next->next, nullptr);
}

struct BadSet {
  const char* name;
  std::function<int(Store*)> set;
};

// Each row passes null values with a count above zero, a negative count, or a null text. A null
// pointer with a count of 0 is not in the table, because FilledStore relies on the store accepting
// it for a float array.
const BadSet kBadSets[] = {
    {"null_data", [](Store* s) { return store_set_data(s, "k", nullptr, 3); }},
    {"negative_data_length", [](Store* s) { return store_set_data(s, "k", "x", -1); }},
    {"null_int_values", [](Store* s) { return store_set_int_array(s, "k", nullptr, 2); }},
    {"negative_count", [](Store* s) { return store_set_int_array(s, "k", kDefaultInts, -1); }},
    {"null_float_values", [](Store* s) { return store_set_float_array(s, "k", nullptr, 1); }},
    {"null_texts", [](Store* s) { return store_set_string_array(s, "k", nullptr, 1); }},
    {"null_text", [](Store* s) { return store_set_string(s, "k", nullptr); }},
};

void PrintTo(const BadSet& c, std::ostream* os) { *os << c.name; }

class BadSets : public StoreTest, public ::testing::WithParamInterface<BadSet> {};

TEST_P(BadSets, GiveOutOfMemoryAndStoreNothing) {
  // The result is 1 because no error handler is installed. Bad arguments share the code
  // STORE_ERR_NO_MEMORY with a real lack of memory, so the code alone does not tell a caller which
  // of the two happened.
  EXPECT_EQ(GetParam().set(store), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_NO_MEMORY);
  EXPECT_EQ(find_key(store, "", "k"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, BadSets, ::testing::ValuesIn(kBadSets), case_name);

TEST_F(StoreTest, ZeroLengthDataIsData) {
  // Data of length 0 keeps the data type, unlike an array of length 0, which turns into the
  // separate empty array type. The description is therefore "data " with nothing after the space.
  ASSERT_EQ(store_set_data(store, "k", "", 0), 0);
  EXPECT_EQ(describe(find_key(store, "", "k")), "data ");
}

// --- Sections ---------------------------------------------------------------

TEST_F(StoreTest, SectionsAreFoundWithoutRegardToCaseAndTheEmptyNameIsTheRoot) {
  // The same key gets 0 in the root and 1 in the section, so each later read shows by its value
  // which section is current.
  ASSERT_EQ(store_set_int(store, "k", 0), 0);
  ASSERT_EQ(store_set_section(store, "Display"), 0);
  ASSERT_EQ(store_set_int(store, "k", 1), 0);
  ASSERT_EQ(store_set_section(store, "DISPLAY"), 0);
  EXPECT_EQ(store_get_int(store, "k", -1), 1);
  ASSERT_EQ(store_set_section(store, ""), 0);
  EXPECT_EQ(store_get_int(store, "k", -1), 0);
  // Two sections means the root plus "Display": selecting "DISPLAY" found the existing one, and
  // selecting the empty name went back to the root, which stays first in the list.
  int sections = 0;
  for (const StoreSection* s = store->db->first_section; s; s = s->next) ++sections;
  EXPECT_EQ(sections, 2);
  EXPECT_STREQ(store->db->first_section->name, "");
}

// Hundreds of sections and dozens of keys each: every one is found again
// under any case, and setting it again makes nothing new.
TEST_F(StoreTest, ManySectionsAndKeysAreFoundAgainUnderAnyCase) {
  constexpr int kSections = 300, kKeys = 40;
  // The first pass creates everything and the second sets it again under another spelling with a
  // value one higher. Key 7 of section 37 goes from 37007 to 37008, so the reads below can tell an
  // updated key from a stale one.
  for (int pass = 0; pass < 2; ++pass)
    for (int s = 0; s < kSections; ++s) {
      std::string section = (pass ? "SECTION " : "section ") + std::to_string(s);
      ASSERT_EQ(store_set_section(store, section.c_str()), 0);
      for (int k = 0; k < kKeys; ++k) {
        std::string key = (pass ? "Key " : "kEY ") + std::to_string(k);
        ASSERT_EQ(store_set_int(store, key.c_str(), s * 1000 + k + pass), 0);
      }
    }
  int sections = 0, keys = 0;
  for (const StoreSection* s = store->db->first_section; s; s = s->next, ++sections)
    for (const StoreKey* k = s->first_key; k; k = k->next) ++keys;
  // The extra section is the root, which exists from the start and holds no keys here. Were case
  // to matter, the second pass would have doubled both counts.
  EXPECT_EQ(sections, kSections + 1);
  EXPECT_EQ(keys, kSections * kKeys);
  // A sample is enough here: sections 0, 37 and so on up to 296, and keys 0, 7 and so on up to 35.
  // The names use a third spelling that neither pass used.
  for (int s = 0; s < kSections; s += 37) {
    ASSERT_EQ(store_set_section(store, ("Section " + std::to_string(s)).c_str()), 0);
    for (int k = 0; k < kKeys; k += 7)
      EXPECT_EQ(store_get_int(store, ("key " + std::to_string(k)).c_str(), -1), s * 1000 + k + 1);
    // Key numbers end at 39, so this is the first one that must miss. It would show a lookup that
    // accepts near matches or strays into another section.
    EXPECT_EQ(store_get_int(store, "key 40", -1), -1);
  }
}

TEST_F(StoreTest, PushAndPopWalkTheStackAndTheRootStaysUnderneath) {
  ASSERT_EQ(store_push_section(store, "a"), 0);
  ASSERT_EQ(store_set_int(store, "k", 1), 0);
  ASSERT_EQ(store_push_section(store, "b"), 0);
  // A key is looked up in the current section alone. "b" has no "k", and the value in the
  // enclosing level "a" is not used as a fallback.
  EXPECT_EQ(store_get_int(store, "k", -1), -1);
  ASSERT_EQ(store_pop_section(store), 0);
  EXPECT_EQ(store_get_int(store, "k", -1), 1);
  ASSERT_EQ(store_pop_section(store), 0);
  // Popping at the bottom is no error. The root is on the stack again afterwards, so the count
  // stays at 1 and callers with one pop too many still have a valid current section.
  ASSERT_EQ(store_pop_section(store), 0);  // past the root
  ASSERT_EQ(store_pop_section(store), 0);
  EXPECT_EQ(store->sections->count, 1);
  EXPECT_EQ(store_stack_top(store->sections), store->db->first_section);
  // Pushing past the stack's growth step.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(store_push_section(store, "deep"), 0);
  EXPECT_EQ(store->sections->count, 41);
}

TEST_F(StoreTest, AnEmptyLevelGivesInvalidSectionUntilReplaced) {
  store_stack_replace_top(store->sections, nullptr);  // as after a failed section creation
  // With a null level on top, a read still returns its default, so the caller learns of the
  // problem from the error code alone, while a set also reports it in its result. Selecting a
  // section replaces the null level and makes the store usable again.
  EXPECT_EQ(store_get_int(store, "k", 4), 4);
  EXPECT_EQ(store_get_error(store), STORE_ERR_INVALID_SECTION);
  EXPECT_EQ(store_set_int(store, "k", 1), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_INVALID_SECTION);
  ASSERT_EQ(store_set_section(store, "s"), 0);
  EXPECT_EQ(store_set_int(store, "k", 1), 0);
}

TEST_F(StoreTest, SetSectionOnAnEmptyStackIsACorruptStack) {
  // This goes past store_pop_section, which would put the root back, and leaves the stack truly
  // empty. Selecting a section replaces the top level, so with no level there it has to fail.
  store_stack_pop(store->sections);
  EXPECT_EQ(store_set_section(store, "s"), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_CORRUPT_STACK);
  EXPECT_EQ(store_pop_section(store), 0);  // puts the root back
  EXPECT_EQ(store_stack_top(store->sections), store->db->first_section);
}

// --- Errors and handlers ----------------------------------------------------

TEST(StoreErrors, TextsAndTypeNames) {
  // The position in this list is the error code, so the order must follow the numeric values of
  // the codes. The same holds for the type names below.
  const char* texts[] = {
      "no error",      "out of memory",          "type conflict",   "failed to open file",
      "null filename", "filename too long",      "parsing failure", "invalid section",
      "no match",      "corrupt internal stack", "unknown type"};
  for (int code = 0; code <= 10; ++code) EXPECT_STREQ(store_error_text(code), texts[code]) << code;
  EXPECT_STREQ(store_error_text(11), "unrecognised error");
  EXPECT_STREQ(store_error_text(-1), "unrecognised error");
  const char* names[] = {"int",          "float",          "string",          "data",
                         "array of int", "array of float", "array of string", "zero length array",
                         "boolean"};
  for (uint32_t t = 0; t <= 8; ++t) EXPECT_STREQ(store_type_name(t), names[t]) << t;
  EXPECT_STREQ(store_type_name(9), "unrecognised type");
  // The ownership and save flags share the word with the type number, so they have to be masked
  // off before the name is looked up.
  EXPECT_STREQ(store_type_name(STORE_FLOAT | STORE_OWNED | STORE_SAVE), "float");
}

struct HandlerLog {
  std::vector<std::string> calls;
  int result = 0;
};
// A handler receives just the store, so the handlers share their log and their chosen result
// through this global. It outlives a single test, and the Handlers fixture resets it each time.
HandlerLog g_handlers;

int first_handler(Store* s) {
  // The error argument is read while the handler runs, so the log also proves that the error was
  // recorded before the handler was called.
  g_handlers.calls.push_back(std::string("first:") + store_get_error_arg(s, 0));
  return g_handlers.result;
}
int second_handler(Store* s) {
  g_handlers.calls.push_back(std::string("second:") + store_get_error_arg(s, 0));
  return store_call_previous_error_handler(s);
}
int fatal_handler(Store* s) {
  // There is no return statement because ETRACE_FATAL does not come back. In these tests the exit
  // leaves as an exception that unwinds through the store's own calls.
  ETRACE_FATAL("registry error:\nmissing '%s'", store_get_error_arg(s, 0));
}

struct Handlers : StoreTest {
  void SetUp() override {
    StoreTest::SetUp();
    g_handlers = HandlerLog{};
  }
};

TEST_F(Handlers, DisabledHandlersMakeFailuresReturnOne) {
  // The flag that clears errors is the only one set in a new store. Handlers are off until one is
  // installed, and a failing call then gives a plain 1.
  EXPECT_EQ(store->flags, STORE_CLEAR_ERRORS);
  EXPECT_EQ(store_set_filename(store, std::string(300, 'x').c_str()), 1);
}

TEST_F(Handlers, TheTopHandlerDecidesTheResultOfAFailure) {
  ASSERT_EQ(store_set_error_handler(store, first_handler), 0);
  g_handlers.result = 42;
  EXPECT_EQ(store_get_int(store, "gone", 3), 3);  // reads keep their default
  // The null level makes the next set fail with an invalid section. That error carries an empty
  // first argument, which is why the second entry in the log is "first:" with nothing after it.
  store_stack_replace_top(store->sections, nullptr);
  EXPECT_EQ(store_set_int(store, "k", 1), 42);
  EXPECT_EQ(g_handlers.calls, (std::vector<std::string>{"first:gone", "first:"}));
}

TEST_F(Handlers, InstallingReplacesTheTopAndNullDisablesWithoutForgetting) {
  ASSERT_EQ(store_set_error_handler(store, first_handler), 0);
  ASSERT_EQ(store_set_error_handler(store, second_handler), 0);
  // Installing a handler replaces the one on top, so the count stays at 1 and first_handler is
  // gone. Passing null only switches the calls off: the count does not change, and the later miss
  // adds nothing to the log.
  EXPECT_EQ(store->handlers->count, 1);
  store_get_int(store, "a", 0);
  EXPECT_EQ(g_handlers.calls, (std::vector<std::string>{"second:a"}));
  ASSERT_EQ(store_set_error_handler(store, nullptr), 0);
  EXPECT_EQ(store->handlers->count, 1);
  store_get_int(store, "b", 0);
  EXPECT_EQ(g_handlers.calls.size(), 1u);
}

TEST_F(Handlers, CallPreviousRunsTheHandlerBelowAndPutsTheCurrentBack) {
  ASSERT_EQ(store_set_error_handler(store, first_handler), 0);
  EXPECT_EQ(store_call_previous_error_handler(store), 1);  // nothing below
  // The handler is pushed straight onto the stack because store_set_error_handler would replace
  // first_handler and leave nothing below to call.
  ASSERT_EQ(store_stack_push(store->handlers, reinterpret_cast<void*>(&second_handler)), 0);
  g_handlers.result = 7;
  EXPECT_EQ(store_get_float(store, "x", 0.5f), 0.5f);
  // The miss runs second_handler, which logs and then calls the one below. Afterwards the count
  // and the top must be as before, or the next failure would start at the wrong handler.
  EXPECT_EQ(g_handlers.calls, (std::vector<std::string>{"second:x", "first:x"}));
  EXPECT_EQ(store->handlers->count, 2);
  EXPECT_EQ(store_stack_top(store->handlers), reinterpret_cast<void*>(&second_handler));
  // 260 characters is one more than a file name may have. The result 7 comes from first_handler
  // and travels through store_call_previous_error_handler and second_handler to the caller.
  EXPECT_EQ(store_set_filename(store, std::string(260, 'y').c_str()), 7);
}

TEST_F(Handlers, TheDefaultHandlerGivesOne) {
  ASSERT_EQ(store_set_error_handler(store, store_default_error_handler), 0);
  EXPECT_EQ(store_default_error_handler(store), 1);
  EXPECT_EQ(store_load_file(store, path("absent.str").c_str()), 1);
  EXPECT_STREQ(store_error_text(store_get_error(store)), "failed to open file");
}

TEST_F(Handlers, AFatalHandlerNamesTheKeyAndLeavesTheStoreUsable) {
  ASSERT_EQ(store_set_error_handler(store, fatal_handler), 0);
  ASSERT_EQ(store_set_section(store, "track"), 0);
  EXPECT_FATAL(store_get_int(store, "sky colour", 0), "registry error:\nmissing 'sky colour'");
  // The lock was released on the way out: another thread can use the store.
  std::thread other([this] { EXPECT_EQ(store_set_int(store, "k", 1), 0); });
  // A lock still held after the fatal error would make this join wait forever. The new thread
  // writes into the section "track", since the current section belongs to the store and not to the
  // thread.
  other.join();
  EXPECT_EQ(store_get_int(store, "k", 0), 1);
}

TEST_F(Handlers, ASetHookCanRefuseASet) {
  // The hook is a lambda without captures, and a static local is something it can still reach. The
  // view is copied out because the pointer to it is used only during the call.
  static StoreValueView seen;
  store->set_hook = [](Store*, const StoreValueView* v) {
    seen = *v;
    // A string set arrives with the owned flag already in its type, whereas an int set arrives as
    // bare STORE_INT. A result other than 0 refuses the set and becomes the setter's own result,
    // so "s" must not exist afterwards.
    return v->type == (STORE_STRING | STORE_OWNED) ? 5 : 0;
  };
  EXPECT_EQ(store_set_string(store, "s", "abc"), 5);
  EXPECT_EQ(seen.length, 4);
  EXPECT_EQ(find_key(store, "", "s"), nullptr);
  EXPECT_EQ(store_set_int(store, "i", 3), 0);
  EXPECT_EQ(seen.type, STORE_INT);
  EXPECT_EQ(seen.value.i, 3);
}

TEST_F(Handlers, ASetHookSeesTheSetsOfALoad) {
  static int refused;
  // The counter is static, so it would keep its value if the test ran again in the same process.
  refused = 0;
  store->set_hook = [](Store*, const StoreValueView* v) {
    if (v->type != STORE_INT) return 0;
    ++refused;
    return 5;
  };
  EXPECT_EQ(load_text("a = 1\nb = x\n\"c\" = 2\n[s]\nd = {1, 2}\n"), 0);
  // The two refused sets are "a" and the quoted "c". The text "b" and the int array "d" have other
  // types and pass. The load still returns 0, so a refusal drops one key without stopping the file
  // or failing the load.
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(find_key(store, "", "a"), nullptr);
  EXPECT_EQ(find_key(store, "", "c"), nullptr);
  EXPECT_EQ(describe(find_key(store, "", "b")), "string x");
  EXPECT_EQ(describe(find_key(store, "s", "d")), "int[] 1,2");
}

// --- Files ------------------------------------------------------------------

TEST_F(StoreTest, FileNamesUpTo259Characters) {
  std::string ok(259, 'n'), too_long(260, 'n');
  EXPECT_EQ(store_set_filename(store, ok.c_str()), 0);
  EXPECT_EQ(store_set_filename(store, too_long.c_str()), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_FILENAME_TOO_LONG);
  // The error argument holds the whole 260-character name, not one cut to the limit. The stored
  // name stays the earlier valid one, so a refused change does not redirect a later save.
  EXPECT_EQ(store_get_error_arg(store, 0), too_long);
  EXPECT_EQ(std::string(store->db->file_name), ok);  // unchanged
  EXPECT_FALSE(store->db->flags & STORE_DB_MEMORY_ONLY);
}

TEST_F(StoreTest, MemoryOnlyStoresNeitherLoadNorSave) {
  ASSERT_EQ(store_set_int(store, "k", 1), 0);
  EXPECT_EQ(store_save(store), 0);
  EXPECT_EQ(store_load(store), 0);
  ASSERT_EQ(store_set_filename(store, path("s.str").c_str()), 0);
  // A null name turns a store with a file back into a memory-only one and empties the stored name.
  // Saving then succeeds without writing, which the check for the missing file confirms.
  ASSERT_EQ(store_set_filename(store, nullptr), 0);
  EXPECT_EQ(store_save(store), 0);
  EXPECT_FALSE(std::filesystem::exists(path("s.str")));
  EXPECT_STREQ(store->db->file_name, "");
}

TEST_F(StoreTest, SaveErrors) {
  // An empty name is not the same as a null one: the store still counts as having a file, so
  // saving fails for want of a name instead of quietly doing nothing.
  ASSERT_EQ(store_set_filename(store, ""), 0);
  EXPECT_EQ(store_save(store), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_NULL_FILENAME);
  std::string unreachable = path("no such folder/s.str");
  ASSERT_EQ(store_set_filename(store, unreachable.c_str()), 0);
  EXPECT_EQ(store_save(store), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_OPEN_FAILED);
  EXPECT_EQ(store_get_error_arg(store, 0), unreachable);
}

TEST_F(StoreTest, TheNameMinusSavesToStandardOutput) {
  ASSERT_EQ(store_set_int(store, "k", 1), 0);
  ASSERT_EQ(store_set_filename(store, "-"), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(store_save(store), 0);
  // Standard output gets a plain line feed, whereas a store saved to a file ends its lines in CR
  // LF.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "k = 1\n");
}

TEST_F(StoreTest, LoadsMergeAndLoadFileKeepsTheFileName) {
  ASSERT_EQ(store_set_int(store, "kept", 1), 0);
  ASSERT_EQ(store_set_int(store, "replaced", 1), 0);
  write_file_text(path("a.str"), "replaced = 2\nadded = 3\n");
  // The store's own name differs from the file loaded next, so the check after the load can show
  // that store_load_file leaves the save target alone. Keys absent from the loaded file keep their
  // values.
  ASSERT_EQ(store_set_filename(store, path("main.str").c_str()), 0);
  EXPECT_EQ(store_load_file(store, path("a.str").c_str()), 0);
  EXPECT_EQ(std::string(store->db->file_name), path("main.str"));
  EXPECT_EQ(describe(find_key(store, "", "kept")), "int 1");
  EXPECT_EQ(describe(find_key(store, "", "replaced")), "int 2");
  EXPECT_EQ(describe(find_key(store, "", "added")), "int 3");
}

TEST_F(StoreTest, LoadErrorsAndTheCurrentStoreComesBack) {
  // Loading makes use of the thread's current store. Both ways of failing, at opening and at
  // parsing, must put the earlier value back, or later code on this thread would work on the wrong
  // store.
  Store* before = thread_context()->current_store;
  EXPECT_EQ(store_load_file(store, path("absent.str").c_str()), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_OPEN_FAILED);
  EXPECT_EQ(store_get_error_arg(store, 0), path("absent.str"));
  EXPECT_EQ(load_text("k = {1,\n"), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_PARSE);
  // The array is never closed and begins on the fourth line, counting the comment and the blank
  // one. The count also starts over with each load, since the failed load just above had already
  // read a line.
  EXPECT_EQ(load_text("; comment\n\n[s]\nk = {1,\n"), 1);
  EXPECT_STREQ(store_get_error_arg(store, 1), "4");  // the line where reading stopped
  EXPECT_EQ(thread_context()->current_store, before);
  write_file_text(path("named.str"), "k = 4\n");
  ASSERT_EQ(store_set_filename(store, path("named.str").c_str()), 0);
  EXPECT_EQ(store_load(store), 0);
  EXPECT_EQ(store_get_int(store, "k", 0), 4);
}

TEST_F(StoreTest, ScannerFailuresTakeTheFatalRoad) {
  // A folder is not a file: the pack layer will not open it, so it is a
  // plain open failure rather than a read error.
  std::string folder = path("folder.str");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(store_load_file(store, folder.c_str()), 1);
  EXPECT_EQ(store_get_error(store), STORE_ERR_OPEN_FAILED);
  // The value alone is 16,777,216 characters on a single line. Exceeding the scanner's limit ends
  // in a fatal error and not in a result of 1, so a caller cannot handle it as an ordinary parse
  // failure.
  write_file_text(path("long.str"), "k = " + std::string(16 << 20, 'x') + "\n");
  EXPECT_FATAL(store_load_file(store, path("long.str").c_str()),
               "Error reading settings file " + path("long.str") +
                   ":\na line is longer than the scanner's limit");
}

TEST_F(StoreTest, LongLinesBelowTheLimitLoad) {
  std::string value(100000, 'v');
  // The key after the long value shows that scanning goes on correctly behind it, and the last
  // line has no line feed, so the end of the file must end a value as well.
  EXPECT_EQ(load_text("a = 1\nk = " + value + "\nb = 2"), 0);
  EXPECT_EQ(store_get_string(store, "k", ""), value);
  EXPECT_EQ(store_get_int(store, "b", 0), 2);
}

// --- Pointer stack ----------------------------------------------------------

TEST(StoreStackOps, ErrorsGoToTheThreadContext) {
  // This is a reference into the thread's context, so each check below reads the code left by the
  // call just before it.
  int& error = thread_context()->store_stack_error;
  EXPECT_EQ(store_stack_create(0), nullptr);
  EXPECT_EQ(error, STORE_STACK_ZERO_STEP);
  EXPECT_EQ(store_stack_push(nullptr, nullptr), 1);
  EXPECT_EQ(error, STORE_STACK_NONE);
  EXPECT_EQ(store_stack_top(nullptr), nullptr);
  EXPECT_EQ(error, STORE_STACK_NONE);
  EXPECT_NE(store_stack_is_empty(nullptr), 0);
  EXPECT_EQ(error, STORE_STACK_NONE);

  StoreStack* stack = store_stack_create(2);
  ASSERT_NE(stack, nullptr);
  EXPECT_NE(store_stack_is_empty(stack), 0);
  EXPECT_EQ(store_stack_pop(stack), nullptr);
  EXPECT_EQ(error, STORE_STACK_EMPTY);
  EXPECT_EQ(store_stack_replace_top(stack, &error), nullptr);
  EXPECT_EQ(error, STORE_STACK_EMPTY);
  int items[5];
  for (int& item : items) ASSERT_EQ(store_stack_push(stack, &item), 0);
  // Capacity grows by the step given at creation and does not double: five items with a step of 2
  // need room for 6.
  EXPECT_EQ(stack->capacity, 6);
  EXPECT_EQ(store_stack_replace_top(stack, nullptr), &items[4]);
  EXPECT_EQ(store_stack_pop(stack), nullptr);
  // A popped null may be a stored item or the sign of an empty stack. The error code is the only
  // way to tell them apart, so a successful pop has to reset it.
  EXPECT_EQ(error, STORE_STACK_OK);  // a NULL item, not an empty stack
  EXPECT_EQ(store_stack_top(stack), &items[3]);
  store_stack_free(stack);
}

// --- Thread context and format_temp -----------------------------------------

std::vector<std::string> g_debug_lines;
void capture_debug(const char* format, va_list args) {
  char text[256];
  // Output is cut at 255 characters. The overflow messages fit because they quote only the first
  // 60 characters of the text.
  std::vsnprintf(text, sizeof text, format, args);
  g_debug_lines.push_back(text);
}

TEST(FormatTemp, FitsUpTo2047CharactersAndTracesAnOverflow) {
  g_debug_lines.clear();
  debug_set_print_hook(capture_debug);
  // With its terminator this text fills 2048 bytes exactly. One more character gives the empty
  // text, not a shortened one, so a caller never works with half a path.
  std::string fits(2047, 'a');
  EXPECT_EQ(std::string(format_temp("%s", fits.c_str())), fits);
  EXPECT_TRUE(g_debug_lines.empty());
  EXPECT_STREQ(format_temp("%s%s", fits.c_str(), "b"), "");
  // The overflow on a second thread reaches the same hook. The join comes before the lines are
  // read, so the vector is not used by two threads at once.
  std::thread([&] { EXPECT_STREQ(format_temp("x%s", fits.c_str()), ""); }).join();
  debug_set_print_hook(nullptr);
  etrace_free_lines();
  ASSERT_EQ(g_debug_lines.size(), 2u);
  EXPECT_EQ(g_debug_lines[0], "format_temp: 2048 characters do not fit, gave the empty text: " +
                                  std::string(60, 'a') + "\n");
  // The fixed part of the message is 62 characters long, so 64 takes in the "xa" that marks the
  // text formatted on the other thread.
  EXPECT_EQ(g_debug_lines[1].substr(0, 64),
            "format_temp: 2048 characters do not fit, gave the empty text: xa");
  EXPECT_STREQ(format_temp("%sdata\\%s", "data\\", "rva2.str"), "data\\data\\rva2.str");
}

TEST(FormatTemp, TheMainThreadsOverflowStandsInTheFatalDump) {
  TempDir home;
  ScopedEnv env_home("HOME", home.path().c_str());
  ScopedEnv env_config("XDG_CONFIG_HOME", nullptr);
  MsgBoxCapture boxes;
  ExitAsException exits;
  etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
  // 2040 characters plus the 22 of the tail make 2062, so the path comes back empty. The fatal
  // message can then name no file, and the traced line in the dump is what shows which text was
  // lost.
  std::string path =
      format_temp("%s%s", std::string(2040, 'p').c_str(), "\\tracks\\oval\\track.str");
  try {
    ETRACE_FATAL("Couldn't open data file %s", path.c_str());
  } catch (const ProcessExit&) {
  }
  std::string dump = read_file_text(etrace_get_dump_path());
  EXPECT_NE(dump.find("format_temp: 2062 characters do not fit, gave the empty text: ppp"),
            std::string::npos)
      << dump;
}

// The texts formatted for one call's arguments, in either order.
TEST(FormatTemp, FourTextsInARowKeepTheirOwnBuffers) {
  const char* texts[4];
  // All four pointers are read after the last call, so one thread needs at least four buffers in
  // turn. With fewer, an early text would already be overwritten by a later one.
  for (int i = 0; i < 4; ++i) texts[i] = format_temp("text %d", i);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(texts[i]), "text " + std::to_string(i));
}

TEST(ThreadContextBlock, EachThreadStartsWithItsOwnZeroBlock) {
  Store* store = store_create();
  // The main thread's block gets a store and a formatted text first. A new thread that shared the
  // block, or copied it, would then not find null and an empty buffer.
  thread_context()->current_store = store;
  char* main_buffer = format_temp("main");
  std::thread([&] {
    ThreadContext* mine = thread_context();
    EXPECT_EQ(mine->current_store, nullptr);
    EXPECT_EQ(mine->store_stack_error, 0);
    EXPECT_EQ(mine->format_buffer[0], '\0');
    EXPECT_NE(format_temp("thread"), main_buffer);
  }).join();
  EXPECT_STREQ(main_buffer, "main");
  EXPECT_EQ(thread_context()->current_store, store);
  // The context must let go of the store before it is freed, or this thread would keep a dangling
  // pointer that later tests could pick up.
  thread_context()->current_store = nullptr;
  store_free(store);
}

}  // namespace
