// Shell controls: the handlers of each control type (load, draw, refresh,
// hide) and the group lookup the controls share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "QS2/engine.h"
#include "core/etrace.h"
#include "core/numeric.h"
#include "shell/language_texts.h"
#include "shell/shell_internal.h"
#include "shell/shell_meshes.h"
#include "store/store.h"

namespace {

// Gives each control type its behaviour, from loading its resources to drawing it. Layout sets the
// pixel rectangle from screen fractions, loading finds textures, fonts and feeder functions,
// refreshing lays out texts and places slider knobs, and drawing reads the result. Layout
// therefore has to come before refresh, and refresh before the draw of a label or group text.
// Values come from the store, reached by pushing a section, reading and popping it again, so each
// push needs its pop. Groups add a step: an index picks which of their sections is the current
// one.
constexpr float kInUse = 1.0f, kNotInUse = 10000.0f;
constexpr float kStoreTextDepth = 100.0f, kFeederDepth = 10.0f;

ShellState& g = shell_state();

// The meaning of each entry in words, texts and floats depends on the control's type, so the
// handlers of one type must agree on the positions.
const LoadedFields& fields(const ShellControl& c) { return c.def->fields; }

TextureRef texture_of(std::string_view name) {
  if (name.empty()) return -1;
  std::string path = g.folders[0];
  path += name;
  return QS2_RegisterTexture(path.c_str(), 0);
}

// Splits the packed colour and passes alpha last: 0x80FF4000 is passed on as 255, 64, 0, 128.
void set_text_colour(uint32_t argb) {
  qsshell_set_text_colour(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                          uint8_t(argb >> 24));
}

void quad(const ShellControl& c, TextureRef texture, const float* uv, float x0, float x1) {
  shell_draw_quad(texture, x0, float(c.pixel.top), x1, float(c.pixel.bottom), uv[0], uv[1], uv[2],
                  uv[3], c.colour, c.depth);
}

void whole_quad(const ShellControl& c, const float* uv) {
  quad(c, c.texture, uv, float(c.pixel.left), float(c.pixel.right));
}

// The text's layout in the fraction rectangle becomes the pixel rectangle.
void lay_out(ShellControl& c, const char* text, uint32_t justification) {
  // The layout starts from the fraction rectangle, not from the last pixel rectangle, so doing it
  // again for a new text does not build on the size of the old one.
  qsshell_text_compile(c.font, text, &c.text);
  qsshell_layout_text(c.font, int(c.text.size()), c.text.data(), int(justification), c.def->rect,
                      &c.pixel);
}

void draw_text(const ShellControl& c, const CompiledText& text, PixelRect rect, float depth) {
  set_text_colour(c.colour);
  qsshell_text_draw(c.font, int(text.size()), text.data(), rect, depth);
}

// Works on a copy, so the control's own rectangle stays at its place of rest while it slides.
PixelRect shifted(const ShellControl& c) {
  PixelRect r = c.pixel;
  r.left += c.slide_x;
  r.right += c.slide_x;
  r.top += c.slide_y;
  r.bottom += c.slide_y;
  return r;
}

// The pixel-step float rule of group and store texts.
std::string float_text(float value, std::string_view page, std::string_view section,
                       std::string_view key) {
  Store* s = g.store;
  store_push_section(s, "pixelsteps");
  // The step was written by shell_button_load for the slider of the same page, section and key.
  // Without such a slider it reads 0, and the text gets two decimals.
  const float step =
      store_get_float(s, (std::string(page).append(section).append(key)).c_str(), 0.0f);
  store_pop_section(s);
  char text[64];
  if (step == 0.0f) {
    std::snprintf(text, sizeof text, "%.2f", double(value));
  } else if (step >= 1.0f) {
    // The power of ten at or below the step; digits finer than it are cut off, since one pixel of
    // travel cannot set them. A step of 25 gives 10, so 137 shows as 130.
    const double p = std::pow(10.0, std::floor(std::log10(double(step))));
    // The value and the step come from the stores: any float may stand there.
    std::snprintf(text, sizeof text, "%d", clamp_to_int(std::floor(double(value) / p) * p));
  } else {
    // A step below 0 (no logarithm) shows no decimals.
    const int decimals = clamp_to_int(-std::floor(std::log10(double(step))));
    // A step of 0.284 has a logarithm of about -0.55, whose floor is -1, so one decimal is shown
    // and 42.37 becomes 42.4. A step of 0.05 gives two.
    std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
  }
  return text;
}

const MenuText& page_name(const ShellControl& c) { return g.menu.pages[size_t(c.page)].name; }

// The caller has to push the section first: the lookup uses whatever section is open, and the
// section argument serves the error texts and the step's key. The result is a copy, so it outlives
// the caller's pop.
std::string value_text(const ShellControl& c, const MenuText& section, const MenuText& key,
                       uint32_t kind, bool group) {
  Store* s = g.store;
  char text[32];
  switch (kind) {
    case 0: {
      const char* v = store_get_string(s, key.c_str(), nullptr);
      // A missing text is fatal, while a missing number reads as 0.
      if (!v) {
        if (group)
          ETRACE_FATAL("group %s, key %s for control %s does not exist", section.c_str(),
                       key.c_str(), c.def->name.c_str());
        ETRACE_FATAL("key %s not found under section %s in shell store", key.c_str(),
                     section.c_str());
      }
      return v;
    }
    case 1: std::snprintf(text, sizeof text, "%d", store_get_int(s, key.c_str(), 0)); return text;
    case 2: return float_text(store_get_float(s, key.c_str(), 0.0f), page_name(c), section, key);
    default: ETRACE_FATAL("unknown type");
  }
}

// Reads a slider's value from the current section of its group and insists that it lies within the
// control's bounds, the bounds themselves included. A missing key reads as 0 and has to pass the
// same test. A null bounds_name selects the messages for a knob.
float group_float(const ShellControl& c, const char* bounds_name) {
  const LoadedFields& f = fields(c);
  Store* s = g.store;
  std::string section = group_current_section(s, f.texts[0].c_str());
  store_push_section(s, section.c_str());
  const float v = store_get_float(s, f.texts[1].c_str(), 0.0f);
  store_pop_section(s);
  const float lo = f.floats[0], hi = f.floats[1];
  if (bounds_name == nullptr) {
    if (v > hi) ETRACE_FATAL("slider knob is outside of maximum bound");
    if (v < lo) ETRACE_FATAL("slider knob is outside of minimum bound");
  } else {
    if (v > hi)
      ETRACE_FATAL("slider %s is outside of maximum bound (%.2f > %.2f)", bounds_name, double(v),
                   double(hi));
    if (v < lo)
      ETRACE_FATAL("slider %s is outside of minimum bound (%.2f < %.2f)", bounds_name, double(v),
                   double(lo));
  }
  return v;
}

void group_bitmap_texture(ShellControl& c, bool reload) {
  const LoadedFields& f = fields(c);
  Store* s = g.store;
  std::string section = group_current_section(s, f.texts[0].c_str());
  store_push_section(s, "group index");
  // Read after group_current_section, which sets an index out of range back to 0 in the store.
  // Read earlier, the old index would be remembered, and the next draw would see a change that
  // never took place.
  c.group_seen = store_get_int(s, f.texts[0].c_str(), 0);
  store_pop_section(s);
  store_push_section(s, section.c_str());
  const char* file = store_get_string(s, f.texts[1].c_str(), nullptr);
  // The path is copied while the section is still open; the pointer itself is used afterwards just
  // to tell whether the key was there.
  std::string path = file ? std::string(g.hooks.data_dir ? g.hooks.data_dir : "") + file : "";
  store_pop_section(s);
  if (!file) {
    if (reload)
      ETRACE_FATAL("Can't find key texture filename for group bitmap %s", c.def->name.c_str());
    ETRACE_FATAL("cant find key texture filename for group bitmap %s", c.def->name.c_str());
  }
  // A reload hands the existing texture to the hook along with the new path, so the control keeps
  // its reference; without the hook the old picture stays.
  if (!reload)
    c.texture = QS2_RegisterTexture(path.c_str(), 0);
  else if (g.hooks.reload_texture)
    g.hooks.reload_texture(c.texture, path.c_str());
}

void draw_feeder_list(ShellControl& c) {
  const LoadedFields& f = fields(c);
  const int lines = int(f.words[0]);
  if (lines <= 0) return;
  // The division drops the remainder, which stays empty at the bottom: 100 pixels for 6 lines give
  // 16 each, and the last line runs from 80 to 96.
  const int h = (c.pixel.bottom - c.pixel.top) / lines;
  PixelRect line{c.pixel.left, c.pixel.top + (lines - 1) * h, c.pixel.right,
                 c.pixel.top + lines * h};
  int drawn = 0;
  set_text_colour(c.colour);
  // Fills from the bottom line upwards, starting with the highest entry. Long entries take several
  // lines and push the lower-numbered ones up, so the first entries drop out when the lines are
  // used up.
  for (int n = lines - 1; n >= 0 && drawn < lines; --n) {
    // An entry without text still uses up a blank line, whereas one that compiles to no glyphs
    // uses none.
    const char* text = c.feeder ? c.feeder(n) : nullptr;
    if (!text) {
      line.top -= h;
      line.bottom -= h;
      ++drawn;
      continue;
    }
    CompiledText glyphs;
    qsshell_text_compile(c.font, text, &glyphs);
    // Cut into pieces that fit the line, then draw them bottom-up.
    std::vector<std::pair<int, int>> pieces;
    int start = 0;
    while (start < int(glyphs.size())) {
      int fit = qsshell_text_fit(c.font, int(glyphs.size()) - start, glyphs.data() + start, line);
      // At least one glyph goes into each piece, or a line too narrow for a single glyph would
      // keep this loop from ending.
      if (fit <= 0) fit = 1;
      pieces.push_back({start, fit});
      start += fit;
    }
    // The last piece is drawn first because the line moves up after each one, so the entry still
    // reads from top to bottom.
    for (size_t k = pieces.size(); k-- > 0 && drawn < lines;) {
      qsshell_text_draw(c.font, pieces[k].second, glyphs.data() + pieces[k].first, line,
                        kFeederDepth);
      line.top -= h;
      line.bottom -= h;
      ++drawn;
    }
  }
}

// Reads and lays out its text at each draw, so a changed store value shows without a refresh.
void draw_store_text(ShellControl& c) {
  const LoadedFields& f = fields(c);
  Store* s = g.store;
  store_push_section(s, f.texts[1].c_str());
  std::string text = value_text(c, f.texts[1], f.texts[2], f.words[1], false);
  store_pop_section(s);
  lay_out(c, text.c_str(), f.words[0]);
  PixelRect r = shifted(c);
  int cursor = -1;
  if (c.edit_cursor) {
    // Keep the input cursor inside the control.
    cursor = int(g.cursor_position);
    // The layout has already turned the pixel rectangle into the text's own box, so the control's
    // left and right edges are worked out again from its fractions.
    const PixelRect frame = [&] {
      int w, h;
      shell_screen_size(&w, &h);
      return PixelRect{int32_t(float(w) * c.def->rect.left + 0.50001f), r.top,
                       int32_t(float(w) * c.def->rect.right + 0.50001f), r.bottom};
    }();
    const ShellFont* font = qsshell_font(c.font);
    // The ratio of the drawn height to that of the font's first glyph turns widths in the font
    // into pixels on screen.
    const float scale =
        font ? float(r.bottom - r.top) / float(font->glyphs[0].y1 - font->glyphs[0].y0) : 1;
    // The cursor comes from the input text, the glyphs from the store, so the cursor may lie
    // beyond the end of these.
    const int before = std::min(cursor, int(c.text.size()));
    const int x = int(qsshell_text_advance(c.font, before, c.text.data(), scale));
    // Moves the text so that the cursor lies on the control's nearer edge when it would fall
    // outside. With a control from 100 to 300, text starting at 100 and a cursor 250 pixels in,
    // the text moves to start at 50.
    if (r.left + x < frame.left) r.left = frame.left - x;
    if (r.left + x > frame.right) r.left = frame.right - x;
    r.right = frame.right;
    // The text scrolled left of the control: its glyphs from the first that
    // starts inside, so nothing is drawn outside the control.
    int first = 0;
    float start = float(r.left);
    // Continuing that example with glyphs 20 pixels wide, the starts 50, 70 and 90 are skipped and
    // drawing begins with the fourth glyph at 110. The loop stops at the cursor, so the cursor
    // index passed below does not go under 0.
    while (font && first < before && start < float(frame.left)) {
      const int32_t k = c.text[size_t(first)];
      // A glyph number outside the font's table is measured as glyph 0.
      const FontGlyph& glyph =
          font->glyphs[k >= 0 && size_t(k) < font->glyphs.size() ? size_t(k) : 0];
      start += scale * float(glyph.x1 - glyph.x0 - glyph.overlap);
      ++first;
    }
    r.left = int32_t(std::lround(start));
    set_text_colour(c.colour);
    qsshell_draw_text_clipped(c.font, int(c.text.size()) - first, c.text.data() + first, r,
                              kStoreTextDepth, cursor - first);
    return;
  }
  set_text_colour(c.colour);
  qsshell_draw_text_clipped(c.font, int(c.text.size()), c.text.data(), r, kStoreTextDepth, cursor);
}

}  // namespace

