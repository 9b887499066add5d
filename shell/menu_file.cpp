#include "shell/menu_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FilePacker/pack_int.h"
#include "core/bytes.h"
#include "core/etrace.h"

namespace {

using K = MenuFieldKind;

constexpr MenuFieldSpec text(const char* label) { return {K::kText, 0, label}; }
constexpr MenuFieldSpec short_text(const char* label) { return {K::kShortText, 0, label}; }
constexpr MenuFieldSpec word(const char* label) { return {K::kWord, 0, label}; }
constexpr MenuFieldSpec floats(uint8_t n, const char* label) { return {K::kFloats, n, label}; }
constexpr MenuFieldSpec script() { return {K::kScript, 0, "script"}; }
constexpr MenuFieldSpec controls() { return {K::kControlList, 0, "controls"}; }

}  // namespace

constexpr MenuRecordSpec kControlFields[kControlTypeCount] = {
    {"image", 3, {short_text("texture"), floats(4, "uv"), word("depth")}},
    {"label", 4, {word("text"), short_text("font"), word("justify"), word("depth")}},
    {"meshview", 4, {text("group"), word("kept"), floats(1, "speed"), floats(3, "direction")}},
    {"percentbar", 3, {word("depth"), short_text("texture"), floats(12, "uv")}},
    {"grouptext",
     6,
     {word("depth"), short_text("font"), word("justify"), text("group"), text("key"),
      word("value")}},
    {"storetext",
     5,
     {short_text("font"), text("section"), text("key"), word("justify"), word("value")}},
    {"feederlist",
     5,
     {word("lines"), short_text("font"), short_text("feeder"), word("justify"), word("kept")}},
    {"feedertext",
     5,
     {word("argument"), short_text("font"), short_text("feeder"), word("justify"), word("kept")}},
    {"togglebox",
     5,
     {short_text("feeder"), word("argument"), floats(12, "uv"), word("depth"),
      short_text("texture")}},
    {"slider",
     7,
     {text("group"), text("key"), floats(1, "min"), floats(1, "max"), word("depth"),
      short_text("texture"), floats(8, "uv")}},
    {"knob",
     7,
     {text("group"), text("key"), floats(1, "min"), floats(1, "max"), word("depth"),
      short_text("texture"), floats(4, "uv")}},
    {"groupbitmap", 4, {floats(4, "uv"), word("depth"), text("group"), text("key")}},
};

constexpr MenuRecordSpec kButtonFields[4] = {
    {"plain", 5, {text("hotkey"), word("slide"), script(), word("repeat"), controls()}},
    {"pair", 3, {controls(), word("first"), word("second")}},
    {"editbox",
     7,
     {word("maxchars"), script(), text("section"), text("key"), word("value"),
      short_text("focus_handler"), controls()}},
    {"sliderbar",
     6,
     {text("group"), text("key"), floats(1, "min"), floats(1, "max"), script(), controls()}},
};

namespace {

constexpr OperandKind P = OperandKind::kPage, S = OperandKind::kString, I = OperandKind::kInt,
                      B = OperandKind::kButton, C = OperandKind::kCommand,
                      N = OperandKind::kControl, F = OperandKind::kFloat;

}  // namespace

constexpr OpcodeSpec kOpcodes[kOpcodeCount] = {
    {"replace_page", 1, {P}},
    {"set_section", 1, {S}},
    {"set_int", 2, {S, I}},
    {"enable_button", 2, {B, I}},
    {"pop_page", 0, {}},
    {"next_page", 2, {S, P}},
    {"add", 3, {S, I, I}},
    {"subtract", 3, {S, I, I}},
    {"set_text", 2, {S, S}},
    {"race", 2, {S, S}},
    {"group_section", 1, {S}},
    {"cycle_forward", 3, {S, S, S}},
    {"cycle_back", 3, {S, S, S}},
    {"group_next", 1, {S}},
    {"group_prev", 1, {S}},
    {"push_page", 1, {P}},
    {"command", 1, {C}},
    {"goto_page", 3, {S, S, P}},
    {"frame_function", 1, {S}},
    {"movie", 1, {S}},
    {"camera", 4, {N, F, F, F}},
    {"highlight_part", 1, {I}},
    {"repair", 2, {S, S}},
    {"back_to", 1, {S}},
    {"repush", 0, {}},
};

int menu_opcode_operand_count(uint32_t word) {
  return word < kOpcodeCount ? kOpcodes[word].operand_count : 1;
}

namespace {

// Where field `field` lands in its bucket (floats: its first float).
constexpr int field_slot(const MenuRecordSpec& spec, int field) {
  int texts = 0, words = 0, floats_at = 0;
  for (int i = 0; i < field; ++i) {
    switch (spec.fields[i].kind) {
      case K::kText:
      case K::kShortText: ++texts; break;
      case K::kWord: ++words; break;
      case K::kFloats: floats_at += spec.fields[i].count; break;
      default: break;
    }
  }
  switch (spec.fields[field].kind) {
    case K::kText:
    case K::kShortText: return texts;
    case K::kWord: return words;
    case K::kFloats: return floats_at;
    default: return 0;
  }
}

// How many floats the record's fields hold.
constexpr size_t float_count(const MenuRecordSpec& spec) {
  size_t n = 0;
  for (int i = 0; i < spec.field_count; ++i)
    if (spec.fields[i].kind == K::kFloats) n += spec.fields[i].count;
  return n;
}

}  // namespace

MenuFieldSlot menu_field_slot(const MenuRecordSpec& spec, int field) {
  return {field_slot(spec, field)};
}

MenuFields menu_fields_of(const MenuRecordSpec& spec, const MenuFields& f) {
  MenuFields out;
  for (int i = 0; i < spec.field_count; ++i) {
    const MenuFieldSpec& field = spec.fields[i];
    const size_t slot = size_t(menu_field_slot(spec, i).index);
    switch (field.kind) {
      case K::kText:
      case K::kShortText: out.texts[slot] = f.texts[slot]; break;
      case K::kWord: out.words[slot] = f.words[slot]; break;
      case K::kFloats:
        for (size_t k = 0; k < field.count; ++k) out.floats[slot + k] = f.floats[slot + k];
        break;
      case K::kScript: out.script = f.script; break;
      case K::kControlList: out.controls = f.controls; break;
    }
  }
  return out;
}

