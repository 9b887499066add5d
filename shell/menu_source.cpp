/*
 * Turns menu text into a MenuSource and prints a loaded MenuFile back as the same kind of text.
 * Reading goes line by line: a line is split into tokens, and a small state machine picks the
 * handler from its state and the first token, appending to the last page or button read. Names in
 * scripts and lists stay plain text here; the writer resolves them when the source is compiled.
 * Dumping turns global indexes back into names, so a syntax change on one side needs the matching
 * change on the other.
 */
#include "shell/menu_source.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "shell/function_names.h"

namespace {

// --- Reading -------------------------------------------------------------

bool tokenize(const std::string& line, std::vector<std::string>* out, std::string* why) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A # opens a comment just where a token would begin; a#b stays one token.
    if (i >= line.size() || line[i] == '#') break;
    std::string token;
    // A quoted part joins whatever touches it, so label="a b" becomes the one token label=a b.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        ++i;
        for (;;) {
          if (i >= line.size()) {
            *why = "unterminated quote";
            return false;
          }
          if (line[i] == '"') {
            // A doubled quote inside a quoted part stands for one quote character and does not
            // close it: "a""b" reads as a"b.
            if (i + 1 < line.size() && line[i + 1] == '"') {
              token += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          token += line[i++];
        }
      } else {
        token += line[i++];
      }
    }
    // An empty pair of quotes still gives a token, an empty one, so empty texts can be written as
    // operands.
    out->push_back(token);
  }
  return true;
}

// Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8. Callers narrow the 64-bit
// result to their own range.
bool parse_int(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not reset it on success, so an old error would
  // otherwise count against this number.
  errno = 0;
  char* end = nullptr;
  long long x = std::strtoll(s.c_str(), &end, 0);
  // Leftover characters refuse 12a, and text without digits leaves end at its start, which is
  // refused the same way.
  if (errno || *end) return false;
  *v = x;
  return true;
}

// The value may be written even when the result is false, so callers use it after a true result.
bool parse_float(const std::string& s, float* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtof(s.c_str(), &end);
  return !*end;
}

// Takes exactly count numbers: with count 4, 0,0,1,1 passes and 0,0,1 does not. An empty part, as
// in 1,,2, is refused by parse_float.
bool parse_floats(const std::string& s, float* out, int count) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    // For the last part comma is npos; the huge length that results is clamped by substr to the
    // rest of the string.
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (int(parts.size()) != count) return false;
  for (int i = 0; i < count; ++i)
    if (!parse_float(parts[size_t(i)], &out[i])) return false;
  return true;
}