// Gives the name of the section a group's index points at. The pointer comes straight from the
// store's array, and the callers here copy it into a string before they go on using the store.
const char* group_current_section(Store* store, const char* group) {
  store_push_section(store, "group index");
  const int index = store_get_int(store, group, 0);
  // Asked before the pop, so that the answer belongs to the lookup of the index. The default of 0
  // alone could not tell a missing index from a real 0.
  const bool found = store_get_error(store) == STORE_OK;
  store_pop_section(store);
  if (!found) ETRACE_FATAL("index not found for group %s not found", group);
  store_push_section(store, "group sections");
  int count = 0;
  const char* const* sections = store_get_string_array(store, group, &count, nullptr);
  store_pop_section(store);
  if (!sections) ETRACE_FATAL("section not found for group %s", group);
  // An index out of range is repaired, not refused: with three sections, index 3 becomes 0, and
  // the 0 is written back so that later readers agree. A group with no sections at all is fatal.
  if (index < 0 || index >= count) {
    if (count == 0) ETRACE_FATAL("no sections available for group %s", group);
    store_push_section(store, "group index");
    store_set_int(store, group, 0);
    store_pop_section(store);
    return sections[0];
  }
  return sections[index];
}

// Sets the starting rectangle and colour; the later text layout and knob placing overwrite parts
// of the rectangle. On a screen 640 wide a left edge of 0.25 becomes 160. Controls that show text
// use colour set 1, the others set 0.
void qsshell_layout_control(int control) {
  ShellControl& c = g.controls.at(size_t(control));
  int w, h;
  shell_screen_size(&w, &h);
  const FractionRect& r = c.def->rect;
  c.pixel = {int32_t(float(w) * r.left + 0.50001f), int32_t(float(h) * r.top + 0.50001f),
             int32_t(float(w) * r.right + 0.50001f), int32_t(float(h) * r.bottom + 0.50001f)};
  const uint32_t t = c.type;
  c.colour_set = (t == kControlLabel || t == kControlGroupText || t == kControlStoreText ||
                  t == kControlFeederList || t == kControlFeederText)
                     ? 1
                     : 0;
  c.colour = kColourSets[c.colour_set][0];
}

