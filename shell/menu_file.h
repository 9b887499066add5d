// The compiled menu file: its model, its field tables, its reader and its
// binary writer.
//
// All menus (pages, their controls and buttons, the button scripts) come
// from one compiled file per language. The reader turns the bytes into a
// flat `LoadedMenu` that keeps the bytes and points into them; the shell
// builds its pages, controls and buttons from it (shell_menu.cpp). Our own
// menu writer (menu_writer.h) builds an owning `MenuFile` model from named
// pages and writes it; `menu_file_owned` turns a loaded menu back into that
// model, so the two round-trip.
//
// Layout (little-endian; every field 4 bytes unless stated; str = u32 length
// including the terminating NUL, then the bytes; length 0 = no string):
//   u32 version (at least 16); str title; str texture, sound and font folders
//   and a fourth folder; u32 page count P; u32 control count C; u32 button
//   count B; P page records; u32 string count S; S strings (the pool).
// Page: u32 marker 0x1234567; str name; str background pages (up to 4 names
//   separated by blanks); script; u32 control count; u32 button count; the
//   control records; the button records.
// Control: u32 type (0 .. 11); u32 skipped; 4 x f32 screen-fraction
//   rectangle; str name; the fields of its type (kControlFields).
// Button: u32 kind (20 .. 23); u32 skipped; str name; u32 focus number; str
//   press sound; str hover sound; the fields of its kind (kButtonFields).
// Script: u32 words, opcodes with their operands (kOpcodes), ended by
//   0xFFFFFFFF and one pad word; at most 1024 words with the end and pad.
//
// Controls and buttons are numbered across the whole file in the order they
// appear; a button's controls, a pair's linked buttons and script operands
// are such global indexes. The reader checks every count, length, type,
// kind, index and operand against what is left of the file and against the
// table it indexes; a broken file is a fatal error that names the file.
// Unknown opcodes (25 and above) count as having one operand, as the game's
// interpreter, which skips only their opcode word, expects of them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/font.h"

constexpr uint32_t kMenuMinVersion = 16;
constexpr uint32_t kMenuPageMarker = 0x1234567;
constexpr uint32_t kScriptEnd = 0xFFFFFFFF;
constexpr size_t kScriptMaxWords = 1024;     // with the end word and the pad word
constexpr size_t kMenuShortStringMax = 127;  // strings read through the 128-byte buffer
constexpr int kMenuBackgroundMax = 4;
constexpr uint32_t kControlTypeCount = 12;
constexpr uint32_t kButtonKindFirst = 20, kButtonKindLast = 23;
constexpr uint32_t kEditBoxMaxChars = 256;  // the edit-box input buffer
constexpr uint32_t kCommandCount = 402;

enum ControlType : uint32_t {
  kControlImage = 0,
  kControlLabel = 1,
  kControlMeshView = 2,
  kControlPercentBar = 3,
  kControlGroupText = 4,
  kControlStoreText = 5,
  kControlFeederList = 6,
  kControlFeederText = 7,
  kControlTogglebox = 8,
  kControlSlider = 9,
  kControlSliderKnob = 10,
  kControlGroupBitmap = 11,
};

enum ButtonKind : uint32_t {
  kButtonPlain = 20,
  kButtonPair = 21,
  kButtonEditBox = 22,
  kButtonSliderBar = 23,
};

// --- Field tables --------------------------------------------------------

// What a type or kind field is in the file. Fields land in the record's
// buckets in file order: texts in `texts`, words in `words`, floats in
// `floats`, the script and the control list in their own members.
enum class MenuFieldKind : uint8_t {
  kText,         // str kept by the shell
  kShortText,    // str of at most 127 characters (used while loading only)
  kWord,         // u32
  kFloats,       // `count` x f32
  kScript,       // a script
  kControlList,  // u32 count, then that many global control indexes
};

struct MenuFieldSpec {
  MenuFieldKind kind;
  uint8_t count;      // floats: how many
  const char* label;  // the name of the field in the source form and the dump
};

constexpr int kMenuMaxFields = 8;
struct MenuRecordSpec {
  const char* name;  // the type or kind's name in the source form
  int field_count;
  MenuFieldSpec fields[kMenuMaxFields];
};