std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  // No text means no names; without this the loop would return one empty name, which would later
  // fail to resolve.
  if (s.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Holds the place in the nesting of pages and scripts between lines. Records are appended to the
// caller's MenuSource as they are read, so a failed run leaves the part before the bad line in it.
class Parser {
 public:
  explicit Parser(MenuSource* out) : out_(out) {}

  bool run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_;
      std::vector<std::string> t;
      // The tokenizer writes its reason straight into why_, where error() adds the line number.
      if (!tokenize(line, &t, &why_)) return false;
      if (t.empty()) continue;
      if (!statement(t)) return false;
    }
    // The text ran out inside a page or script; line_ is then the last line read.
    if (state_ != kTop) return fail("missing end");
    return true;
  }
  std::string error() const { return "line " + std::to_string(line_) + ": " + why_; }

 private:
  // A script closes back to kPage and a page back to kTop, so one state is enough and no stack is
  // needed.
  enum State { kTop, kPage, kPageScript, kButtonScript };

  bool fail(const std::string& why) {
    why_ = why;
    return false;
  }

  bool statement(const std::vector<std::string>& t) {
    const std::string& w = t[0];
    // Script lines are tested first, so inside a script the word end closes it and the other words
    // are looked up as opcodes, even page or button.
    if (state_ == kPageScript || state_ == kButtonScript) {
      if (w == "end") {
        state_ = kPage;
        return true;
      }
      // The target is the last page or its last button, which is why both are appended before the
      // state changes to a script.
      return op(t, state_ == kPageScript ? &out_->pages.back().script
                                         : &out_->pages.back().buttons.back().script);
    }
    if (state_ == kTop) {
      if (w == "version" && t.size() == 2) {
        int64_t v;
        // The 64-bit value makes both bounds testable before the cast: -1 and 4294967296 are
        // refused rather than wrapped.
        if (!parse_int(t[1], &v) || v < 0 || v > UINT32_MAX) return fail("bad version");
        out_->version = uint32_t(v);
        return true;
      }
      if (w == "title" && t.size() == 2) {
        out_->title = t[1];
        return true;
      }
      if (w == "folders" && t.size() == 5) {
        for (int i = 0; i < 4; ++i) out_->folders[size_t(i)] = t[size_t(i) + 1];
        return true;
      }
      if (w == "page" && t.size() >= 2) {
        MenuSourcePage p;
        p.name = t[1];
        if (t.size() > 2) {
          if (t[2] != "background") return fail("expected background after the page name");
          // At least three tokens are present here, so begin() + 3 is at most the end; background
          // with no names gives an empty list.
          p.background.assign(t.begin() + 3, t.end());
        }
        out_->pages.push_back(std::move(p));
        state_ = kPage;
        return true;
      }
      return fail("unknown statement " + w);
    }
    // Inside a page.
    if (w == "end") {
      state_ = kTop;
      return true;
    }
    if (w == "script" && t.size() == 1) {
      state_ = kPageScript;
      return true;
    }
    if (w == "control") return control(t);
    if (w == "button") return button(t);
    return fail("unknown statement " + w + " in a page");
  }

  // A FIELD=VALUE of a type or kind's table.
  bool field(const MenuRecordSpec& spec, const std::string& label, const std::string& value,
             MenuFields* f) {
    for (int i = 0; i < spec.field_count; ++i) {
      const MenuFieldSpec& fs = spec.fields[i];
      if (label != fs.label) continue;
      // The slot is the field's place in the array of its own storage kind (texts, words or
      // floats), not its row i in the table.
      const int slot = menu_field_slot(spec, i).index;
      int64_t v;
      switch (fs.kind) {
        case MenuFieldKind::kText:
        case MenuFieldKind::kShortText: f->texts[size_t(slot)] = value; return true;
        case MenuFieldKind::kWord:
          if (!parse_int(value, &v) || v < 0 || v > UINT32_MAX)
            return fail("bad number for " + label);
          f->words[size_t(slot)] = uint32_t(v);
          return true;
        // The slot is the first of fs.count neighbouring floats, and parse_floats fills the run
        // from there.
        case MenuFieldKind::kFloats:
          if (!parse_floats(value, &f->floats[size_t(slot)], fs.count))
            return fail(label + " takes " + std::to_string(fs.count) + " numbers");
          return true;
        // Kinds that cannot be written as FIELD=VALUE fall through to the "no field" error below.
        default: break;
      }
    }
    return fail("no field " + label + " for " + spec.name);
  }

  bool control(const std::vector<std::string>& t) {
    // Eight tokens are the least: the word control, type, name, rect and four numbers at places 4
    // to 7. Fields start at 8.
    if (t.size() < 8 || t[3] != "rect") return fail("control TYPE NAME rect L T R B expected");
    MenuSourceControl c;
    // The type number is the row of the matching name in kControlFields; reaching the row count
    // means no match.
    uint32_t type = 0;
    while (type < kControlTypeCount && t[1] != kControlFields[type].name) ++type;
    if (type == kControlTypeCount) return fail("unknown control type " + t[1]);
    c.type = type;
    c.name = t[2];
    float r[4];
    for (int i = 0; i < 4; ++i)
      if (!parse_float(t[size_t(4 + i)], &r[i])) return fail("bad rectangle");
    c.rect = {r[0], r[1], r[2], r[3]};
    for (size_t i = 8; i < t.size(); ++i) {
      // The first = splits the token, so a value may itself contain one: text=a=b gives the label
      // text and the value a=b.
      size_t eq = t[i].find('=');
      if (eq == std::string::npos) return fail("FIELD=VALUE expected, got " + t[i]);
      std::string label = t[i].substr(0, eq), value = t[i].substr(eq + 1);
      int64_t v;
      if (label == "skipped") {
        if (!parse_int(value, &v) || v < 0 || v > UINT32_MAX) return fail("bad skipped word");
        c.skipped = uint32_t(v);
      } else if (!field(kControlFields[type], label, value, &c.fields)) {
        return false;
      }
    }
    out_->pages.back().controls.push_back(std::move(c));
    return true;
  }

  bool button(const std::vector<std::string>& t) {
    if (t.size() < 3) return fail("button KIND NAME expected");
    MenuSourceButton b;
    // Kinds start at kButtonKindFirst while table rows start at 0, hence the subtraction wherever
    // kButtonFields is indexed.
    uint32_t kind = kButtonKindFirst;
    while (kind <= kButtonKindLast && t[1] != kButtonFields[kind - kButtonKindFirst].name) ++kind;
    if (kind > kButtonKindLast) return fail("unknown button kind " + t[1]);
    b.kind = kind;
    b.name = t[2];
    for (size_t i = 3; i < t.size(); ++i) {
      size_t eq = t[i].find('=');
      if (eq == std::string::npos) return fail("FIELD=VALUE expected, got " + t[i]);
      std::string label = t[i].substr(0, eq), value = t[i].substr(eq + 1);
      int64_t v;
      // Labels shared by the button kinds are tried before the kind's own table, so a table field
      // of the same label would be hidden by them.
      if (label == "focus" || label == "skipped") {
        if (!parse_int(value, &v) || v < 0 || v > UINT32_MAX)
          return fail("bad number for " + label);
        (label == "focus" ? b.focus : b.skipped) = uint32_t(v);
      } else if (label == "press") {
        b.press_sound = value;
      } else if (label == "hover") {
        b.hover_sound = value;
      } else if (label == "controls") {
        b.controls = split_commas(value);
      } else if (kind == kButtonPair && label == "first") {
        b.first = value;
      } else if (kind == kButtonPair && label == "second") {
        b.second = value;
      } else if (!field(kButtonFields[kind - kButtonKindFirst], label, value, &b.fields)) {
        return false;
      }
    }
    out_->pages.back().buttons.push_back(std::move(b));
    // A pair has no script and no end line; the parser stays in the page. Other kinds take the
    // following lines as ops up to end.
    if (kind != kButtonPair) state_ = kButtonScript;
    return true;
  }

  bool op(const std::vector<std::string>& t, MenuScript* script) {
    // The opcode is the row of its mnemonic in kOpcodes, the same number the compiled script
    // stores.
    uint32_t opcode = 0;
    while (opcode < kOpcodeCount && t[0] != kOpcodes[opcode].mnemonic) ++opcode;
    if (opcode == kOpcodeCount) return fail("unknown op " + t[0]);
    const OpcodeSpec& spec = kOpcodes[opcode];
    if (int(t.size()) - 1 != spec.operand_count)
      return fail(t[0] + " takes " + std::to_string(spec.operand_count) + " operands");
    std::vector<MenuArg> args;
    for (int k = 0; k < spec.operand_count; ++k) {
      const std::string& a = t[size_t(k) + 1];
      // The operand kind comes from the opcode's table row, so the text of a token does not decide
      // whether it is a name or a number.
      MenuArg arg{spec.operands[k], {}, 0, 0};
      int64_t v;
      if (arg.kind == OperandKind::kInt) {
        // Signed and unsigned spellings of a 32-bit word are both accepted: -1 and 0xFFFFFFFF end
        // up as the same value.
        if (!parse_int(a, &v) || v < INT32_MIN || v > UINT32_MAX) return fail("bad integer " + a);
        arg.value = int32_t(uint32_t(v));
      } else if (arg.kind == OperandKind::kFloat) {
        if (!parse_float(a, &arg.number)) return fail("bad number " + a);
      } else {
        // Pages, strings, buttons, controls and commands are kept by name; whether they exist is
        // checked by the compiler.
        arg.name = a;
      }
      args.push_back(std::move(arg));
    }
    script->op(opcode, std::move(args));
    return true;
  }

  MenuSource* out_;
  State state_ = kTop;
  int line_ = 0;
  std::string why_;
};