size_t MenuFile::control_count() const {
  size_t n = 0;
  for (const MenuPageDef& p : pages) n += p.controls.size();
  return n;
}

size_t MenuFile::button_count() const {
  size_t n = 0;
  for (const MenuPageDef& p : pages) n += p.buttons.size();
  return n;
}

namespace {

// Who a script or field belongs to, put into words only for an error.
struct Owner {
  const char* what;  // "page", "button", "control"
  std::string_view name;
  std::string text() const { return std::string(what).append(" ").append(name); }
};
std::string operator+(const std::string& a, const Owner& o) { return a + o.text(); }
std::string operator+(const char* a, const Owner& o) { return a + o.text(); }

// Checks that the model's cross references fit its tables, which the reader
// and the writer both need: script operands, button control lists, linked
// buttons and focus numbers. Serves the owning and the loaded model alike.
template <class Menu>
struct ReferenceCheck {
  const Menu& menu;
  size_t controls, buttons;
  std::string reason;
  uint64_t limits[kOpcodeCount][4] = {};

  void make_limits() {
    for (uint32_t op = 0; op < kOpcodeCount; ++op) {
      for (int k = 0; k < kOpcodes[op].operand_count; ++k) {
        uint64_t& limit = limits[op][k];
        switch (kOpcodes[op].operands[k]) {
          case OperandKind::kPage: limit = menu.pages.size(); break;
          case OperandKind::kString: limit = menu.strings.size(); break;
          case OperandKind::kButton: limit = buttons; break;
          case OperandKind::kControl: limit = controls; break;
          case OperandKind::kCommand: limit = kCommandCount; break;
          default: limit = UINT64_MAX; break;
        }
      }
    }
  }

  bool script(std::span<const uint32_t> words, const Owner& owner) {
    size_t i = 0;
    while (i < words.size() && words[i] != kScriptEnd) {
      uint32_t op = words[i++];
      int n = menu_opcode_operand_count(op);
      if (i + size_t(n) > words.size()) return fail("script of " + owner + " cut short");
      if (op < kOpcodeCount) {
        for (int k = 0; k < n; ++k) {
          uint64_t v = words[i + size_t(k)];
          if (v >= limits[op][k])
            return fail("operand " + std::to_string(v) + " of " + kOpcodes[op].mnemonic + " in " +
                        owner + " out of range");
        }
      }
      i += size_t(n);
    }
    if (i >= words.size()) return fail("script of " + owner + " has no end word");
    if (i + 1 != words.size()) return fail("script of " + owner + " runs past its end word");
    if (words.size() + 1 > kScriptMaxWords)
      return fail("script of " + owner + " longer than 1024 words");
    return true;
  }

  bool fail(std::string why) {
    reason = std::move(why);
    return false;
  }

  bool all() {
    for (const auto& page : menu.pages) {
      if (!script(page.script, Owner{"page", page.name})) return false;
      size_t focused = 0;
      for (const auto& b : page.buttons) focused += b.focus != 0;
      for (const auto& b : page.buttons) {
        const Owner owner{"button", b.name};
        if (b.kind < kButtonKindFirst || b.kind > kButtonKindLast)
          return fail(owner.text() + " kind");
        if (b.focus > focused)
          return fail("focus number " + std::to_string(b.focus) + " of " + owner +
                      " beyond the page's focus list");
        const auto& f = b.fields;
        for (uint32_t c : f.controls)
          if (c >= controls)
            return fail("control " + std::to_string(c) + " of " + owner + " out of range");
        if (b.kind != kButtonPair && !script(f.script, owner)) return false;
        if (b.kind == kButtonPair && (f.words[0] >= buttons || f.words[1] >= buttons))
          return fail("linked button of " + owner.text() + " out of range");
      }
    }
    return true;
  }
};

// The reason the model's cross references do not fit, or "".
template <class Menu>
std::string check_references(const Menu& menu) {
  ReferenceCheck<Menu> check{menu, menu.control_count(), menu.button_count(), {}};
  check.make_limits();
  return check.all() ? std::string() : check.reason;
}

// The word whose four bytes lie at p, little-endian.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The field table of a button kind (by its index from the first kind) or of
// a control type, for the readers' loops unrolled at compile time.
template <bool Button, uint32_t Index>
constexpr const MenuRecordSpec& spec_of() {
  if constexpr (Button)
    return kButtonFields[Index];
  else
    return kControlFields[Index];
}

// How far off the screen a control's rectangle may reach, in screens.
constexpr float kMaxScreenFraction = 64.0f;

// Reads the bytes a `LoadedMenu` owns into that model, pointing into them.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size, const char* path) : r_(bytes, size), path_(path) {}

