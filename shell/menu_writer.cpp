/*
 * Compiles menus described by name into a MenuFile, where pages, buttons, controls and pooled
 * strings are referred to by number. Scripts are first gathered as opcodes with unresolved
 * operands, through the typed builder methods or the generic op. Compiling then checks the pages
 * as a whole, notes the global number at which each page's controls and buttons start, and last
 * builds the page records, resolving references against those numbers. That order matters, because
 * a reference may point to a later page and the background walk relies on names already checked.
 */
#include "shell/menu_writer.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <map>

#include "shell/function_names.h"

namespace {

// The three helpers tag an operand with its kind and leave the unused members empty or zero; the
// compiler reads the member that fits the kind.
MenuArg name_arg(OperandKind kind, const std::string& name) { return {kind, name, 0, 0}; }
MenuArg int_arg(int32_t v) { return {OperandKind::kInt, {}, v, 0}; }
MenuArg float_arg(float f) { return {OperandKind::kFloat, {}, 0, f}; }
constexpr OperandKind kP = OperandKind::kPage, kS = OperandKind::kString, kB = OperandKind::kButton,
                      kC = OperandKind::kCommand, kN = OperandKind::kControl;

}  // namespace

// Stores the op unchecked and returns the script so that calls can be chained. Opcode, operand
// count and kinds are tested when the script is compiled.
MenuScript& MenuScript::op(uint32_t opcode, std::vector<MenuArg> args) {
  ops_.push_back({opcode, std::move(args)});
  return *this;
}
// In this and the following methods the number is the row in kOpcodes, and the arguments must
// match that row in order and kind, or compiling fails with a "wrong kind" or operand count
// message.
MenuScript& MenuScript::replace_page(const std::string& p) { return op(0, {name_arg(kP, p)}); }
MenuScript& MenuScript::set_section(const std::string& s) { return op(1, {name_arg(kS, s)}); }
MenuScript& MenuScript::set_int(const std::string& k, int32_t v) {
  return op(2, {name_arg(kS, k), int_arg(v)});
}
MenuScript& MenuScript::enable_button(const std::string& b, int32_t on) {
  return op(3, {name_arg(kB, b), int_arg(on)});
}
MenuScript& MenuScript::pop_page() { return op(4, {}); }
MenuScript& MenuScript::next_page(const std::string& s, const std::string& p) {
  return op(5, {name_arg(kS, s), name_arg(kP, p)});
}
MenuScript& MenuScript::add(const std::string& k, int32_t amount, int32_t bound) {
  return op(6, {name_arg(kS, k), int_arg(amount), int_arg(bound)});
}
MenuScript& MenuScript::subtract(const std::string& k, int32_t amount, int32_t bound) {
  return op(7, {name_arg(kS, k), int_arg(amount), int_arg(bound)});
}
MenuScript& MenuScript::set_text(const std::string& k, const std::string& t) {
  return op(8, {name_arg(kS, k), name_arg(kS, t)});
}
// Both names are string operands, so the page goes into the string pool and is not checked against
// the menu's pages.
MenuScript& MenuScript::race(const std::string& launch, const std::string& page) {
  return op(9, {name_arg(kS, launch), name_arg(kS, page)});
}
MenuScript& MenuScript::group_section(const std::string& g) { return op(10, {name_arg(kS, g)}); }
MenuScript& MenuScript::cycle_forward(const std::string& g, const std::string& l,
                                      const std::string& k) {
  return op(11, {name_arg(kS, g), name_arg(kS, l), name_arg(kS, k)});
}
MenuScript& MenuScript::cycle_back(const std::string& g, const std::string& l,
                                   const std::string& k) {
  return op(12, {name_arg(kS, g), name_arg(kS, l), name_arg(kS, k)});
}
MenuScript& MenuScript::group_next(const std::string& g) { return op(13, {name_arg(kS, g)}); }
MenuScript& MenuScript::group_prev(const std::string& g) { return op(14, {name_arg(kS, g)}); }
MenuScript& MenuScript::push_page(const std::string& p) { return op(15, {name_arg(kP, p)}); }
MenuScript& MenuScript::command(const std::string& c) { return op(16, {name_arg(kC, c)}); }
// Two operand kinds meet here: s and p are pooled as text, while d must name a page of this menu
// and becomes its index.
MenuScript& MenuScript::goto_page(const std::string& s, const std::string& p,
                                  const std::string& d) {
  return op(17, {name_arg(kS, s), name_arg(kS, p), name_arg(kP, d)});
}
// The name is stored as a string and not looked up in the command table, unlike the operand of
// command().
MenuScript& MenuScript::frame_function(const std::string& c) { return op(18, {name_arg(kS, c)}); }
MenuScript& MenuScript::movie(const std::string& f) { return op(19, {name_arg(kS, f)}); }
MenuScript& MenuScript::camera(const std::string& c, float x, float y, float z) {
  return op(20, {name_arg(kN, c), float_arg(x), float_arg(y), float_arg(z)});
}
MenuScript& MenuScript::highlight_part(int32_t n) { return op(21, {int_arg(n)}); }
MenuScript& MenuScript::repair(const std::string& a, const std::string& b) {
  return op(22, {name_arg(kS, a), name_arg(kS, b)});
}
// The page is a string operand here, so a name that matches no page still compiles; replace_page
// and push_page would refuse it.
MenuScript& MenuScript::back_to(const std::string& p) { return op(23, {name_arg(kS, p)}); }
MenuScript& MenuScript::repush() { return op(24, {}); }