// By control type, the fields in file order.
extern const MenuRecordSpec kControlFields[kControlTypeCount];
// By button kind - 20.
extern const MenuRecordSpec kButtonFields[4];

// The type fields of one control or the kind fields of one button.
struct MenuFields {
  std::array<std::string, 3> texts;
  std::array<uint32_t, 3> words{};
  std::array<float, 12> floats{};
  std::vector<uint32_t> script;    // without the pad word
  std::vector<uint32_t> controls;  // global control indexes
  bool operator==(const MenuFields&) const = default;
};

// Where each field of a type lands: texts, words and floats counted apart.
struct MenuFieldSlot {
  int index;  // in its bucket (floats: of the first float)
};
MenuFieldSlot menu_field_slot(const MenuRecordSpec& spec, int field);
// The fields the record's type or kind has, the other slots cleared.
MenuFields menu_fields_of(const MenuRecordSpec& spec, const MenuFields& fields);

// --- Opcodes -------------------------------------------------------------

enum class OperandKind : uint8_t { kPage, kString, kInt, kButton, kCommand, kControl, kFloat };

struct OpcodeSpec {
  const char* mnemonic;  // the opcode's name in the source form and the dump
  int operand_count;
  OperandKind operands[4];
};
// The opcodes, in the order of kOpcodes (the word value is the index).
enum MenuOpcode : uint32_t {
  kOpReplacePage = 0,
  kOpSetSection = 1,
  kOpSetInt = 2,
  kOpEnableButton = 3,
  kOpPopPage = 4,
  kOpNextPage = 5,
  kOpAdd = 6,
  kOpSubtract = 7,
  kOpSetText = 8,
  kOpRace = 9,
  kOpGroupSection = 10,
  kOpCycleForward = 11,
  kOpCycleBack = 12,
  kOpGroupNext = 13,
  kOpGroupPrev = 14,
  kOpPushPage = 15,
  kOpCommand = 16,
  kOpGotoPage = 17,
  kOpFrameFunction = 18,
  kOpMovie = 19,
  kOpCamera = 20,
  kOpHighlightPart = 21,
  kOpRepair = 22,
  kOpBackTo = 23,
  kOpRepush = 24,
};
constexpr uint32_t kOpcodeCount = 25;
static_assert(kOpRepush + 1 == kOpcodeCount, "one name per opcode");
extern const OpcodeSpec kOpcodes[kOpcodeCount];
// Operands the reader counts after a word: as the table says for 0 .. 24,
// one for any other value (the end word's pad word among them).
int menu_opcode_operand_count(uint32_t word);

// --- The owning model (the writer's) -------------------------------------

struct MenuControlDef {
  uint32_t type = 0;
  uint32_t skipped = 0;
  FractionRect rect;
  std::string name;
  MenuFields fields;
  bool operator==(const MenuControlDef&) const = default;
};

struct MenuButtonDef {
  uint32_t kind = kButtonPlain;
  uint32_t skipped = 0;
  std::string name;
  uint32_t focus = 0;
  std::string press_sound, hover_sound;
  MenuFields fields;
  bool operator==(const MenuButtonDef&) const = default;
};

struct MenuPageDef {
  std::string name;
  std::string background;        // up to 4 page names separated by blanks
  std::vector<uint32_t> script;  // without the pad word
  std::vector<MenuControlDef> controls;
  std::vector<MenuButtonDef> buttons;
  bool operator==(const MenuPageDef&) const = default;
};

struct MenuFile {
  uint32_t version = kMenuMinVersion;
  std::string title;
  std::array<std::string, 4> folders;  // texture, sound, font, fourth
  std::vector<MenuPageDef> pages;
  std::vector<std::string> strings;
  size_t control_count() const;
  size_t button_count() const;
  bool operator==(const MenuFile&) const = default;
};

// --- The loaded model ----------------------------------------------------
//
// What the reader hands out. The file's bytes stay whole in one buffer the
// model owns, and the records point into them: texts are C strings in the
// bytes, scripts and control lists slices of one word array, the fields'
// floats slices of one float array, and pages, controls, buttons and pool
// strings one array each (a page's controls and buttons are slices of the
// global ones, in global index order). A load therefore makes a handful of
// allocations whatever the file holds, and the records stay small. The
// model moves but never copies (the views would point into the other's
// bytes); moving keeps every view valid.