  [[noreturn]] void broken(const std::string& why) {
    ETRACE_FATAL("Menu file %s is broken: %s", path_, why.c_str());
  }
  // The texts of the common faults, kept out of the reads' way.
  [[noreturn, gnu::noinline, gnu::cold]] void broken_after(const char* before, const char* what,
                                                           const char* after = "") {
    broken(std::string(before) + what + after);
  }
  void check(const char* what) {
    if (r_.failed()) [[unlikely]]
      broken_after("cut short in ", what);
  }
  uint32_t word(const char* what) {
    uint32_t v = r_.read_le32();
    check(what);
    return v;
  }
  float number(const char* what) {
    float v = r_.read_le_f32_finite();
    if (r_.failed()) [[unlikely]]
      broken_after("cut short or not a finite number in ", what);
    return v;
  }
  // A position as a fraction of the screen's width or height. Controls may
  // lie off the screen, but not so far that a pixel position of the largest
  // screen leaves a 32-bit integer.
  float fraction_of_screen(const char* what) {
    const float v = number(what);
    if (std::fabs(v) > kMaxScreenFraction) [[unlikely]]
      broken(std::string(what) + " reaches " + std::to_string(v) + " screens away");
    return v;
  }
  // A string; `limit` bounds its characters (the NUL excluded). The text
  // ends at its first NUL.
  MenuText text(const char* what, size_t limit = SIZE_MAX) {
    return text_of_length(word(what), what, limit);
  }
  MenuText text_of_length(uint32_t length, const char* what, size_t limit = SIZE_MAX) {
    if (length == 0) return MenuText();
    if (length - 1 > limit) [[unlikely]]
      broken_after("", what, " longer than 127 characters");
    std::string_view v = r_.read_view(length);
    check(what);
    if (v.back() != '\0') [[unlikely]]
      broken_after("", what, " not terminated");
    return MenuText(v.data());
  }
  // Reads a script in one pass, checking each operand against the table it
  // indexes; string operands are checked against the pool once it is read.
  // The words are checked where they lie in the file, then copied once into
  // the word array.
  static_assert(std::endian::native == std::endian::little, "words are copied as they lie");
  std::span<const uint32_t> script(const Owner& owner) {
    const uint8_t* p = r_.cursor();
    const size_t available = r_.remaining() / 4;
    const size_t room = std::min(available, kScriptMaxWords);
    size_t n = 0;
    for (;;) {
      if (n >= available) [[unlikely]]
        broken("cut short in a script of " + owner);
      const uint32_t op = le32(p + 4 * n);
      ++n;
      const OperandRule& rule = rules_[op < kOpcodeCount ? op : kOpcodeCount];
      if (n + size_t(rule.count) > room) [[unlikely]]
        script_overrun(n + size_t(rule.count), owner);
      for (int k = 0; k < rule.count; ++k) {
        const uint64_t v = le32(p + 4 * n);
        ++n;
        if (v >= rule.below[k]) [[unlikely]]
          operand_out_of_range(v, op, owner);
        string_operand_end_ = std::max(string_operand_end_, (v + 1) & rule.string_mask[k]);
      }
      if (op == kScriptEnd) break;
    }
    r_.skip(4 * n);
    return keep_words(p, n - 1);  // without the pad word
  }
  // A script whose next opcode and operands would end at word `end`: past
  // the longest script first, else past the file.
  [[noreturn, gnu::noinline, gnu::cold]] void script_overrun(size_t end, const Owner& owner) {
    if (end > kScriptMaxWords) broken("script of " + owner + " longer than 1024 words");
    broken("cut short in a script of " + owner);
  }
  [[noreturn, gnu::noinline, gnu::cold]] void operand_out_of_range(uint64_t v, uint32_t op,
                                                                   const Owner& owner) {
    broken("operand " + std::to_string(v) + " of " + kOpcodes[op].mnemonic + " in " + owner +
           " out of range");
  }
  // Copies n words that lie at p in the file into the word array. Every
  // word kept comes from its own four bytes of the file, so the array,
  // sized at a quarter of the file, never fills.
  std::span<const uint32_t> keep_words(const uint8_t* p, size_t n) {
    uint32_t* at = words_ + words_used_;
    if (n) std::memcpy(at, p, 4 * n);
    words_used_ += n;
    return {at, n};
  }
  // What the operands of each opcode must stay below, once the counts are
  // known; string operands are only gathered (`string_mask` all ones), and
  // any other word (the last row) has one operand left unchecked.
  struct OperandRule {
    int count = 1;
    uint64_t below[4] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    uint64_t string_mask[4] = {};
  };
  void make_rules() {
    for (uint32_t op = 0; op < kOpcodeCount; ++op) {
      OperandRule& rule = rules_[op];
      rule.count = kOpcodes[op].operand_count;
      for (int k = 0; k < rule.count; ++k) {
        switch (kOpcodes[op].operands[k]) {
          case OperandKind::kPage: rule.below[k] = page_total_; break;
          case OperandKind::kButton: rule.below[k] = buttons_total_; break;
          case OperandKind::kControl: rule.below[k] = controls_total_; break;
          case OperandKind::kCommand: rule.below[k] = kCommandCount; break;
          case OperandKind::kString: rule.string_mask[k] = UINT64_MAX; break;
          default: break;
        }
      }
    }
  }
  // The fields of one control type (or button kind), read with the loop
  // over its field table unrolled at compile time: one straight run of reads per
  // type instead of a branch per field.
  template <bool Button, uint32_t Index, int Field>
  void field(const Owner& owner, LoadedFields* f) {
    constexpr const MenuRecordSpec& spec = spec_of<Button, Index>();
    constexpr MenuFieldSpec field = spec.fields[Field];
    constexpr size_t slot = size_t(field_slot(spec, Field));
    if constexpr (field.kind == K::kText) {
      f->texts[slot] = text(field.label);
    } else if constexpr (field.kind == K::kShortText) {
      f->texts[slot] = text(field.label, kMenuShortStringMax);
    } else if constexpr (field.kind == K::kWord) {
      f->words[slot] = word(field.label);
    } else if constexpr (field.kind == K::kFloats) {
      for (size_t k = 0; k < field.count; ++k)
        floats_[floats_used_ + slot + k] = number(field.label);
    } else if constexpr (field.kind == K::kScript) {
      f->script = script(owner);
    } else if constexpr (field.kind == K::kControlList) {
      uint32_t n = word("a control list");
      if (!r_.check_count(n, 4, controls_total_)) broken("control count of " + owner);
      const uint8_t* p = r_.cursor();
      r_.skip(4 * size_t(n));
      f->controls = keep_words(p, n);
    }
  }
  template <bool Button, uint32_t Index>
  void fields_of(const Owner& owner, LoadedFields* f) {
    [&]<int... I>(std::integer_sequence<int, I...>) { (field<Button, Index, I>(owner, f), ...); }
    (std::make_integer_sequence<int, spec_of<Button, Index>().field_count>{});
    // Like the words, every float kept comes from its own four bytes.
    constexpr size_t n = float_count(spec_of<Button, Index>());
    f->floats = {floats_ + floats_used_, n};
    floats_used_ += n;
  }
  using FieldsReader = void (Reader::*)(const Owner&, LoadedFields*);
  template <bool Button, uint32_t... I>
  static constexpr std::array<FieldsReader, sizeof...(I)> readers(
      std::integer_sequence<uint32_t, I...>) {
    return {&Reader::fields_of<Button, I>...};
  }