namespace {

constexpr int kBackgroundDepthMax = 8;

// State of one compile run. The run appends to the base lists and the pool index, so an instance
// serves for a single run.
struct Compiler {
  const MenuSource& src;
  MenuFile& out;
  std::string error;
  // Global number of the first control and button of each page; adding the place within the page
  // gives the index stored in the file.
  std::vector<uint32_t> control_base, button_base;
  // Position of each pooled string in out.strings, so that equal strings share one entry.
  std::map<std::string, uint32_t> pool_index;

  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }

  // Matches the exact spelling, case included, although two pages may not differ in case alone.
  // Returns -1 when there is none.
  int find_page(const std::string& name) const {
    for (size_t i = 0; i < src.pages.size(); ++i)
      if (src.pages[i].name == name) return int(i);
    return -1;
  }

  uint32_t pool(const std::string& s) {
    // The size before the insertion is the new string's index. try_emplace leaves an existing
    // entry alone and hands back its old index.
    auto [it, added] = pool_index.try_emplace(s, uint32_t(out.strings.size()));
    if (added) out.strings.push_back(s);
    return it->second;
  }

  // "Name" on the owning page or "Page.Name" on another.
  size_t split(const std::string& ref, size_t owner, std::string* name) const {
    // The first dot counts, and just if a page has the name before it. With a page Main, Main.Play
    // means Play on that page; without a page v1, v1.0 is a plain name on the owner's page.
    size_t dot = ref.find('.');
    if (dot != std::string::npos) {
      int p = find_page(ref.substr(0, dot));
      if (p >= 0) {
        *name = ref.substr(dot + 1);
        return size_t(p);
      }
    }
    *name = ref;
    return owner;
  }