// A text of a loaded file: its characters up to the first NUL, where they
// lie in the file's bytes (an absent text is ""). Its length is counted
// when asked for.
class MenuText {
 public:
  constexpr MenuText() = default;
  // `text` must stay, NUL-terminated, as long as the handle is used.
  constexpr explicit MenuText(const char* text) : text_(text) {}
  const char* c_str() const { return text_; }
  bool empty() const { return text_[0] == '\0'; }
  size_t size() const { return std::char_traits<char>::length(text_); }
  char operator[](size_t i) const { return text_[i]; }
  operator std::string_view() const { return text_; }
  std::string str() const { return text_; }
  friend bool operator==(const MenuText& a, std::string_view b) { return std::string_view(a) == b; }

 private:
  const char* text_ = "";
};

struct LoadedFields {
  std::array<MenuText, 3> texts;
  std::array<uint32_t, 3> words{};
  std::span<float> floats;             // as many as the type has
  std::span<const uint32_t> script;    // without the pad word
  std::span<const uint32_t> controls;  // global control indexes
};

// The records' constructors are user-provided only so that making one in
// place (as the vector does) sets each member once, with no clearing of the
// whole record first.
struct LoadedControl {
  LoadedControl() {}
  uint32_t type = 0;
  uint32_t skipped = 0;
  FractionRect rect;
  MenuText name;
  LoadedFields fields;
};

struct LoadedButton {
  LoadedButton() {}
  uint32_t kind = kButtonPlain;
  uint32_t skipped = 0;
  MenuText name;
  uint32_t focus = 0;
  MenuText press_sound, hover_sound;
  LoadedFields fields;
};

struct LoadedPage {
  MenuText name;
  MenuText background;                      // up to 4 page names separated by blanks
  std::span<const uint32_t> script;         // without the pad word
  std::span<const LoadedControl> controls;  // of `LoadedMenu::controls`
  std::span<const LoadedButton> buttons;    // of `LoadedMenu::buttons`
};

struct LoadedMenu {
  uint32_t version = kMenuMinVersion;
  MenuText title;
  std::array<MenuText, 4> folders;  // texture, sound, font, fourth
  std::vector<LoadedPage> pages;
  std::vector<LoadedControl> controls;  // every page's, by global index
  std::vector<LoadedButton> buttons;    // every page's, by global index
  std::vector<MenuText> strings;
  size_t control_count() const { return controls.size(); }
  size_t button_count() const { return buttons.size(); }

  // What the views point into.
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  std::unique_ptr<uint32_t[]> words;  // scripts and control lists
  std::unique_ptr<float[]> floats;    // the fields' floats
};

// Reads a whole menu file's bytes (copied into the model); `path` names it
// in fatal errors.
void menu_file_read(const uint8_t* bytes, size_t size, const char* path, LoadedMenu* out);
// The two passes `menu_file_read` makes, one at a time, for tests that hold
// one against the other. The quick pass builds no text: false (and `out`
// untouched) at any fault. The careful pass stops at the first fault in
// file order with its fatal error.
bool menu_file_read_quick(const uint8_t* bytes, size_t size, LoadedMenu* out);
void menu_file_read_careful(const uint8_t* bytes, size_t size, const char* path, LoadedMenu* out);
// Reads the file through the pack layer ("Could not load menu file: %s").
void menu_file_load(const char* path, LoadedMenu* out);
// The owning model of a loaded menu: what the writer would have been given.
MenuFile menu_file_owned(const LoadedMenu& menu);
// The bytes of a model; false with the reason when the model breaks a limit
// of the format (lengths, counts, script lengths, types, kinds, indexes).
bool menu_file_write(const MenuFile& menu, std::vector<uint8_t>* bytes, std::string* error);
// The bytes of a model as they stand, limits unchecked: for tests of the
// reader's checks, which need files the writer would refuse.
std::vector<uint8_t> menu_file_write_unchecked(const MenuFile& menu);