  void control(LoadedControl* c) {
    c->type = word("a control");
    if (c->type >= kControlTypeCount) broken("control type " + std::to_string(c->type));
    c->skipped = word("a control");
    c->rect.left = fraction_of_screen("a control rectangle");
    c->rect.top = fraction_of_screen("a control rectangle");
    c->rect.right = fraction_of_screen("a control rectangle");
    c->rect.bottom = fraction_of_screen("a control rectangle");
    c->name = text("a control name");
    static constexpr auto kReaders =
        readers<false>(std::make_integer_sequence<uint32_t, kControlTypeCount>{});
    (this->*kReaders[c->type])(Owner{"control", c->name}, &c->fields);
  }

  void button(LoadedButton* b) {
    b->kind = word("a button");
    if (b->kind < kButtonKindFirst || b->kind > kButtonKindLast)
      ETRACE_FATAL("Error loading button from menu file.");
    b->skipped = word("a button");
    b->name = text("a button name");
    b->focus = word("a button");
    b->press_sound = text("a sound name", kMenuShortStringMax);
    b->hover_sound = text("a sound name", kMenuShortStringMax);
    const Owner owner{"button", b->name};
    static constexpr auto kReaders = readers<true>(
        std::make_integer_sequence<uint32_t, kButtonKindLast - kButtonKindFirst + 1>{});
    (this->*kReaders[b->kind - kButtonKindFirst])(owner, &b->fields);
    const LoadedFields& f = b->fields;
    if (b->kind == kButtonPlain && f.texts[0].empty()) broken(owner.text() + " has no hotkey");
    if (b->kind == kButtonEditBox && f.words[0] > kEditBoxMaxChars)
      ETRACE_FATAL("button %s MAX CHARS is greater than the system MAX_INPUT_BUFFER",
                   b->name.c_str());
    if (b->kind == kButtonSliderBar && f.controls.size() != 2)
      ETRACE_FATAL("slider bar %s does not have two sub controls!", b->name.c_str());
    for (uint32_t c : f.controls)
      if (c >= controls_total_)
        broken("control " + std::to_string(c) + " of " + owner + " out of range");
    if (b->kind == kButtonPair && (f.words[0] >= buttons_total_ || f.words[1] >= buttons_total_))
      broken("linked button of " + owner + " out of range");
  }

  void page(LoadedMenu* m, LoadedPage* p, MenuText previous) {
    if (word("a page marker") != kMenuPageMarker)
      ETRACE_FATAL("Error in menu file: missing marker after page %s.", previous.c_str());
    p->name = text("a page name");
    uint32_t length = word("a background list");
    if (length > kMenuShortStringMax + 1)
      ETRACE_FATAL("Background page name for page %s is too long.", p->name.c_str());
    p->background = text_of_length(length, "a background list");
    p->script = script(Owner{"page", p->name});
    uint32_t nc = word("a page"), nb = word("a page");
    if (nc > controls_total_ - controls_seen_) broken("control count of page " + p->name.str());
    if (nb > buttons_total_ - buttons_seen_) broken("button count of page " + p->name.str());
    // The global arrays hold room for the file's counts, so the slices stay
    // where they are. Each record is built on the stack and copied once into
    // its array (in place it would be zero-filled first).
    for (uint32_t i = 0; i < nc; ++i) {
      LoadedControl c;
      control(&c);
      m->controls.push_back(c);
    }
    for (uint32_t i = 0; i < nb; ++i) {
      LoadedButton b;
      button(&b);
      m->buttons.push_back(b);
    }
    p->controls = {m->controls.data() + controls_seen_, nc};
    p->buttons = {m->buttons.data() + buttons_seen_, nb};
    controls_seen_ += nc;
    buttons_seen_ += nb;
    uint32_t focused = 0;
    for (const LoadedButton& b : p->buttons) focused += b.focus != 0;
    for (const LoadedButton& b : p->buttons)
      if (b.focus > focused)
        broken("focus number " + std::to_string(b.focus) + " of " + Owner{"button", b.name} +
               " beyond the page's focus list");
  }

  void file(LoadedMenu* m) {
    m->words.reset(new uint32_t[r_.size() / 4 + 1]);
    words_ = m->words.get();
    m->floats.reset(new float[r_.size() / 4 + 1]);
    floats_ = m->floats.get();
    m->version = word("the version");
    if (m->version < kMenuMinVersion)
      ETRACE_FATAL("cant load this version of the menu file, it is out of date");
    m->title = text("the title");
    for (MenuText& f : m->folders) f = text("a folder", kMenuShortStringMax);
    uint32_t pages = word("the counts");
    page_total_ = pages;
    controls_total_ = word("the counts");
    buttons_total_ = word("the counts");
    // Every page takes at least 24 bytes, every control 28 and every button 28.
    if (!r_.check_count(pages, 24)) broken("page count");
    if (!r_.check_count(controls_total_, 28)) broken("control count");
    if (!r_.check_count(buttons_total_, 28)) broken("button count");
    make_rules();
    m->pages.reserve(pages);
    m->controls.reserve(controls_total_);
    m->buttons.reserve(buttons_total_);
    MenuText previous("<start>");
    for (uint32_t i = 0; i < pages; ++i) {
      LoadedPage& p = m->pages.emplace_back();
      page(m, &p, previous);
      previous = p.name;
    }
    if (controls_seen_ != controls_total_) broken("pages hold fewer controls than the file counts");
    if (buttons_seen_ != buttons_total_) broken("pages hold fewer buttons than the file counts");
    uint32_t strings = word("the string count");
    if (!r_.check_count(strings, 4)) broken("string count");
    m->strings.reserve(strings);
    for (uint32_t i = 0; i < strings; ++i) m->strings.push_back(text("a pool string"));
    if (!r_.at_end()) broken("bytes after the string pool");
    if (string_operand_end_ > strings) broken(check_references(*m));
  }

 private:
  ByteReader r_;
  const char* path_;
  uint32_t* words_ = nullptr;
  size_t words_used_ = 0;
  float* floats_ = nullptr;
  size_t floats_used_ = 0;
  OperandRule rules_[kOpcodeCount + 1];
  uint32_t page_total_ = 0, controls_total_ = 0, buttons_total_ = 0, controls_seen_ = 0,
           buttons_seen_ = 0;
  uint64_t string_operand_end_ = 0;  // one past the largest string operand seen
};