// --- Dumping -------------------------------------------------------------

std::string quote(const std::string& s) {
  // The reverse of the tokenizer's quoting: inner quotes are doubled and backslashes are left as
  // they are.
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Nine significant digits are enough for a float to read back as the same value; 0.1f prints as
// 0.100000001.
std::string number(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", double(f));
  return buf;
}

// Flattens the per-page buttons and controls into lists indexed by global number. It keeps a
// reference and pointers into the menu, which must stay alive and unchanged while the dump runs.
struct Dumper {
  const MenuFile& m;
  // The page that owns each global control or button index, parallel to the two pointer lists
  // below.
  std::vector<size_t> control_page, button_page;
  std::vector<const MenuControlDef*> controls;
  std::vector<const MenuButtonDef*> buttons;
  std::ostringstream o;

  // The walk order is the numbering: if page 0 has 3 controls, the first control of page 1 is
  // number 3. The compiler counts in the same order.
  explicit Dumper(const MenuFile& menu) : m(menu) {
    for (size_t p = 0; p < m.pages.size(); ++p) {
      for (const MenuControlDef& c : m.pages[p].controls) {
        control_page.push_back(p);
        controls.push_back(&c);
      }
      for (const MenuButtonDef& b : m.pages[p].buttons) {
        button_page.push_back(p);
        buttons.push_back(&b);
      }
    }
  }

  // Adds the page name just where the target lies on another page than the one being printed, as
  // the compiler looks up bare names on the owning page.
  std::string ref(size_t page, size_t owner, const std::string& name) {
    return quote(page == owner ? name : m.pages[page].name + "." + name);
  }

  // Walks the words as opcode, operands, next opcode, until the end marker or the end of the
  // vector. The owner is the page that bare names refer to.
  void script(const std::vector<uint32_t>& words, size_t owner, const char* indent) {
    size_t i = 0;
    while (i < words.size() && words[i] != kScriptEnd) {
      uint32_t op = words[i++];
      // The count is fetched before the range check because the operands of an unknown opcode must
      // be stepped over too, or they would be taken for opcodes.
      int n = menu_opcode_operand_count(op);
      if (op >= kOpcodeCount) {
        o << indent << "# unknown opcode " << op;
        for (int k = 0; k < n && i < words.size(); ++k) o << " " << words[i++];
        o << "\n";
        continue;
      }
      o << indent << kOpcodes[op].mnemonic;
      for (int k = 0; k < n && i < words.size(); ++k) {
        uint32_t v = words[i++];
        o << " ";
        switch (kOpcodes[op].operands[k]) {
          case OperandKind::kPage: o << quote(m.pages[v].name); break;
          case OperandKind::kString: o << quote(m.strings[v]); break;
          // Printed signed, so the word 0xFFFFFFFF appears as -1, which the parser turns back into
          // the same word.
          case OperandKind::kInt: o << int32_t(v); break;
          // The word holds the float's bit pattern; a numeric conversion would give a different
          // number.
          case OperandKind::kFloat: o << number(std::bit_cast<float>(v)); break;
          case OperandKind::kButton: o << ref(button_page[v], owner, buttons[v]->name); break;
          case OperandKind::kControl: o << ref(control_page[v], owner, controls[v]->name); break;
          case OperandKind::kCommand: o << quote(kShellCommandNames[v]); break;
        }
      }
      o << "\n";
    }
  }

  // Prints the fields in table order, empty texts and zero words included, with the labels that
  // Parser::field looks up.
  void fields(const MenuRecordSpec& spec, const MenuFields& f) {
    for (int i = 0; i < spec.field_count; ++i) {
      const MenuFieldSpec& fs = spec.fields[i];
      const int slot = menu_field_slot(spec, i).index;
      switch (fs.kind) {
        case MenuFieldKind::kText:
        case MenuFieldKind::kShortText:
          o << " " << fs.label << "=" << quote(f.texts[size_t(slot)]);
          break;
        case MenuFieldKind::kWord: o << " " << fs.label << "=" << f.words[size_t(slot)]; break;
        case MenuFieldKind::kFloats:
          o << " " << fs.label << "=";
          for (int k = 0; k < fs.count; ++k)
            o << (k ? "," : "") << number(f.floats[size_t(slot + k)]);
          break;
        default: break;
      }
    }
  }

  std::string run() {
    o << "version " << m.version << "\n";
    o << "title " << quote(m.title) << "\n";
    o << "folders";
    for (const std::string& f : m.folders) o << " " << quote(f);
    o << "\n";
    for (size_t p = 0; p < m.pages.size(); ++p) {
      const MenuPageDef& page = m.pages[p];
      o << "\npage " << quote(page.name);
      // Left unquoted on purpose: the names are stored in one string separated by spaces, and
      // quoting it would make them a single token.
      if (!page.background.empty()) o << " background " << page.background;
      o << "\n";
      // A script of one word is just the end marker, so the block is left out; compiling a page
      // without one yields that marker again.
      if (page.script.size() > 1) {
        o << "  script\n";
        script(page.script, p, "    ");
        o << "  end\n";
      }
      for (const MenuControlDef& c : page.controls) {
        o << "  control " << kControlFields[c.type].name << " " << quote(c.name) << " rect "
          << number(c.rect.left) << " " << number(c.rect.top) << " " << number(c.rect.right) << " "
          << number(c.rect.bottom);
        fields(kControlFields[c.type], c.fields);
        // Zero is the default on reading, so leaving it out loses nothing.
        if (c.skipped) o << " skipped=" << c.skipped;
        o << "\n";
      }
      for (const MenuButtonDef& b : page.buttons) {
        const MenuFields& f = b.fields;
        o << "  button " << kButtonFields[b.kind - kButtonKindFirst].name << " " << quote(b.name);
        if (b.focus) o << " focus=" << b.focus;
        if (!b.press_sound.empty()) o << " press=" << quote(b.press_sound);
        if (!b.hover_sound.empty()) o << " hover=" << quote(b.hover_sound);
        if (!f.controls.empty()) {
          o << " controls=";
          for (size_t k = 0; k < f.controls.size(); ++k) {
            uint32_t c = f.controls[k];
            // The page prefix goes inside the quotes. The quoted names joined by commas, "A","B",
            // read back as one token A,B, which split_commas takes apart.
            std::string name = control_page[c] == p
                                   ? controls[c]->name
                                   : m.pages[control_page[c]].name + "." + controls[c]->name;
            o << (k ? "," : "") << quote(name);
          }
        }
        if (b.skipped) o << " skipped=" << b.skipped;
        // A pair keeps the global indexes of its two buttons in words 0 and 1. They are printed as
        // names, and the loop moves on without fields, ops or end, matching what the parser
        // expects.
        if (b.kind == kButtonPair) {
          o << " first=" << ref(button_page[f.words[0]], p, buttons[f.words[0]]->name)
            << " second=" << ref(button_page[f.words[1]], p, buttons[f.words[1]]->name) << "\n";
          continue;
        }
        fields(kButtonFields[b.kind - kButtonKindFirst], f);
        o << "\n";
        // The closing end is written even when there are no ops, since the parser enters script
        // state after any button but a pair.
        script(f.script, p, "    ");
        o << "  end\n";
      }
      o << "end\n";
    }
    return o.str();
  }
};

}  // namespace

bool menu_source_parse(const std::string& text, MenuSource* out, std::string* error) {
  *out = MenuSource();
  // The parser appends, so the output was reset just above; otherwise pages from an earlier call
  // would remain.
  Parser p(out);
  if (p.run(text)) return true;
  *error = p.error();
  return false;
}

// The && stops at the first failing stage, so error holds the parser's message with its line
// number or the writer's reason without one.
bool menu_source_compile(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
  MenuSource source;
  return menu_source_parse(text, &source, error) && menu_writer_write(source, bytes, error);
}

std::string menu_source_dump(const MenuFile& menu) { return Dumper(menu).run(); }