  // A want_type below 0 accepts any type. A slider and its knob carry the same name, so the slider
  // bar needs the type to tell them apart; otherwise the first match on the page wins.
  bool control_ref(const std::string& ref, size_t owner, int want_type, uint32_t* index) {
    std::string name;
    size_t p = split(ref, owner, &name);
    const auto& controls = src.pages[p].controls;
    for (size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].name == name && (want_type < 0 || controls[i].type == uint32_t(want_type))) {
        *index = control_base[p] + uint32_t(i);
        return true;
      }
    }
    return fail("no control " + ref +
                (want_type >= 0 ? " of type " + std::string(kControlFields[want_type].name) : "") +
                " for page " + src.pages[owner].name);
  }

  // Same lookup as control_ref but by name alone: with a button_base of 5 for the page, its third
  // button gets index 7.
  bool button_ref(const std::string& ref, size_t owner, uint32_t* index) {
    std::string name;
    size_t p = split(ref, owner, &name);
    const auto& buttons = src.pages[p].buttons;
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].name == name) {
        *index = button_base[p] + uint32_t(i);
        return true;
      }
    }
    return fail("no button " + ref + " for page " + src.pages[owner].name);
  }

  // Appends an opcode word followed by one word per operand for each op, then the end marker. The
  // text in who is used for error messages.
  bool script(const MenuScript& s, size_t owner, const std::string& who,
              std::vector<uint32_t>* words) {
    for (const MenuOp& op : s.ops()) {
      if (op.opcode >= kOpcodeCount) return fail("unknown opcode in " + who);
      const OpcodeSpec& spec = kOpcodes[op.opcode];
      if (int(op.args.size()) != spec.operand_count)
        return fail(std::string(spec.mnemonic) + " in " + who + " takes " +
                    std::to_string(spec.operand_count) + " operands");
      words->push_back(op.opcode);
      for (int k = 0; k < spec.operand_count; ++k) {
        const MenuArg& a = op.args[size_t(k)];
        const OperandKind kind = spec.operands[k];
        // Ops may come through the generic op(), where the caller sets the kinds, so they are
        // compared with the table before the operand is read.
        if (a.kind != kind)
          return fail("operand " + std::to_string(k + 1) + " of " + spec.mnemonic + " in " + who +
                      " has the wrong kind");
        uint32_t v = 0;
        switch (kind) {
          case OperandKind::kPage: {
            int p = find_page(a.name);
            if (p < 0) return fail("no page " + a.name + " for " + spec.mnemonic + " in " + who);
            v = uint32_t(p);
            break;
          }
          // Strings enter the pool as scripts are compiled, so their order follows the first use
          // in page scripts and button scripts.
          case OperandKind::kString: v = pool(a.name); break;
          case OperandKind::kInt: v = uint32_t(a.value); break;
          // Stores the bit pattern, which the dump casts back; converting the number would drop
          // its fraction.
          case OperandKind::kFloat: v = std::bit_cast<uint32_t>(a.number); break;
          case OperandKind::kButton:
            if (!button_ref(a.name, owner, &v)) return false;
            break;
          case OperandKind::kControl:
            if (!control_ref(a.name, owner, -1, &v)) return false;
            break;
          case OperandKind::kCommand: {
            // A command is stored as its index in the command table; a negative result means the
            // name is unknown.
            int c = function_names_command_index(a.name.c_str());
            if (c < 0) return fail("no command " + a.name + " for " + who);
            v = uint32_t(c);
            break;
          }
        }
        words->push_back(v);
      }
    }
    // Added even to a script without ops, so an empty script compiles to this single word.
    words->push_back(kScriptEnd);
    if (words->size() + 1 > kScriptMaxWords)
      return fail("script of " + who + " longer than 1024 words");
    return true;
  }

  // The deepest background chain below a page; -1 on a loop.
  int background_depth(size_t page, std::vector<int>& state, std::vector<int>& depth) {
    // State 0 is unvisited, 1 is on the current path and 2 is finished. A finished page returns
    // its stored depth, so shared backgrounds are walked once.
    if (state[page] == 2) return depth[page];
    // Meeting a page that is still on the path means the chain has come back to itself.
    if (state[page] == 1) return -1;
    state[page] = 1;
    int deepest = 0;
    for (const std::string& b : src.pages[page].background) {
      // The cast relies on pages_check having found every background name already; a -1 here would
      // become a huge index.
      int d = background_depth(size_t(find_page(b)), state, depth);
      if (d < 0) return -1;
      // A page without backgrounds has depth 0. If A shows B and B shows C, then C is 0, B is 1
      // and A is 2.
      deepest = std::max(deepest, d + 1);
    }
    state[page] = 2;
    depth[page] = deepest;
    return deepest;
  }

  bool pages_check() {
    for (size_t i = 0; i < src.pages.size(); ++i) {
      const MenuSourcePage& p = src.pages[i];
      if (p.name.empty()) return fail("a page without a name");
      // Compares with the earlier pages without regard to case, so Main and MAIN clash, and so do
      // two pages both called Main.
      for (size_t j = 0; j < i; ++j)
        if (strcasecmp(src.pages[j].name.c_str(), p.name.c_str()) == 0)
          return fail("page names " + src.pages[j].name + " and " + p.name +
                      " differ only in case");
    }
    // All lists are checked before the depth walk starts, because the walk can reach the
    // backgrounds of later pages.
    for (const MenuSourcePage& p : src.pages) {
      if (p.background.size() > size_t(kMenuBackgroundMax))
        return fail("page " + p.name + " has more than 4 background pages");
      for (const std::string& b : p.background)
        if (find_page(b) < 0) return fail("no background page " + b + " for page " + p.name);
    }
    // Both vectors start at zero, which marks the pages as unvisited. They are shared by the calls
    // below so that finished depths are reused.
    std::vector<int> state(src.pages.size()), depth(src.pages.size());
    for (size_t i = 0; i < src.pages.size(); ++i) {
      int d = background_depth(i, state, depth);
      if (d < 0) return fail("background pages of " + src.pages[i].name + " loop");
      if (d > kBackgroundDepthMax)
        return fail("background pages of " + src.pages[i].name + " run more than 8 deep");
    }
    return true;
  }

  // Builds one page record. The base lists must be complete for all pages first, since scripts and
  // lists may refer to any page.
  bool page_records(size_t i, MenuPageDef* def) {
    const MenuSourcePage& p = src.pages[i];
    def->name = p.name;
    // The names are joined by single spaces into one string: A and B become "A B", the form the
    // dump prints as it stands.
    for (const std::string& b : p.background)
      def->background += (def->background.empty() ? "" : " ") + b;
    if (!script(p.script, i, "page " + p.name, &def->script)) return false;
    for (size_t c = 0; c < p.controls.size(); ++c) {
      const MenuSourceControl& sc = p.controls[c];
      if (sc.type >= kControlTypeCount) return fail("control " + sc.name + " has an unknown type");
      // The knob must be the very next control and share the slider's name. The bounds test comes
      // first, so a slider at the end of the page is refused without reading past the list.
      if (sc.type == kControlSlider &&
          (c + 1 >= p.controls.size() || p.controls[c + 1].type != kControlSliderKnob ||
           p.controls[c + 1].name != sc.name))
        return fail("slider " + sc.name + " on page " + p.name + " is not followed by its knob");
      MenuControlDef d;
      d.type = sc.type;
      d.skipped = sc.skipped;
      d.rect = sc.rect;
      d.name = sc.name;
      d.fields = menu_fields_of(kControlFields[sc.type], sc.fields);
      def->controls.push_back(std::move(d));
    }
    // Collects the nonzero focus numbers of the page; 0 means the button has none and is left out
    // of the check.
    std::vector<int> focus_seen;
    for (const MenuSourceButton& sb : p.buttons) {
      const std::string who = "button " + sb.name + " on page " + p.name;
      if (sb.kind < kButtonKindFirst || sb.kind > kButtonKindLast)
        return fail(who + " has an unknown kind");
      MenuButtonDef d;
      d.kind = sb.kind;
      d.skipped = sb.skipped;
      d.name = sb.name;
      d.focus = sb.focus;
      d.press_sound = sb.press_sound;
      d.hover_sound = sb.hover_sound;
      d.fields = menu_fields_of(kButtonFields[sb.kind - kButtonKindFirst], sb.fields);
      // Script and control list are built below from the source's names, so anything present in
      // the raw fields is dropped first.
      d.fields.script.clear();
      d.fields.controls.clear();
      if (sb.focus) focus_seen.push_back(int(sb.focus));
      // For a plain button texts[0] is the hotkey. It may not be empty, and its first character
      // may not be a lower-case letter.
      if (sb.kind == kButtonPlain) {
        const std::string& hotkey = sb.fields.texts[0];
        if (hotkey.empty()) return fail(who + " has no hotkey");
        if (hotkey[0] >= 'a' && hotkey[0] <= 'z') return fail(who + " has a lower-case hotkey");
      }
      if (sb.kind == kButtonEditBox && sb.fields.words[0] > kEditBoxMaxChars)
        return fail(who + " allows more than 256 characters");
      if (sb.kind == kButtonSliderBar) {
        // The order is fixed, knob first and slider second, and each is looked up by its own type
        // because the two share a name.
        if (sb.controls.size() != 2) return fail(who + " needs its knob and its slider");
        uint32_t knob, slider;
        if (!control_ref(sb.controls[0], i, kControlSliderKnob, &knob) ||
            !control_ref(sb.controls[1], i, kControlSlider, &slider))
          return false;
        d.fields.controls = {knob, slider};
      } else {
        for (const std::string& c : sb.controls) {
          uint32_t index;
          if (!control_ref(c, i, -1, &index)) return false;
          d.fields.controls.push_back(index);
        }
      }
      // A pair gets the global indexes of its two buttons in words 0 and 1 and no script; the
      // other kinds get their script compiled instead.
      if (sb.kind == kButtonPair) {
        if (!button_ref(sb.first, i, &d.fields.words[0]) ||
            !button_ref(sb.second, i, &d.fields.words[1]))
          return false;
      } else if (!script(sb.script, i, who, &d.fields.script)) {
        return false;
      }
      def->buttons.push_back(std::move(d));
    }
    // Sorting lets buttons take their numbers in any order. Then 2, 1, 3 passes, while 1, 3 fails
    // at the second place and so does the duplicate 1, 1.
    std::sort(focus_seen.begin(), focus_seen.end());
    for (size_t k = 0; k < focus_seen.size(); ++k)
      if (focus_seen[k] != int(k) + 1)
        return fail("focus numbers of page " + p.name + " do not run 1, 2, 3 ...");
    return true;
  }

  // Starts from an empty model. A refusal part way leaves the records built so far in out, so the
  // model is complete just when the result is true.
  bool run() {
    out = MenuFile();
    out.version = src.version;
    out.title = src.title;
    out.folders = src.folders;
    if (!pages_check()) return false;
    // Running totals become the bases: pages with 3 and 2 controls get 0 and 3, so the second
    // control of the second page is number 4.
    uint32_t controls = 0, buttons = 0;
    for (const MenuSourcePage& p : src.pages) {
      control_base.push_back(controls);
      button_base.push_back(buttons);
      controls += uint32_t(p.controls.size());
      buttons += uint32_t(p.buttons.size());
    }
    // Sized once before the records are filled, so the page pointers passed below stay valid.
    out.pages.resize(src.pages.size());
    for (size_t i = 0; i < src.pages.size(); ++i)
      if (!page_records(i, &out.pages[i])) return false;
    return true;
  }
};

}  // namespace

bool menu_writer_compile(const MenuSource& source, MenuFile* out, std::string* error) {
  // The initializers follow the member order: source, output, then empty error, bases and pool
  // index.
  Compiler c{source, *out, {}, {}, {}, {}};
  if (c.run()) return true;
  *error = c.error;
  return false;
}

bool menu_writer_write(const MenuSource& source, std::vector<uint8_t>* bytes, std::string* error) {
  MenuFile menu;
  // Writing starts just after a successful compile, and both stages report their reason through
  // the same error string.
  return menu_writer_compile(source, &menu, error) && menu_file_write(menu, bytes, error);
}