// The quick pass over a menu file: the Reader's checks, made with the
// cursor, the end and the counts in locals, a fault only noted (in `bad_`,
// `number_faults_` or `text_ends_`) rather than put into words, and the
// reading stopped early only where going on would read past the bytes or
// index past a table. It refuses all the Reader refuses; a refused file is
// read again by the Reader, which names the first fault in file order.
class QuickReader {
 public:
  // False at any fault; `m` is then unfinished. Every member, and the
  // vectors' appends with them, is inlined here, so that the reader's state
  // stays in registers rather than being spilled around calls.
  [[gnu::flatten]] static bool read(const uint8_t* bytes, size_t size, LoadedMenu* m) {
    QuickReader r(bytes, size);
    return r.file(m);
  }

 private:
  QuickReader(const uint8_t* bytes, size_t size) : p_(bytes), end_(bytes + size) {}

  [[gnu::always_inline]] bool file(LoadedMenu* m) {
    const size_t size = left();
    m->words.reset(new uint32_t[size / 4 + 1]);
    words_ = m->words.get();
    m->floats.reset(new float[size / 4 + 1]);
    floats_ = m->floats.get();
    if (left() < 4) return false;
    m->version = take_word();
    bad_ |= m->version < kMenuMinVersion;
    if (!text(&m->title)) return false;
    for (MenuText& f : m->folders)
      if (!text<kMenuShortStringMax>(&f)) return false;
    if (left() < 12) return false;
    pages_ = take_word();
    controls_ = take_word();
    buttons_ = take_word();
    // Every page takes at least 24 bytes, every control 28 and every button 28.
    if (pages_ > left() / 24 || controls_ > left() / 28 || buttons_ > left() / 28) return false;
    m->pages.reserve(pages_);
    m->controls.reserve(controls_);
    m->buttons.reserve(buttons_);
    for (uint32_t i = 0; i < pages_; ++i)
      if (!page(m, &m->pages.emplace_back())) return false;
    bad_ |= controls_seen_ != controls_ || buttons_seen_ != buttons_;
    if (left() < 4) return false;
    const uint32_t strings = take_word();
    if (strings > left() / 4) return false;
    m->strings.reserve(strings);
    for (uint32_t i = 0; i < strings; ++i)
      if (!text(&m->strings.emplace_back())) return false;
    bad_ |= p_ != end_ || string_operand_end_ > strings;
    return !bad_ && !(number_faults_ & 0x8000000080000000u) && !text_ends_;
  }

  [[gnu::always_inline]] size_t left() const { return size_t(end_ - p_); }
  // A word the caller made sure is there.
  [[gnu::always_inline]] uint32_t take_word() {
    const uint32_t v = le32(p_);
    p_ += 4;
    return v;
  }
  // N floats, copied to `out`. Taken two at a time as one 64-bit word, an
  // exponent of all ones (a NaN or an infinity) carries into bit 31 or 63
  // of `number_faults_`.
  template <size_t N>
  [[gnu::always_inline]] void numbers(void* out) {
    constexpr uint64_t kExponents = 0x7F8000007F800000u, kCarry = 0x0080000000800000u;
    uint8_t* to = static_cast<uint8_t*>(out);
    uint64_t carry = 0;
    for (size_t k = 0; k + 1 < N; k += 2) {
      uint64_t pair;
      std::memcpy(&pair, p_ + 4 * k, 8);
      std::memcpy(to + 4 * k, &pair, 8);
      carry |= (pair & kExponents) + kCarry;
    }
    if constexpr (N % 2) {
      const uint32_t last = le32(p_ + 4 * (N - 1));
      std::memcpy(to + 4 * (N - 1), &last, 4);
      carry |= (uint64_t(last) & kExponents) + kCarry;
    }
    p_ += 4 * N;
    number_faults_ |= carry;
  }

  // A string of at most `Limit` characters; false when it runs past the end.
  template <size_t Limit = SIZE_MAX>
  [[gnu::always_inline]] bool text(MenuText* out) {
    if (left() < 4) return false;
    return text_of_length<Limit>(take_word(), out);
  }
  // The text of `length` bytes that follows its length word. Its last byte
  // must be its NUL; an absent text's "last byte" is the length word's top
  // byte, which is 0, so no branch is needed for it.
  template <size_t Limit = SIZE_MAX>
  [[gnu::always_inline]] bool text_of_length(uint32_t length, MenuText* out) {
    if (length > left()) return false;
    if constexpr (Limit != SIZE_MAX) bad_ |= length > Limit + 1;
    text_ends_ |= p_[ptrdiff_t(length) - 1];
    *out = length ? MenuText(reinterpret_cast<const char*>(p_)) : MenuText();
    p_ += length;
    return true;
  }

