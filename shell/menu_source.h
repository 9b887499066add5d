// The small source form of menus, which our menu writer compiles, and the
// dump of a compiled menu file in the same form (names resolved, scripts
// disassembled), so a dumped file compiles again into the same bytes.
//
// One statement per line; "#" starts a comment; tokens are separated by
// blanks; a token may hold a quoted part ("a b", with "" for a quote inside;
// backslashes are plain characters). The statements:
//
//   version 16
//   title "Menus"
//   folders "shell\textures\" "shell\sounds\" "shell\fonts\" "shell\"
//   page NAME [background PAGE ...]
//     script                      the page's own script, its ops, then end
//     control TYPE NAME rect L T R B [FIELD=VALUE ...] [skipped=N]
//     button KIND NAME [focus=N] [press=FILE] [hover=FILE] [controls=A,B]
//                      [FIELD=VALUE ...] [first=B second=B]
//       OPS ...                   plain buttons, edit boxes, slider bars
//     end
//   end
//
// TYPE and KIND and the field names are those of the field tables in
// menu_file.h (image, label, ..., plain, pair, editbox, sliderbar; texture,
// uv=0,0,1,1, depth, ...). An op is its mnemonic (kOpcodes) and operands:
// names and texts as tokens, integers, floats. Unknown opcodes of a dumped
// file print as comments.
#pragma once
#include <string>

#include "shell/menu_file.h"
#include "shell/menu_writer.h"

// Parses the source; false with "line N: reason" when it is not well formed.
bool menu_source_parse(const std::string& text, MenuSource* out, std::string* error);
// Parses and compiles the source into the file's bytes.
bool menu_source_compile(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);
// The source form of a compiled menu file.
std::string menu_source_dump(const MenuFile& menu);