// Resolves names into textures, fonts and functions once, so that drawing does not look them up
// each time. An unknown feeder is fatal here. Group bitmaps already read their file name from the
// store, which must hold the group by then.
void shell_control_load(int control) {
  ShellControl& c = g.controls[size_t(control)];
  const LoadedFields& f = fields(c);
  c.visible = 1;
  switch (c.type) {
    case kControlImage:
      c.texture = texture_of(f.texts[0]);
      c.depth = float(f.words[0]);
      break;
    case kControlLabel:
      c.font = qsshell_font_load(f.texts[0].c_str());
      c.depth = float(f.words[2]);
      break;
    case kControlMeshView: qsshell_mesh_view_load(control); break;
    case kControlPercentBar:
      c.depth = float(f.words[0]);
      c.texture = texture_of(f.texts[0]);
      break;
    case kControlGroupText:
      c.depth = float(f.words[0]);
      c.font = qsshell_font_load(f.texts[0].c_str());
      break;
    case kControlStoreText:
      c.font = qsshell_font_load(f.texts[0].c_str());
      c.depth = kStoreTextDepth;
      break;
    case kControlFeederList:
    case kControlFeederText:
      c.font = qsshell_font_load(f.texts[0].c_str());
      c.feeder = named_feeder(f.texts[1].c_str());
      if (!c.feeder) ETRACE_FATAL("cant find feeder function for control %s", c.def->name.c_str());
      c.depth = kFeederDepth;
      break;
    case kControlTogglebox:
      c.toggle = named_toggle_feeder(f.texts[0].c_str());
      if (!c.toggle)
        ETRACE_FATAL("feeder function not found for togglebox %s", c.def->name.c_str());
      c.depth = float(f.words[1]);
      c.texture = texture_of(f.texts[1]);
      break;
    case kControlSlider:
    case kControlSliderKnob:
      // Texts 0 and 1 of sliders and knobs hold the group and key that group_float reads, so the
      // texture name comes third.
      c.depth = float(f.words[0]);
      c.texture = texture_of(f.texts[2]);
      break;
    case kControlGroupBitmap:
      c.depth = float(f.words[0]);
      group_bitmap_texture(c, false);
      break;
  }
}