  // A script, its words copied into the word array as they are checked.
  // The walk branches on the opcode, so that where the next one lies and
  // what each operand must stay below are known in each branch rather than
  // loaded from a table: the walk then need not wait on each word's load.
  struct ScriptWalk {
    const uint8_t* p;
    uint32_t* kept;
    size_t n;  // words walked
    size_t room;
    bool bad;
    uint64_t string_end;
  };
  [[gnu::always_inline]] bool script(std::span<const uint32_t>* out) {
    ScriptWalk w{};
    w.p = p_;
    w.kept = words_ + words_used_;
    w.room = std::min(left() / 4, kScriptMaxWords);
    w.string_end = string_operand_end_;
    static_assert(kOpcodeCount == 25, "one case per opcode");
    for (;;) {
      if (w.n >= w.room) return false;
      const uint32_t op = le32(w.p + 4 * w.n);
      w.kept[w.n] = op;
      bool ok;
      switch (op) {
        case 0: ok = op_at<0>(w); break;
        case 1: ok = op_at<1>(w); break;
        case 2: ok = op_at<2>(w); break;
        case 3: ok = op_at<3>(w); break;
        case 4: ok = op_at<4>(w); break;
        case 5: ok = op_at<5>(w); break;
        case 6: ok = op_at<6>(w); break;
        case 7: ok = op_at<7>(w); break;
        case 8: ok = op_at<8>(w); break;
        case 9: ok = op_at<9>(w); break;
        case 10: ok = op_at<10>(w); break;
        case 11: ok = op_at<11>(w); break;
        case 12: ok = op_at<12>(w); break;
        case 13: ok = op_at<13>(w); break;
        case 14: ok = op_at<14>(w); break;
        case 15: ok = op_at<15>(w); break;
        case 16: ok = op_at<16>(w); break;
        case 17: ok = op_at<17>(w); break;
        case 18: ok = op_at<18>(w); break;
        case 19: ok = op_at<19>(w); break;
        case 20: ok = op_at<20>(w); break;
        case 21: ok = op_at<21>(w); break;
        case 22: ok = op_at<22>(w); break;
        case 23: ok = op_at<23>(w); break;
        case 24: ok = op_at<24>(w); break;
        default:
          // Any other word has one operand, unchecked: the end word, whose
          // operand is the pad word, among them.
          if (!op_at<kOpcodeCount>(w)) return false;
          if (op == kScriptEnd) {
            bad_ |= w.bad;
            string_operand_end_ = w.string_end;
            p_ += 4 * w.n;
            words_used_ += w.n - 1;  // without the pad word
            *out = {w.kept, w.n - 1};
            return true;
          }
          continue;
      }
      if (!ok) return false;
    }
  }
  // The opcode `Op` at word w.n and its operands (any word past the table
  // has one, unchecked); false past the room.
  template <uint32_t Op>
  [[gnu::always_inline]] bool op_at(ScriptWalk& w) {
    constexpr OpcodeSpec spec = Op < kOpcodeCount ? kOpcodes[Op] : OpcodeSpec{"", 1, {I}};
    const size_t at = w.n + 1;
    if (at + size_t(spec.operand_count) > w.room) return false;
    [&]<size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
      (operand<spec.operands[K]>(w, at + K), ...);
    }
    (std::make_index_sequence<size_t(spec.operand_count)>{});
    w.n = at + size_t(spec.operand_count);
    return true;
  }
  template <OperandKind Kind>
  [[gnu::always_inline]] void operand(ScriptWalk& w, size_t at) {
    const uint32_t v = le32(w.p + 4 * at);
    w.kept[at] = v;
    if constexpr (Kind == OperandKind::kString)
      w.string_end = std::max(w.string_end, uint64_t(v) + 1);
    else if constexpr (Kind == OperandKind::kPage)
      w.bad |= v >= pages_;
    else if constexpr (Kind == OperandKind::kButton)
      w.bad |= v >= buttons_;
    else if constexpr (Kind == OperandKind::kControl)
      w.bad |= v >= controls_;
    else if constexpr (Kind == OperandKind::kCommand)
      w.bad |= v >= kCommandCount;
  }
  template <bool Button, uint32_t Index, int Field>
  [[gnu::always_inline]] bool field(LoadedFields* f) {
    constexpr const MenuRecordSpec& spec = spec_of<Button, Index>();
    constexpr MenuFieldSpec field = spec.fields[Field];
    constexpr size_t slot = size_t(field_slot(spec, Field));
    if constexpr (field.kind == K::kText) {
      return text(&f->texts[slot]);
    } else if constexpr (field.kind == K::kShortText) {
      return text<kMenuShortStringMax>(&f->texts[slot]);
    } else if constexpr (field.kind == K::kWord) {
      if (left() < 4) return false;
      f->words[slot] = take_word();
      return true;
    } else if constexpr (field.kind == K::kFloats) {
      if (left() < 4 * size_t(field.count)) return false;
      numbers<field.count>(floats_ + floats_used_ + slot);
      return true;
    } else if constexpr (field.kind == K::kScript) {
      return script(&f->script);
    } else if constexpr (field.kind == K::kControlList) {
      if (left() < 4) return false;
      const uint32_t n = take_word();
      if (n > controls_ || n > left() / 4) return false;
      uint32_t* kept = words_ + words_used_;
      bool out_of_range = false;
      for (uint32_t i = 0; i < n; ++i) {
        kept[i] = le32(p_ + 4 * i);
        out_of_range |= kept[i] >= controls_;
      }
      bad_ |= out_of_range;
      f->controls = {kept, n};
      words_used_ += n;
      p_ += 4 * size_t(n);
      return true;
    }
  }
  template <bool Button, uint32_t Index, int... I>
  [[gnu::always_inline]] bool fields_in_order(LoadedFields* f, std::integer_sequence<int, I...>) {
    return (field<Button, Index, I>(f) && ...);
  }
  template <bool Button, uint32_t Index>
  [[gnu::always_inline]] bool fields_of(LoadedFields* f) {
    const bool ok = fields_in_order<Button, Index>(
        f, std::make_integer_sequence<int, spec_of<Button, Index>().field_count>{});
    constexpr size_t n = float_count(spec_of<Button, Index>());
    f->floats = {floats_ + floats_used_, n};
    floats_used_ += n;
    return ok;
  }

  [[gnu::always_inline]] bool control(LoadedControl* c) {
    // The type, the skipped word, the rectangle and the name's length.
    if (left() < 28) return false;
    c->type = take_word();
    c->skipped = take_word();
    static_assert(sizeof c->rect == 16, "four floats");
    numbers<4>(&c->rect);
    for (float v : {c->rect.left, c->rect.top, c->rect.right, c->rect.bottom})
      if (!(std::fabs(v) <= kMaxScreenFraction)) return false;
    if (!text_of_length(take_word(), &c->name)) return false;
    return control_fields(c->type, &c->fields);
  }
  // The fields of a control of type `type`, from `T` up; false past the last.
  template <uint32_t T = 0>
  [[gnu::always_inline]] bool control_fields(uint32_t type, LoadedFields* f) {
    if constexpr (T == kControlTypeCount)
      return false;
    else
      return type == T ? fields_of<false, T>(f) : control_fields<T + 1>(type, f);
  }

  [[gnu::always_inline]] bool button(LoadedButton* b) {
    // The kind, the skipped word and the name's length.
    if (left() < 12) return false;
    b->kind = take_word();
    b->skipped = take_word();
    if (!text_of_length(take_word(), &b->name) || left() < 4) return false;
    b->focus = take_word();
    if (!text<kMenuShortStringMax>(&b->press_sound) || !text<kMenuShortStringMax>(&b->hover_sound))
      return false;
    const LoadedFields& f = b->fields;
    switch (b->kind) {
      case kButtonPlain:
        if (!fields_of<true, 0>(&b->fields)) return false;
        bad_ |= f.texts[0].empty();
        return true;
      case kButtonPair:
        if (!fields_of<true, 1>(&b->fields)) return false;
        bad_ |= f.words[0] >= buttons_ || f.words[1] >= buttons_;
        return true;
      case kButtonEditBox:
        if (!fields_of<true, 2>(&b->fields)) return false;
        bad_ |= f.words[0] > kEditBoxMaxChars;
        return true;
      case kButtonSliderBar:
        if (!fields_of<true, 3>(&b->fields)) return false;
        bad_ |= f.controls.size() != 2;
        return true;
      default: return false;
    }
  }

  [[gnu::always_inline]] bool page(LoadedMenu* m, LoadedPage* p) {
    if (left() < 4) return false;
    bad_ |= take_word() != kMenuPageMarker;
    if (!text(&p->name) || left() < 4) return false;
    const uint32_t length = take_word();
    bad_ |= length > kMenuShortStringMax + 1;
    if (!text_of_length(length, &p->background) || !script(&p->script) || left() < 8) return false;
    const uint32_t nc = take_word(), nb = take_word();
    if (nc > controls_ - controls_seen_ || nb > buttons_ - buttons_seen_) return false;
    // Built in place: a copy from the stack would cost more than the
    // defaults written first.
    for (uint32_t i = 0; i < nc; ++i)
      if (!control(&m->controls.emplace_back())) return false;
    for (uint32_t i = 0; i < nb; ++i)
      if (!button(&m->buttons.emplace_back())) return false;
    p->controls = {m->controls.data() + controls_seen_, nc};
    p->buttons = {m->buttons.data() + buttons_seen_, nb};
    controls_seen_ += nc;
    buttons_seen_ += nb;
    uint32_t focused = 0, most = 0;
    for (const LoadedButton& b : p->buttons) {
      focused += b.focus != 0;
      most = std::max(most, b.focus);
    }
    bad_ |= most > focused;
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool bad_ = false;
  uint32_t* words_ = nullptr;
  size_t words_used_ = 0;
  float* floats_ = nullptr;
  size_t floats_used_ = 0;
  uint32_t pages_ = 0, controls_ = 0, buttons_ = 0, controls_seen_ = 0, buttons_seen_ = 0;
  uint64_t string_operand_end_ = 0;  // one past the largest string operand seen
  uint64_t number_faults_ = 0;       // bit 31 or 63: a float not finite
  uint8_t text_ends_ = 0;            // not 0: a text's last byte not its NUL
};

