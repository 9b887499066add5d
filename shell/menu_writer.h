// Our own menu writer and script assembler: menus described by name
// (`MenuSource`) are compiled into the compiled menu model (`MenuFile`,
// menu_file.h) and its bytes.
//
// Compiling runs in two passes: the first numbers pages, controls and
// buttons in file order (global indexes) and gathers the string pool; the
// second resolves every name (pages, buttons and controls of scripts and
// button lists, commands of the command table) to its index. A button or
// control is named on the page that owns the script or list, or as
// "Page.Name" on another page.
//
// The writer refuses what the game's loader would refuse or silently
// misread: page names that are not unique without regard to case, names it
// cannot resolve, strings the loader reads through its 128-byte buffer that
// are longer than 127 characters, background lists of more than 4 names or
// chains that loop or run more than 8 deep, scripts of more than 1024 words,
// focus numbers that do not run 1, 2, 3 ... on a page, a slider control not
// followed by its knob of the same name, slider bars without their knob and
// slider, edit boxes of more than 256 characters and hotkeys that are
// missing or in lower case.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/menu_file.h"

// One operand before resolution: a name (page, string, button, control,
// command) or a number.
struct MenuArg {
  OperandKind kind;
  std::string name;
  int32_t value = 0;
  float number = 0;
};

struct MenuOp {
  uint32_t opcode;
  std::vector<MenuArg> args;
};

// A script built with one typed method per opcode.
class MenuScript {
 public:
  MenuScript& replace_page(const std::string& page);
  MenuScript& set_section(const std::string& section);
  MenuScript& set_int(const std::string& key, int32_t value);
  MenuScript& enable_button(const std::string& button, int32_t enabled);
  MenuScript& pop_page();
  MenuScript& next_page(const std::string& section, const std::string& default_page);
  MenuScript& add(const std::string& key, int32_t amount, int32_t bound);
  MenuScript& subtract(const std::string& key, int32_t amount, int32_t bound);
  MenuScript& set_text(const std::string& key, const std::string& text);
  MenuScript& race(const std::string& launch, const std::string& return_page);
  MenuScript& group_section(const std::string& group);
  MenuScript& cycle_forward(const std::string& group, const std::string& list,
                            const std::string& key);
  MenuScript& cycle_back(const std::string& group, const std::string& list, const std::string& key);
  MenuScript& group_next(const std::string& group);
  MenuScript& group_prev(const std::string& group);
  MenuScript& push_page(const std::string& page);
  MenuScript& command(const std::string& name);
  MenuScript& goto_page(const std::string& section, const std::string& page,
                        const std::string& default_page);
  MenuScript& frame_function(const std::string& command);
  MenuScript& movie(const std::string& file);
  MenuScript& camera(const std::string& control, float x, float y, float z);
  MenuScript& highlight_part(int32_t part);
  MenuScript& repair(const std::string& first, const std::string& second);
  MenuScript& back_to(const std::string& page);
  MenuScript& repush();

  // The generic form the typed methods use (and the source reader).
  MenuScript& op(uint32_t opcode, std::vector<MenuArg> args);
  const std::vector<MenuOp>& ops() const { return ops_; }
  bool empty() const { return ops_.empty(); }

 private:
  std::vector<MenuOp> ops_;
};

struct MenuSourceControl {
  uint32_t type = kControlImage;
  uint32_t skipped = 0;
  std::string name;
  FractionRect rect;
  MenuFields fields;  // texts, words and floats of the type
};

struct MenuSourceButton {
  uint32_t kind = kButtonPlain;
  uint32_t skipped = 0;
  std::string name;
  uint32_t focus = 0;
  std::string press_sound, hover_sound;
  MenuFields fields;  // texts, words and floats of the kind (a pair's links by name below)
  MenuScript script;
  std::vector<std::string> controls;
  std::string first, second;  // a pair's linked buttons
};

struct MenuSourcePage {
  std::string name;
  std::vector<std::string> background;
  MenuScript script;
  std::vector<MenuSourceControl> controls;
  std::vector<MenuSourceButton> buttons;
};

struct MenuSource {
  uint32_t version = kMenuMinVersion;
  std::string title;
  std::array<std::string, 4> folders;
  std::vector<MenuSourcePage> pages;
};

// The model of the named menus; false with the reason when refused.
bool menu_writer_compile(const MenuSource& source, MenuFile* out, std::string* error);
// The file's bytes.
bool menu_writer_write(const MenuSource& source, std::vector<uint8_t>* bytes, std::string* error);