void shell_control_refresh(int control) {
  ShellControl& c = g.controls.at(size_t(control));
  const LoadedFields& f = fields(c);
  switch (c.type) {
    case kControlImage:
    case kControlPercentBar:
    case kControlTogglebox:
    case kControlSlider:
    case kControlGroupBitmap: shell_texture_hint(c.texture, kInUse); break;
    case kControlLabel: {
      // The hook, when set, takes the place of the built-in language texts. A missing text becomes
      // an empty one, and the buffer cuts a long one to 255 bytes.
      const char* text = g.hooks.load_string ? g.hooks.load_string(int(f.words[0]))
                                             : qsshell_text(int(f.words[0]));
      char buffer[256];
      std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
      lay_out(c, buffer, f.words[1]);
      break;
    }
    case kControlGroupText: {
      Store* s = g.store;
      std::string section = group_current_section(s, f.texts[1].c_str());
      store_push_section(s, section.c_str());
      std::string text = value_text(c, f.texts[1], f.texts[2], f.words[2], true);
      store_pop_section(s);
      lay_out(c, text.c_str(), f.words[1]);
      break;
    }
    case kControlSliderKnob: {
      // Knobs are placed on entering or while one of them is being dragged. In the second case the
      // others follow the store, but the dragged one keeps the place slider_update gave it.
      if (!g.entering && g.dragged_knob < 0) break;
      if (control == g.dragged_knob) break;
      c.value = group_float(c, nullptr);
      int w, h;
      shell_screen_size(&w, &h);
      const float knob = float(c.pixel.bottom - c.pixel.top) * (f.floats[4] - f.floats[2]) /
                         (f.floats[5] - f.floats[3]);
      const float left = float(w) * c.def->rect.left, right = float(w) * c.def->rect.right;
      const float range = f.floats[1] - f.floats[0];
      // The left edge moves over the slider's width less the knob's own. With a slider from 100 to
      // 300, a knob 20 wide and a value halfway, it lands at 100 + 0.5 * 180 = 190. An empty range
      // puts the knob at the left end.
      const float t = range != 0 ? (c.value - f.floats[0]) / range : 0;
      c.pixel.left = int32_t(left + t * (right - left - knob) + 0.50001f);
      c.pixel.right = c.pixel.left + int32_t(knob);
      shell_texture_hint(c.texture, kInUse);
      break;
    }
    case kControlMeshView: qsshell_mesh_view_refresh(control); break;
    default: break;
  }
}