// Reads the bytes `bytes` holds into a new model, which takes them: the
// quick pass first, and the Reader where it finds any fault.
void read_owned(std::unique_ptr<uint8_t[]> bytes, size_t size, const char* path, LoadedMenu* out) {
  LoadedMenu m;
  m.bytes = std::move(bytes);
  m.size = size;
  if (!QuickReader::read(m.bytes.get(), size, &m)) {
    LoadedMenu careful;
    careful.bytes = std::move(m.bytes);
    careful.size = size;
    Reader(careful.bytes.get(), size, path).file(&careful);
    m = std::move(careful);
  }
  *out = std::move(m);
}

// A copy of the caller's bytes for a model to own.
std::unique_ptr<uint8_t[]> copy_of(const uint8_t* bytes, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), bytes, size);
  return copy;
}

// Writes the string field; false when it is over its bound.
bool put_text(ByteWriter& w, const std::string& s, size_t limit) {
  if (s.size() > limit || s.find('\0') != std::string::npos) return false;
  if (s.empty()) {
    w.write_le32(0);
    return true;
  }
  w.write_le32(uint32_t(s.size() + 1));
  w.write_cstring(s);
  return true;
}

void put_script(ByteWriter& w, const std::vector<uint32_t>& words) {
  for (uint32_t v : words) w.write_le32(v);
  w.write_le32(0);  // pad word
}

bool put_fields(ByteWriter& w, const MenuRecordSpec& spec, const MenuFields& f, std::string* error,
                const std::string& owner, size_t short_max) {
  int texts = 0, words = 0, floats_at = 0;
  for (int i = 0; i < spec.field_count; ++i) {
    const MenuFieldSpec& field = spec.fields[i];
    switch (field.kind) {
      case K::kText:
      case K::kShortText:
        if (!put_text(w, f.texts[size_t(texts++)],
                      field.kind == K::kShortText ? short_max : SIZE_MAX)) {
          *error = std::string(field.label) + " of " + owner + " longer than 127 characters";
          return false;
        }
        break;
      case K::kWord: w.write_le32(f.words[size_t(words++)]); break;
      case K::kFloats:
        for (int k = 0; k < field.count; ++k) w.write_le_f32(f.floats[size_t(floats_at++)]);
        break;
      case K::kScript: put_script(w, f.script); break;
      case K::kControlList:
        w.write_le32(uint32_t(f.controls.size()));
        for (uint32_t c : f.controls) w.write_le32(c);
        break;
    }
  }
  return true;
}

}  // namespace

void menu_file_read(const uint8_t* bytes, size_t size, const char* path, LoadedMenu* out) {
  read_owned(copy_of(bytes, size), size, path, out);
}

bool menu_file_read_quick(const uint8_t* bytes, size_t size, LoadedMenu* out) {
  LoadedMenu m;
  m.bytes = copy_of(bytes, size);
  m.size = size;
  if (!QuickReader::read(m.bytes.get(), size, &m)) return false;
  *out = std::move(m);
  return true;
}

void menu_file_read_careful(const uint8_t* bytes, size_t size, const char* path, LoadedMenu* out) {
  LoadedMenu m;
  m.bytes = copy_of(bytes, size);
  m.size = size;
  Reader(m.bytes.get(), size, path).file(&m);
  *out = std::move(m);
}