// Counterpart of the refresh: textures marked as in use there are marked as not in use here. Types
// that hold only a font need nothing.
void shell_control_hide(int control) {
  const ShellControl& c = g.controls.at(size_t(control));
  switch (c.type) {
    case kControlImage:
    case kControlPercentBar:
    case kControlTogglebox:
    case kControlSlider:
    case kControlSliderKnob:
    case kControlGroupBitmap: shell_texture_hint(c.texture, kNotInUse); break;
    case kControlMeshView: qsshell_mesh_view_hide(control); break;
    default: break;
  }
}

void shell_control_draw(int control) {
  ShellControl& c = g.controls.at(size_t(control));
  const LoadedFields& f = fields(c);
  const float* uv = f.floats.data();
  switch (c.type) {
    case kControlImage: whole_quad(c, uv); break;
    case kControlLabel:
    case kControlGroupText: draw_text(c, c.text, shifted(c), c.depth); break;
    case kControlMeshView: qsshell_mesh_view_draw(control); break;
    case kControlPercentBar: {
      Store* s = g.store;
      store_push_section(s, "controls section");
      // A percent bar finds its value in two steps: this section maps the control's name to
      // another section, and the value stands there under the same name. A missing value counts as
      // 100, a full bar.
      const char* section = store_get_string(s, c.def->name.c_str(), nullptr);
      std::string sec = section ? section : "";
      store_pop_section(s);
      if (!section)
        ETRACE_FATAL("section has not been set for percent-bar control %s", c.def->name.c_str());
      store_push_section(s, sec.c_str());
      const int value = store_get_int(s, c.def->name.c_str(), 100);
      store_pop_section(s);
      const float W = float(c.pixel.right - c.pixel.left), H = float(c.pixel.bottom - c.pixel.top);
      // Widths of the two end caps, taken from the bar's height so that their texture keeps its
      // proportions. A bar too narrow for both caps is not drawn.
      const float S = H * (uv[2] - uv[0]) / (uv[3] - uv[1]);
      const float E = H * (uv[10] - uv[8]) / (uv[11] - uv[9]);
      if (W < S + E) break;
      // The percentage applies to the room between the caps. A bar 220 wide with caps of 10 and a
      // value of 25 fills 50 pixels, and the end cap follows directly at 60, not at the right
      // edge.
      const float x0 = float(c.pixel.left), fill = float(value) * (W - S - E) * 0.01f;
      quad(c, c.texture, uv, x0, x0 + S);
      quad(c, c.texture, uv + 4, x0 + S, x0 + S + fill);
      quad(c, c.texture, uv + 8, x0 + S + fill, x0 + S + fill + E);
      break;
    }
    case kControlStoreText: draw_store_text(c); break;
    case kControlFeederList: draw_feeder_list(c); break;
    case kControlFeederText: {
      const char* text = c.feeder ? c.feeder(int(f.words[0])) : nullptr;
      if (!text) break;
      lay_out(c, text, f.words[1]);
      draw_text(c, c.text, c.pixel, kFeederDepth);
      break;
    }
    case kControlTogglebox: {
      const int state = c.toggle ? c.toggle(int(f.words[0])) : -1;
      if (state < 0 || state > 2) break;
      // The rectangles are stored for the states 1, 0 and 2 in that order.
      static constexpr int kOrder[3] = {1, 0, 2};
      // State 0 uses floats 4 to 7, state 1 floats 0 to 3 and state 2 floats 8 to 11.
      whole_quad(c, uv + 4 * kOrder[state]);
      break;
    }
    case kControlSlider: {
      const float v = group_float(c, c.def->name.c_str());
      const float range = f.floats[1] - f.floats[0];
      const float fill =
          (range != 0 ? (v - f.floats[0]) / range : 0) * float(c.pixel.right - c.pixel.left);
      const float x0 = float(c.pixel.left);
      // Floats 0 and 1 are the bounds, so the rectangle for the filled part starts at 2 and the
      // one for the rest at 6. Both parts meet at the value's position.
      quad(c, c.texture, uv + 2, x0, x0 + fill);
      // State 35 is meant for the next quad alone; 34 is set straight after it so that controls
      // drawn later do not inherit 35.
      shell_set_state(35);
      quad(c, c.texture, uv + 6, x0 + fill, float(c.pixel.right));
      shell_set_state(34);
      break;
    }
    case kControlSliderKnob:
      shell_set_state(35);
      quad(c, c.texture, uv + 2, float(c.pixel.left), float(c.pixel.right));
      shell_set_state(34);
      break;
    case kControlGroupBitmap: {
      Store* s = g.store;
      store_push_section(s, "group index");
      const int position = store_get_int(s, f.texts[0].c_str(), 0);
      store_pop_section(s);
      // The file is looked up again just when the group's index has moved since the last load, so
      // an unchanged bitmap costs one store read per draw.
      if (position != c.group_seen) group_bitmap_texture(c, true);
      whole_quad(c, uv);
      break;
    }
  }
}