void menu_file_load(const char* path, LoadedMenu* out) {
  FILE* f = fpi_fopen(path, "rb");
  if (!f) ETRACE_FATAL("Could not load menu file: %s", path);
  // Read at once at the size the pack layer reports, into memory that is
  // not zero-filled first, then to the end in case the stream holds more.
  const int reported = fpi_file_size(path);
  size_t capacity = reported > 0 ? size_t(reported) : 0;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity ? capacity : 1]);
  size_t size = capacity ? std::fread(bytes.get(), 1, capacity, f) : 0;
  uint8_t chunk[4096];
  size_t n;
  while (size == capacity && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    capacity = 2 * capacity + n;
    std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
    if (size) std::memcpy(larger.get(), bytes.get(), size);
    std::memcpy(larger.get() + size, chunk, n);
    size += n;
    bytes = std::move(larger);
    size += std::fread(bytes.get() + size, 1, capacity - size, f);
  }
  fpi_fclose(f);
  read_owned(std::move(bytes), size, path, out);
}

namespace {

MenuFields owned_fields(const LoadedFields& f) {
  MenuFields out;
  for (size_t i = 0; i < f.texts.size(); ++i) out.texts[i] = f.texts[i].str();
  out.words = f.words;
  std::copy(f.floats.begin(), f.floats.end(), out.floats.begin());
  out.script.assign(f.script.begin(), f.script.end());
  out.controls.assign(f.controls.begin(), f.controls.end());
  return out;
}

}  // namespace

MenuFile menu_file_owned(const LoadedMenu& menu) {
  MenuFile out;
  out.version = menu.version;
  out.title = menu.title.str();
  for (size_t i = 0; i < menu.folders.size(); ++i) out.folders[i] = menu.folders[i].str();
  for (const LoadedPage& p : menu.pages) {
    MenuPageDef& page = out.pages.emplace_back();
    page.name = p.name.str();
    page.background = p.background.str();
    page.script.assign(p.script.begin(), p.script.end());
    for (const LoadedControl& c : p.controls)
      page.controls.push_back({c.type, c.skipped, c.rect, c.name.str(), owned_fields(c.fields)});
    for (const LoadedButton& b : p.buttons)
      page.buttons.push_back({b.kind, b.skipped, b.name.str(), b.focus, b.press_sound.str(),
                              b.hover_sound.str(), owned_fields(b.fields)});
  }
  for (const MenuText& s : menu.strings) out.strings.push_back(s.str());
  return out;
}

namespace {

bool write_model(const MenuFile& menu, bool checked, std::vector<uint8_t>* bytes,
                 std::string* error) {
  const size_t short_max = checked ? kMenuShortStringMax : SIZE_MAX;
  auto refuse = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  if (checked) {
    if (menu.version < kMenuMinVersion) return refuse("version below 16");
    std::string why = check_references(menu);
    if (!why.empty()) return refuse(why);
  }
  ByteWriter w;
  w.write_le32(menu.version);
  if (!put_text(w, menu.title, SIZE_MAX)) return refuse("title");
  for (const std::string& f : menu.folders)
    if (!put_text(w, f, short_max)) return refuse("folder " + f + " longer than 127 characters");
  w.write_le32(uint32_t(menu.pages.size()));
  w.write_le32(uint32_t(menu.control_count()));
  w.write_le32(uint32_t(menu.button_count()));
  for (const MenuPageDef& p : menu.pages) {
    w.write_le32(kMenuPageMarker);
    if (!put_text(w, p.name, SIZE_MAX)) return refuse("page name");
    if (!put_text(w, p.background, short_max))
      return refuse("background list of page " + p.name + " longer than 127 characters");
    put_script(w, p.script);
    w.write_le32(uint32_t(p.controls.size()));
    w.write_le32(uint32_t(p.buttons.size()));
    for (const MenuControlDef& c : p.controls) {
      if (checked && c.type >= kControlTypeCount) return refuse("control type of " + c.name);
      const uint32_t type_index = c.type < kControlTypeCount ? c.type : 0;
      w.write_le32(c.type);
      w.write_le32(c.skipped);
      w.write_le_f32(c.rect.left);
      w.write_le_f32(c.rect.top);
      w.write_le_f32(c.rect.right);
      w.write_le_f32(c.rect.bottom);
      if (!put_text(w, c.name, SIZE_MAX)) return refuse("control name");
      if (!put_fields(w, kControlFields[type_index], c.fields, error, "control " + c.name,
                      short_max))
        return false;
    }
    for (const MenuButtonDef& b : p.buttons) {
      const MenuFields& f = b.fields;
      if (checked && b.kind == kButtonPlain && f.texts[0].empty())
        return refuse("button " + b.name + " has no hotkey");
      if (checked && b.kind == kButtonEditBox && f.words[0] > kEditBoxMaxChars)
        return refuse("button " + b.name + " allows more than 256 characters");
      if (checked && b.kind == kButtonSliderBar && f.controls.size() != 2)
        return refuse("slider bar " + b.name + " does not have two controls");
      const uint32_t kind_index =
          b.kind >= kButtonKindFirst && b.kind <= kButtonKindLast ? b.kind - kButtonKindFirst : 0;
      w.write_le32(b.kind);
      w.write_le32(b.skipped);
      if (!put_text(w, b.name, SIZE_MAX)) return refuse("button name");
      w.write_le32(b.focus);
      if (!put_text(w, b.press_sound, short_max) || !put_text(w, b.hover_sound, short_max))
        return refuse("sound of button " + b.name + " longer than 127 characters");
      if (!put_fields(w, kButtonFields[kind_index], f, error, "button " + b.name, short_max))
        return false;
    }
  }
  w.write_le32(uint32_t(menu.strings.size()));
  for (const std::string& s : menu.strings)
    if (!put_text(w, s, SIZE_MAX)) return refuse("pool string");
  *bytes = std::move(w.buffer());
  return true;
}

}  // namespace

bool menu_file_write(const MenuFile& menu, std::vector<uint8_t>* bytes, std::string* error) {
  return write_model(menu, true, bytes, error);
}

std::vector<uint8_t> menu_file_write_unchecked(const MenuFile& menu) {
  std::vector<uint8_t> bytes;
  std::string error;
  write_model(menu, false, &bytes, &error);
  return bytes;
}
