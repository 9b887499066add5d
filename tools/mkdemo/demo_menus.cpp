// The demo menus: the English menu file, compiled from its source form by
// our menu writer, the shell store it reads, the menu font and the pictures
// of the pages and the pointer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "presentation/font_writer.h"
#include "shell/menu_source.h"
#include "tools/mkdemo/demo.h"

namespace {

constexpr int kSide = 256;
using Picture = std::vector<uint32_t>;

// 5 x 7 glyphs of the letters, digits and the punctuation the menus, the
// money texts and the key names use; lower case shows as upper case and
// the other characters as blanks.
struct Glyph5x7 {
  char c;
  const char* rows[7];
};
constexpr Glyph5x7 kGlyphs[] = {
    {'A', {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'B', {"XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."}},
    {'C', {".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."}},
    {'D', {"XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."}},
    {'E', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"}},
    {'F', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."}},
    {'G', {".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXXX"}},
    {'H', {"X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'I', {".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."}},
    {'J', {"..XXX", "...X.", "...X.", "...X.", "...X.", "X..X.", ".XX.."}},
    {'K', {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"}},
    {'L', {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"}},
    {'M', {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"}},
    {'N', {"X...X", "X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X"}},
    {'O', {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."}},
    {'P', {"XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."}},
    {'Q', {".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"}},
    {'R', {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"}},
    {'S', {".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."}},
    {'T', {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."}},
    {'U', {"X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."}},
    {'V', {"X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."}},
    {'W', {"X...X", "X...X", "X...X", "X.X.X", "X.X.X", "X.X.X", ".X.X."}},
    {'X', {"X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"}},
    {'Y', {"X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."}},
    {'Z', {"XXXXX", "....X", "...X.", "..X..", ".X...", "X....", "XXXXX"}},
    {'0', {".XXX.", "X...X", "X..XX", "X.X.X", "XX..X", "X...X", ".XXX."}},
    {'1', {"..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."}},
    {'2', {".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"}},
    {'3', {"XXXXX", "...X.", "..X..", "...X.", "....X", "X...X", ".XXX."}},
    {'4', {"...X.", "..XX.", ".X.X.", "X..X.", "XXXXX", "...X.", "...X."}},
    {'5', {"XXXXX", "X....", "XXXX.", "....X", "....X", "X...X", ".XXX."}},
    {'6', {"..XX.", ".X...", "X....", "XXXX.", "X...X", "X...X", ".XXX."}},
    {'7', {"XXXXX", "....X", "...X.", "..X..", ".X...", ".X...", ".X..."}},
    {'8', {".XXX.", "X...X", "X...X", ".XXX.", "X...X", "X...X", ".XXX."}},
    {'9', {".XXX.", "X...X", "X...X", ".XXXX", "....X", "...X.", ".XX.."}},
    {'!', {"..X..", "..X..", "..X..", "..X..", "..X..", ".....", "..X.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".XX..", ".XX.."}},
    {',', {".....", ".....", ".....", ".....", ".XX..", "..X..", ".X..."}},
    {':', {".....", ".XX..", ".XX..", ".....", ".XX..", ".XX..", "....."}},
    {'-', {".....", ".....", ".....", "XXXXX", ".....", ".....", "....."}},
    {'?', {".XXX.", "X...X", "....X", "...X.", "..X..", ".....", "..X.."}},
    {'/', {".....", "....X", "...X.", "..X..", ".X...", "X....", "....."}},
    {'(', {"...X.", "..X..", ".X...", ".X...", ".X...", "..X..", "...X."}},
    {')', {".X...", "..X..", "...X.", "...X.", "...X.", "..X..", ".X..."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "XXXXX"}},
    {'\'', {"..X..", "..X..", ".X...", ".....", ".....", ".....", "....."}},
    {'"', {".X.X.", ".X.X.", ".....", ".....", ".....", ".....", "....."}},
    {'%', {"XX...", "XX..X", "...X.", "..X..", ".X...", "X..XX", "...XX"}},
    {'+', {".....", "..X..", "..X..", "XXXXX", "..X..", "..X..", "....."}},
    {'&', {".XX..", "X..X.", "X.X..", ".X...", "X.X.X", "X..X.", ".XX.X"}},
    {'#', {".X.X.", ".X.X.", "XXXXX", ".X.X.", "XXXXX", ".X.X.", ".X.X."}},
    {'$', {"..X..", ".XXXX", "X.X..", ".XXX.", "..X.X", "XXXX.", "..X.."}},
    {'[', {".XXX.", ".X...", ".X...", ".X...", ".X...", ".X...", ".XXX."}},
    {']', {".XXX.", "...X.", "...X.", "...X.", "...X.", "...X.", ".XXX."}},
    {'\\', {".....", "X....", ".X...", "..X..", "...X.", "....X", "....."}},
    {';', {".....", ".XX..", ".XX..", ".....", ".XX..", "..X..", ".X..."}},
    {'=', {".....", ".....", "XXXXX", ".....", "XXXXX", ".....", "....."}},
    {'^', {"..X..", ".X.X.", "X...X", ".....", ".....", ".....", "....."}},
    {'*', {".....", "X.X.X", ".XXX.", "XXXXX", ".XXX.", "X.X.X", "....."}},
    {'<', {"...X.", "..X..", ".X...", "X....", ".X...", "..X..", "...X."}},
    {'>', {".X...", "..X..", "...X.", "....X", "...X.", "..X..", ".X..."}},
};

// The font's grid: cells of 20 x 24 texels, 12 a row, from character 32;
// each glyph drawn 3 texels a dot, 2 texels in from the cell's left.
constexpr int kCellW = 20, kCellH = 24, kCellsPerRow = 12, kDot = 3;
// The rows of cells stand 32 texels apart: the 8 texels below each cell
// stay clear, so the smaller levels the device samples a small text from
// do not blend the letters of the row below into a cell's foot.
constexpr int kRowPitch = 32;

const Glyph5x7* glyph_of(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const Glyph5x7& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

}  // namespace

// The 5 x 7 dot rows of a character (lower case as upper case), or null.
const char* const* demo_glyph5x7(char c) {
  const Glyph5x7* g = glyph_of(c);
  return g ? g->rows : nullptr;
}

namespace {

// A text's rectangle from `left` to `right` centred on the height
// `middle`: `tallest` high, or lower when the width does not hold the
// text's longest form among the languages (one menu file serves them all).
// The font's cells are 20 x 24 texels and a label's height sets its size;
// the screen is 4:3 at every demo resolution. A page title's rectangle sits
// on the panel's title line.
std::string sized_rect(const char* key, double left, double right, double middle, double tallest) {
  constexpr double kAspect = 4.0 / 3.0, kCellAspect = double(kCellW) / kCellH;
  const size_t n = demo_menu_text_longest(key);
  double height = tallest;
  if (n > 0) height = std::min(tallest, (right - left) * kAspect / (double(n) * kCellAspect));
  char rect[64];
  std::snprintf(rect, sizeof rect, "%.2f %.4f %.2f %.4f", left, middle - height / 2, right,
                middle + height / 2);
  return rect;
}
std::string title_rect(const char* key) { return sized_rect(key, 0.27, 0.73, 0.28, 0.06); }

Picture font_picture() {
  Picture px(size_t(kSide) * kSide, 0x00FFFFFF);
  for (int c = 32; c < 127; ++c) {
    const Glyph5x7* g = glyph_of(char(c));
    if (!g) continue;
    const int cell = c - 32, x0 = (cell % kCellsPerRow) * kCellW + 2,
              y0 = (cell / kCellsPerRow) * kRowPitch + 1;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        if (g->rows[row][col] != 'X') continue;
        for (int y = 0; y < kDot; ++y)
          for (int x = 0; x < kDot; ++x)
            px[size_t(y0 + row * kDot + y) * kSide + size_t(x0 + col * kDot + x)] = 0xFFFFFFFF;
      }
  }
  return px;
}

FontWriterFont menu_font() {
  FontWriterFont font;
  font.textures.push_back("menufont.tex");
  for (int c = 32; c < 127; ++c) {
    const int cell = c - 32;
    FontWriterGlyph g;
    g.x0 = (cell % kCellsPerRow) * kCellW;
    g.y0 = (cell / kCellsPerRow) * kRowPitch;
    g.x1 = g.x0 + kCellW;
    g.y1 = g.y0 + kCellH;
    g.character = uint8_t(c);
    font.glyphs.push_back(g);
  }
  return font;
}

// The credits' font: the menu font's letters in cells as tall as the rows'
// pitch (the 8 clear texels below each cell included). The roll sets its
// lines one height apart, so these blank rows stand between its lines.
FontWriterFont credits_font() {
  FontWriterFont font = menu_font();
  for (FontWriterGlyph& g : font.glyphs) g.y1 = g.y0 + kRowPitch;
  return font;
}

uint32_t mix(uint32_t a, uint32_t b, float t) { return demo_mix(a, b, t); }

// The pages' backdrop: a dusk sky over a dirt oval's banking, a pale panel
// in the middle where the menu texts stand.
Picture backdrop() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float fy = float(y) / kSide;
      uint32_t c;
      if (fy < 0.62f) {
        c = mix(0xFF1B2A49, 0xFFE0925A, fy / 0.62f);  // sky
      } else if (fy < 0.66f) {
        c = ((x / 8) & 1) ? 0xFFE8E8E8 : 0xFFC03030;  // fence
      } else {
        c = mix(0xFF7A5230, 0xFF4E3420, (fy - 0.66f) / 0.34f);  // dirt
        if (((x * 7 + y * 13) % 17) == 0) c = 0xFF8A6240;
      }
      // The panel: x 0.25 .. 0.75, y 0.22 .. 0.86 of the screen.
      if (x >= 64 && x < 192 && y >= 56 && y < 220) {
        const bool edge = x < 66 || x >= 190 || y < 58 || y >= 218;
        c = edge ? 0xFF132948 : mix(0xFFF4F1EA, 0xFFD9D4C8, float(y - 56) / 164.0f);
      }
      px[size_t(y) * kSide + size_t(x)] = c;
    }
  return px;
}

// A wide panel for pages with tables: the backdrop's panel on its own.
Picture panel() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool edge = x < 2 || x >= kSide - 2 || y < 3 || y >= kSide - 3;
      px[size_t(y) * kSide + size_t(x)] =
          edge ? 0xFF132948 : mix(0xFFF4F1EA, 0xFFD9D4C8, float(y) / float(kSide));
    }
  return px;
}

// The message boxes' panel: deep blue, darker at the foot, with a thin
// rim in the dusk sky's orange, so that white texts and light button
// plates stand out from it and from the page below.
Picture box_plate() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool rim = x < 3 || x >= kSide - 3 || y < 5 || y >= kSide - 5;
      px[size_t(y) * kSide + size_t(x)] =
          rim ? 0xFFE0925A : mix(0xFF223A66, 0xFF101E38, float(y) / float(kSide));
    }
  return px;
}

// A button's plate: a light bar with a dark rim.
Picture plate() {
  Picture px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool rim = x < 8 || x >= kSide - 8 || y < 24 || y >= kSide - 24;
      px[size_t(y) * kSide + size_t(x)] =
          rim ? 0xFF3E71B9 : mix(0xFFFFFFFF, 0xFFC8D4E4, float(y) / float(kSide));
    }
  return px;
}

// A stepping plate: the button plate with a dark arrow pointing right in
// the middle (drawn mirrored for the step back). The plates stand about
// twice as wide as tall on the screen, so the arrow is drawn narrow here.
Picture arrow_plate() {
  Picture px = plate();
  constexpr int kTip = 160, kBase = 100, kHalf = 76, kMiddle = kSide / 2;
  for (int y = kMiddle - kHalf; y <= kMiddle + kHalf; ++y)
    for (int x = kBase; x <= kTip; ++x)
      if (std::abs(y - kMiddle) * (kTip - kBase) <= kHalf * (kTip - x))
        px[size_t(y) * kSide + size_t(x)] = 0xFF132948;
  return px;
}

// The pointer shapes at the places the shell cuts them from: the arrow at
// texels 16..96 x 0..120 (a 10 x 15 pattern, 8 texels a dot).
Picture cursors() {
  static const char* kArrow[15] = {"X.........", "XX........", "XWX.......", "XWWX......",
                                   "XWWWX.....", "XWWWWX....", "XWWWWWX...", "XWWWWWWX..",
                                   "XWWWWWWWX.", "XWWWWXXXXX", "XWXWWX....", "XX.XWWX...",
                                   "X..XWWX...", "....XWWX..", "....XXX..."};
  Picture px(size_t(kSide) * kSide, 0);
  for (int row = 0; row < 15; ++row)
    for (int col = 0; col < 10; ++col) {
      const char m = kArrow[row][col];
      if (m == '.') continue;
      const uint32_t c = m == 'X' ? 0xFF000000 : 0xFFFFFFFF;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px[size_t(row * 8 + y) * kSide + size_t(16 + col * 8 + x)] = c;
    }
  // The other shapes: a cross (128..248 x 0..128), an upright bar
  // (24..112 x 128..256) and a ring (144..248 x 152..256).
  for (int y = 0; y < 128; ++y)
    for (int x = 128; x < 248; ++x)
      if (std::abs(x - 188) < 6 || std::abs(y - 64) < 6)
        px[size_t(y) * kSide + size_t(x)] = 0xFFFFFFFF;
  for (int y = 128; y < 256; ++y)
    for (int x = 24; x < 112; ++x)
      if (std::abs(x - 68) < 6 || y < 136 || y >= 248)
        px[size_t(y) * kSide + size_t(x)] = 0xFFFFFFFF;
  for (int y = 152; y < 256; ++y)
    for (int x = 144; x < 248; ++x) {
      const int dx = x - 196, dy = y - 204, r2 = dx * dx + dy * dy;
      if (r2 < 48 * 48 && r2 > 36 * 36) px[size_t(y) * kSide + size_t(x)] = 0xFFFFFFFF;
    }
  return px;
}

void add_texture(DemoContext& ctx, const char* name, int kind, const Picture& px) {
  const std::vector<TexLevelFile> files = tex_encode_levels(name, kind, 1, 4, px);
  if (files.empty()) ETRACE_FATAL("The demo texture %s does not fit its file", name);
  for (const TexLevelFile& f : files)
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}

// --- The menus' source ---------------------------------------------------

// A page with the backdrop, a title and buttons stacked in the panel; each
// button is a plate with its text, and `ops` its script lines.
struct MenuEntry {
  const char* name;  // button and control names are made from it
  const char* hotkey;
  const char* ops;  // script lines, "\n" between them
};

// A label showing a language text of the demo menus. A page's title
// ("txtTitle", the quick race pages' too) takes the title line's rectangle
// sized to its text.
std::string label(const std::string& name, const char* rect, const std::string& key) {
  const std::string title = name == "txtTitle" ? title_rect(key.c_str()) : "";
  if (!title.empty()) rect = title.c_str();
  return "  control label " + name + " rect " + rect +
         " text=" + std::to_string(demo_menu_text_number(key.c_str())) +
         " font=menu.gff justify=2 depth=0\n";
}

std::string title_control(const std::string& key) { return label("txtTitle", "", key); }

std::string entries(const std::vector<MenuEntry>& list, float first_top) {
  std::string s;
  float top = first_top;
  // Up to five buttons stand 0.095 apart; more close up, and past six they
  // also grow thinner, so that the last one ends inside the backdrop's
  // panel (its lower edge lies at 0.85 of the screen).
  constexpr float kPanelBottom = 0.84f, kTextHeight = 0.041f;
  float step = list.size() > 5 ? 0.08f : 0.095f, height = 0.075f;
  if (first_top + step * float(list.size() - 1) + height > kPanelBottom) {
    step = (kPanelBottom - first_top) / float(list.size());
    height = step - 0.008f;
  }
  const float text_inset = (height - kTextHeight) / 2;
  for (const MenuEntry& e : list) {
    const std::string n = e.name;
    char rect[96];
    std::snprintf(rect, sizeof rect, "rect 0.30 %.3f 0.70 %.3f", double(top), double(top + height));
    char text_rect[96];
    std::snprintf(text_rect, sizeof text_rect, "rect 0.32 %.3f 0.68 %.3f", double(top + text_inset),
                  double(top + text_inset + kTextHeight));
    s += "  control image pic" + n + " " + rect + " texture=plate.tex uv=0,0,1,1 depth=500\n";
    s += label("txt" + n, text_rect + 5, n);
    top += step;
  }
  int focus = 1;
  for (const MenuEntry& e : list) {
    const std::string n = e.name;
    s += "  button plain pb" + n + " focus=" + std::to_string(focus++) +
         " press=click.its controls=pic" + n + ",txt" + n + " hotkey=" + e.hotkey + "\n" +
         demo_script_lines(e.ops) + "  end\n";
  }
  return s;
}

std::string menu_page(const std::string& name, const std::string& title_key,
                      const std::vector<MenuEntry>& list, const std::string& extra = "") {
  return "page " + name + "\n" + demo_escape_script() +
         "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n" +
         title_control(title_key) + extra + entries(list, 0.36f) + "end\n";
}

// A box button: its name after "pbMsgBox", the "message box" key of its
// caption, the key that presses it and its script.
struct BoxButton {
  const char* name;
  const char* caption;
  char hotkey;
  const char* ops;
};

// A message box over the page below it: a dark panel with its message in
// white, one line or four, and each button on a plate of its own, side by
// side with a gap between them. The plates are images of the page, not of
// the buttons, so they keep their colours while the buttons' texts change
// with the focus. `extra` adds to the panel.
std::string box_page(const std::string& name, int lines, const std::vector<BoxButton>& buttons,
                     const std::string& extra = "") {
  std::string s = "page " + name + "\n";
  s +=
      "  control image picBox rect 0.10 0.30 0.90 0.72 texture=boxplate.tex uv=0,0,1,1 depth=600\n";
  s += extra;
  for (int i = 0; i < lines; ++i) {
    char rect[80];
    const double top = lines == 1 ? 0.40 : 0.335 + 0.052 * i;
    std::snprintf(rect, sizeof rect, "rect 0.13 %.3f 0.87 %.3f", top, top + 0.036);
    const std::string key =
        lines == 1 ? "\"message text\"" : "\"message text " + std::to_string(i) + "\"";
    s += "  control storetext txtMessage" + std::to_string(i) + " " + rect +
         " font=menu.gff section=\"message box\" key=" + key + " justify=2 value=0\n";
  }
  constexpr float kWidth = 0.22f, kGap = 0.04f;
  const float total = float(buttons.size()) * kWidth + float(buttons.size() - 1) * kGap;
  float left = 0.5f - total / 2.0f;
  int focus = 1;
  std::string bs;
  for (const BoxButton& b : buttons) {
    const std::string n = b.name;
    char plate[96], text[96];
    std::snprintf(plate, sizeof plate, "rect %.3f 0.58 %.3f 0.66", double(left),
                  double(left + kWidth));
    // The caption 0.026 high: eleven characters fit the plate.
    std::snprintf(text, sizeof text, "rect %.3f 0.607 %.3f 0.633", double(left + 0.015f),
                  double(left + kWidth - 0.015f));
    s += "  control image picPlate" + n + " " + plate + " texture=plate.tex uv=0,0,1,1 depth=300\n";
    s += "  control storetext txt" + n + " " + text +
         " font=menu.gff section=\"message box\" key=\"" + b.caption + "\" justify=2 value=0\n";
    bs += "  button plain pbMsgBox" + n + " focus=" + std::to_string(focus++) + " controls=txt" +
          n + " hotkey=" + std::string(1, b.hotkey) + "\n    " + b.ops + "\n  end\n";
    left += kWidth + kGap;
  }
  return s + bs + "end\n";
}

// A slider of the replay options under its caption, dragged with the
// pointer; each move runs `command`. The knob shares the groove's name.
std::string replay_slider(const std::string& name, const char* caption, const char* key, int max,
                          const char* command, double left, double right, double top) {
  const std::string where =
      std::string(" group=replays key=\"") + key + "\" min=0 max=" + std::to_string(max);
  char caption_rect[64], groove[80], knob[80];
  std::snprintf(caption_rect, sizeof caption_rect, "%.3f %.3f %.3f %.3f", left, top, right,
                top + 0.03);
  std::snprintf(groove, sizeof groove, "rect %.3f %.3f %.3f %.3f", left, top + 0.045, right,
                top + 0.075);
  std::snprintf(knob, sizeof knob, "rect %.3f %.3f %.3f %.3f", left, top + 0.04, right, top + 0.08);
  return label("txt" + name, caption_rect, caption) + "  control slider sld" + name + " " + groove +
         where + " depth=450 texture=plate.tex uv=0,0,1,1,0,0,1,1\n" + "  control knob sld" + name +
         " " + knob + where + " depth=300 texture=arrowplate.tex uv=0,0,1,1\n" +
         "  button sliderbar sl" + name + where + " controls=sld" + name + ",sld" + name +
         "\n    command " + command + "\n  end\n";
}

std::string rect_of(double l, double t, double r, double b) {
  char text[80];
  std::snprintf(text, sizeof text, "rect %.3f %.3f %.3f %.3f", l, t, r, b);
  return text;
}

// A text of the shell store's "replays": a string, or with `kind` 1 an
// integer.
std::string replay_store_text(const std::string& name, double l, double t, double r, double b,
                              const std::string& key, int justify, int kind = 0) {
  return "  control storetext " + name + " " + rect_of(l, t, r, b) +
         " font=menu.gff section=replays key=\"" + key + "\" justify=" + std::to_string(justify) +
         " value=" + std::to_string(kind) + "\n";
}

// A button on a plate with its caption: `focus` its place in the focus order.
std::string plate_button(const std::string& name, double l, double t, double r, double b,
                         const char* hotkey, int focus, const std::string& ops) {
  std::string s = "  control image pic" + name + " " + rect_of(l, t, r, b) +
                  " texture=plate.tex uv=0,0,1,1 depth=500\n";
  const double inset = (b - t - 0.041) / 2;
  char text[80];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", l + 0.02, t + inset, r - 0.02,
                t + inset + 0.041);
  s += label("txt" + name, text, name);
  s += "  button plain pb" + name + " focus=" + std::to_string(focus) + " controls=pic" + name +
       ",txt" + name + " hotkey=" + hotkey + "\n";
  return s + demo_script_lines(ops) + "  end\n";
}

// The heading's rectangle at the wide panel's top: as tall as the panel's
// middle half allows for the heading's longest text among the languages.
std::string heading_rect(const std::string& key) {
  return sized_rect(key.c_str(), 0.25, 0.75, 0.095, 0.05);
}

// A page of the replays on the wide panel, its title at the top.
std::string replay_page_head(const std::string& name) {
  return "page " + name + "\n" + demo_escape_script() +
         "  control image picBackdrop rect 0 0 1 1 texture=backdrop.tex uv=0,0,1,1 depth=1000\n" +
         "  control image picPanel rect 0.04 0.04 0.96 0.96 texture=panel.tex uv=0,0,1,1 "
         "depth=900\n" +
         label("txtHeading", heading_rect(name).c_str(), name);
}

// The replay pages: the replays menu, the list of saved replays (eight
// rows: the row's key, name, track and date, and Delete with its key) and
// the replay options (recording on the left, the movie export on the right).
std::string replay_pages() {
  std::string s =
      menu_page("ReplaysMenu", "ReplaysMenu",
                {{"Watch", "W", "push_page ReplaySelect\ncommand prepare_view_replay"},
                 {"KeepReplay", "K", "command save_replay"},
                 {"ReplayOptions", "O", "push_page ReplayOptions\ncommand prepare_replay_options"},
                 {"Back", "B", "pop_page"}});
  std::string rows, buttons;
  s += replay_page_head("ReplaySelect");
  // Two lines a row: the key that watches it and the name; under them the
  // track, the date and Delete with its key.
  for (int row = 0; row < 8; ++row) {
    const double top = 0.165 + 0.08 * row, under = top + 0.032, h = 0.024;
    const std::string n = std::to_string(row);
    const std::string delete_key(1, "ACDEFGHI"[row]);
    char key[64], del[64];
    std::snprintf(key, sizeof key, "0.05 %.3f 0.12 %.3f", top, top + h);
    std::snprintf(del, sizeof del, "0.70 %.3f 0.93 %.3f", under, under + h);
    rows += label("txtKey" + n, key, "ReplayKey" + std::to_string(row + 1));
    // A name of 63 characters fits its line.
    rows +=
        replay_store_text("txtReplay" + n, 0.13, top + 0.003, 0.93, top + 0.023, "replay " + n, 0);
    rows += replay_store_text("txtTrack" + n, 0.13, under, 0.45, under + h, "track " + n, 0);
    rows += replay_store_text("txtDate" + n, 0.47, under, 0.64, under + h, "date " + n, 0);
    rows += label("bmpDelete" + n, del, "Delete" + delete_key);
    buttons += "  button plain pbReplay" + n + " controls=txtKey" + n + ",txtReplay" + n +
               ",txtTrack" + n + ",txtDate" + n + " hotkey=" + std::to_string(row + 1) +
               "\n    set_section replays\n    set_int \"button selected\" " + n +
               "\n    command view_replay\n  end\n";
    // Delete's hotkeys: letters from A on, past Back's B.
    buttons += "  button plain pbDelete" + n + " controls=bmpDelete" + n + " hotkey=" + delete_key +
               "\n    set_section replays\n    set_int \"button selected\" " + n +
               "\n    command confirm_replay_delete\n  end\n";
  }
  s += rows + buttons + plate_button("Back", 0.36, 0.84, 0.64, 0.91, "B", 1, "pop_page") + "end\n";

  s += replay_page_head("ReplayOptions");
  s +=
      plate_button("RecordOnOff", 0.08, 0.20, 0.48, 0.275, "R", 1, "command toggle_replays_on_off");
  s += plate_button("RecordEntireRace", 0.08, 0.30, 0.48, 0.375, "W", 2,
                    "command toggle_record_entire_race");
  s += replay_slider("RecordLength", "RecordLength", "record length", 600,
                     "update_recording_length", 0.08, 0.48, 0.42);
  // 0.022 high: a length of 26 characters in any language fits the column.
  s += replay_store_text("txtRecordingLength", 0.08, 0.527, 0.48, 0.549, "recording length string",
                         2);
  s += replay_slider("ExportQuality", "ExportQuality", "export quality", 100,
                     "update_replay_export_quality", 0.52, 0.92, 0.20);
  s += replay_store_text("txtExportQuality", 0.52, 0.30, 0.92, 0.335,
                         "replay export quality string", 2);
  s += label("txtExportFps", "0.52 0.42 0.92 0.45", "ExportFps");
  s += replay_store_text("txtExportFpsValue", 0.65, 0.47, 0.79, 0.51, "replay export fps", 2, 1);
  s += "  control image bmpFPSLeft " + rect_of(0.56, 0.465, 0.62, 0.515) +
       " texture=arrowplate.tex uv=1,0,0,1 depth=500\n";
  s += "  control image bmpFPSRight " + rect_of(0.82, 0.465, 0.88, 0.515) +
       " texture=arrowplate.tex uv=0,0,1,1 depth=500\n";
  s += "  button plain pbFPSLeft focus=3 controls=bmpFPSLeft hotkey=S\n"
       "    command export_fps_left\n  end\n";
  s += "  button plain pbFPSRight focus=4 controls=bmpFPSRight hotkey=F\n"
       "    command export_fps_right\n  end\n";
  s += plate_button("Back", 0.36, 0.84, 0.64, 0.91, "B", 5, "pop_page") + "end\n";
  return s;
}

std::string menu_source() {
  std::string s =
      "# The demo menus.\n"
      "version 16\n"
      "title \"Demo menus\"\n"
      "folders \"shell\\textures\\\" \"shell\\sounds\\\" \"shell\\fonts\\\" \"shell\\\"\n";
  s += menu_page("MainMenu", "MainMenu",
                 {{"QuickRace", "Q", demo_career_enter_quick_race()},
                  {"Options", "O", "push_page OptionsMenu"},
                  {"Replays", "R", "push_page ReplaysMenu"},
                  {"Career", "C", demo_garage_enter()},
                  {"Network", "N", "push_page NetEnterName"},
                  {"Quit", "X", "command quit_game"},
                  {"Extras", "E", "push_page ExtrasMenu"}});
  // The movies seen so far and the credits.
  s += menu_page("ExtrasMenu", "ExtrasMenu",
                 {{"Movies", "M", "push_page ViewMovies\ncommand sif_prepare_view_movies"},
                  {"Credits", "C", "push_page Credits\ncommand RVA_Hack_startcredits"},
                  {"BestTimes", "T", "push_page BestTimes\ncommand sif_prepare_lap_records"},
                  {"Back", "B", "pop_page"}});
  // The start-up shows this page over the main menu.
  s += menu_page("IntroMenu", "IntroMenu", {{"Continue", "C", "pop_page"}},
                 label("txtIntroMenu1", "0.3 0.55 0.7 0.6", "Intro1") +
                     label("txtIntroMenu2", "0.3 0.61 0.7 0.66", "Intro2") +
                     label("txtIntroMenu3", "0.3 0.67 0.7 0.72", "Intro3"));
  s += menu_page("GameMenu", "GameMenu",
                 {{"QuickRace", "Q", demo_career_enter_quick_race()}, {"Back", "B", "pop_page"}});
  s += menu_page("OptionsMenu", "OptionsMenu",
                 {{"Video", "V", "command reset_video_options\npush_page OptionsVideo"},
                  {"Sound", "S", "push_page OptionsAudio\ncommand setup_sound_options"},
                  {"Controls", "C", "command goto_input_options_page"},
                  {"GameOptions", "G", "push_page OptionsGame\ncommand sif_prepare_game_options"},

                  {"Language", "L", "push_page OptionsLanguages\ncommand setup_language_page"},
                  {"Back", "B", "pop_page"}});
  // The language page: the current language in red, the others in blue;
  // Apply reloads the menus in the chosen one, back on this page (a script
  // ends with the shell it ran in, so nothing after the reload would run).
  s += menu_page("OptionsLanguages", "OptionsLanguages",
                 {{"English", "E", "command set_language_english"},
                  {"French", "F", "command set_language_french"},
                  {"German", "G", "command set_language_german"},
                  {"Italian", "I", "command set_language_italian"},
                  {"Spanish", "S", "command set_language_spanish"},
                  {"Apply", "A", "command new_language_reload"}});
  s += demo_option_pages(label);
  s += demo_career_quick_race_pages(label);
  s += demo_quick_race_results_page(label);
  s += demo_winning_page();
  s += demo_garage_pages(label);
  // The career's season pages (the garage's stand-ins of them are left out).
  s += demo_career_pages();
  // The network pages; a network game started from the command line opens
  // on the server list.
  s += demo_lobby_pages(label);
  s += demo_saved_game_pages();
  s += replay_pages();
  // Each box button answers the first letter of the caption the program
  // gives it: a notice's "OK", the questions' "Yes" and "No" (quitting, the
  // career's questions, leaving the server), the replay box's "Save" and
  // "Cancel".
  constexpr BoxButton kOk{"Ok", "ok text", 'O', "command msg_box_ok"},
      kAnswerYes{"Ok", "ok text", 'Y', "command msg_box_ok"},
      kAnswerNo{"Cancel", "cancel text", 'N', "command msg_box_destroy"},
      kSave{"Ok", "ok text", 'S', "command msg_box_ok"},
      kCancel{"Cancel", "cancel text", 'C', "command msg_box_destroy"},
      kYes{"Yes", "yes text", 'Y', "command msg_box_yes"},
      kNo{"No", "no text", 'N', "command msg_box_no"};
  s += box_page("_MessageBox", 1, {kOk});
  s += box_page("_LongMessageBox", 4, {kOk});
  s += box_page("_QuestionBox", 1, {kAnswerYes, kAnswerNo});
  s += box_page("_LongQuestionBox", 4, {kAnswerYes, kAnswerNo});
  s += box_page("_YesNoCancelBox", 1, {kYes, kNo, kCancel});
  // The replay's name is typed under the message; Return there saves.
  s += box_page("_ReplaySaveBox", 1, {kSave, kCancel},
                "  control storetext txtReplayName rect 0.25 0.47 0.75 0.51 font=menu.gff "
                "section=replays key=\"save name\" justify=2 value=0\n"
                "  button editbox ebReplayFileName controls=txtReplayName maxchars=63 "
                "section=replays key=\"save name\" value=0\n"
                "    command msg_box_ok\n"
                "  end\n");
  return s;
}

// The shell store: the message box's texts, the player's name and number
// and the group lists (the pages' own texts come from the language tables).
constexpr const char* kShellStore =
    // The quick race's laps and opponents, which its track page steps (the
    // difficulty and wetness the shell's start-up puts beside them).
    "\n[quick race info]\n\n"
    "quick race laps = 10\n"
    "quick race opponents = 5\n"
    "\n[message box]\n\n"
    "ok text = \"Ok\"\n"
    "cancel text = \"Cancel\"\n"
    "yes text = \"Yes\"\n"
    "no text = \"No\"\n"
    "message text = \"\"\n"
    "message text 0 = \"\"\n"
    "message text 1 = \"\"\n"
    "message text 2 = \"\"\n"
    "message text 3 = \"\"\n"
    "\n[input setup]\n\n"
    "turn left = \"\"\n"
    "turn right = \"\"\n"
    "accelerate = \"\"\n"
    "brake = \"\"\n"
    "gear up = \"\"\n"
    "gear down = \"\"\n"
    "camera view = \"\"\n"
    "steering lock = \"\"\n"
    "look left = \"\"\n"
    "look right = \"\"\n"
    "remove tearoff = \"\"\n"
    "axis 1 min = 0.0\n"
    "axis 1 max = 0.0\n"
    "axis 1 centre = 0.0\n"
    "axis 2 min = 0.0\n"
    "axis 2 max = 0.0\n"
    "axis 2 centre = 0.0\n"
    "axis 3 min = 0.0\n"
    "axis 3 max = 0.0\n"
    "axis 3 centre = 0.0\n"
    "axis 4 min = 0.0\n"
    "axis 4 max = 0.0\n"
    "axis 4 centre = 0.0\n"
    "axis 5 min = 0.0\n"
    "axis 5 max = 0.0\n"
    "axis 5 centre = 0.0\n"
    "axis 6 min = 0.0\n"
    "axis 6 max = 0.0\n"
    "axis 6 centre = 0.0\n"
    "\n[sound options]\n\n"
    "speaker volume = 100.0\n"
    "sound fx volume = 100.0\n"
    "music volume = 100.0\n"
    "\n[credits]\n\n"
    "title = \"\"\n"
    "\n[player data]\n\n"
    "player name = \"Player\"\n"
    "player number = \"0\"\n"
    "\n[network game]\n\n"
    "server address = \"127.0.0.1\"\n"
    "session name = \"Demo server\"\n"
    "session comment = \"\"\n"
    "chat line = \"\"\n"
    "server slot = 0\n"
    "kick slot = 0\n"
    "\n[net game info]\n\n"
    "track wetness = 50\n"
    "track wetness string = \"\"\n"
    "event number string = \"\"\n"
    // The tuning pages' chassis view: the model of the car's class (the
    // wheels page names it) with its parts' textures.
    "\n[tuning chassis]\n\n"
    "mesh file = \"shell\\\\meshes\\\\ps_chassis.qs2\"\n"
    "skin file = \"shell\\\\textures\\\\chassis.tex\"\n"
    // The chassis page's side pictures, until the page names the car's own.
    "\n[tuning car]\n\n"
    "chassis left = \"shell\\\\textures\\\\stock_a.tex\"\n"
    "chassis right = \"shell\\\\textures\\\\stock_b.tex\"\n"
    "\n[net results]\n\n"
    "pos 0 = \"\"\n"
    "driver 0 = \"\"\n"
    "best lap 0 = \"\"\n"
    "race time 0 = \"\"\n"
    "laps 0 = \"\"\n"
    "points 0 = \"\"\n"
    "pos 1 = \"\"\n"
    "driver 1 = \"\"\n"
    "best lap 1 = \"\"\n"
    "race time 1 = \"\"\n"
    "laps 1 = \"\"\n"
    "points 1 = \"\"\n"
    "pos 2 = \"\"\n"
    "driver 2 = \"\"\n"
    "best lap 2 = \"\"\n"
    "race time 2 = \"\"\n"
    "laps 2 = \"\"\n"
    "points 2 = \"\"\n"
    "pos 3 = \"\"\n"
    "driver 3 = \"\"\n"
    "best lap 3 = \"\"\n"
    "race time 3 = \"\"\n"
    "laps 3 = \"\"\n"
    "points 3 = \"\"\n"
    "pos 4 = \"\"\n"
    "driver 4 = \"\"\n"
    "best lap 4 = \"\"\n"
    "race time 4 = \"\"\n"
    "laps 4 = \"\"\n"
    "points 4 = \"\"\n"
    "pos 5 = \"\"\n"
    "driver 5 = \"\"\n"
    "best lap 5 = \"\"\n"
    "race time 5 = \"\"\n"
    "laps 5 = \"\"\n"
    "points 5 = \"\"\n"
    "pos 6 = \"\"\n"
    "driver 6 = \"\"\n"
    "best lap 6 = \"\"\n"
    "race time 6 = \"\"\n"
    "laps 6 = \"\"\n"
    "points 6 = \"\"\n"
    "pos 7 = \"\"\n"
    "driver 7 = \"\"\n"
    "best lap 7 = \"\"\n"
    "race time 7 = \"\"\n"
    "laps 7 = \"\"\n"
    "points 7 = \"\"\n"
    "\n[group sections]\n\n"
    "sound options = {\"sound options\"}\n"
    "tuning chassis = {\"tuning chassis\"}\n"
    "tuning car = {\"tuning car\"}\n"
    "input setup = {\"input setup\"}\n"
    "net game info = {\"net game info\"}\n"
    "caryard cars = {}\n"
    "replays = {\"replays\"}\n"
    "\n[group index]\n\n"
    "sound options = 0\n"
    "tuning chassis = 0\n"
    "tuning car = 0\n"
    "input setup = 0\n"
    "replays = 0\n"
    "net game info = 0\n";

// Whether `n` characters of the menu font fit a label's rectangle at each
// demo screen size, laid out as the shell lays labels out: the pixel
// rectangle's height sets the scale of the font's 20 x 24 cells.
bool label_fits(size_t n, float l, float t, float r, float b) {
  constexpr int kSizes[2][2] = {{640, 480}, {1024, 768}};
  for (const auto& size : kSizes) {
    const auto edge = [](int screen, float f) { return int(float(screen) * f + 0.50001f); };
    const int width = edge(size[0], r) - edge(size[0], l);
    const int height = edge(size[1], b) - edge(size[1], t);
    const float scale = float(height) / float(kCellH);
    if (int(float(n) * float(kCellW) * scale) > width) return false;
  }
  return true;
}

// A label line with its height lowered about its middle until the longest
// of its texts among the languages fits its width (one menu file serves
// every language); other lines unchanged.
std::string fit_label(const std::string& line) {
  const size_t at = line.find(" rect "), text = line.find(" text=");
  if (at == std::string::npos || text == std::string::npos || text < at) return line;
  float l = 0, t = 0, r = 0, b = 0;
  int used = 0;
  if (std::sscanf(line.c_str() + at + 6, "%f %f %f %f%n", &l, &t, &r, &b, &used) != 4) return line;
  const size_t n = demo_text_longest(std::atoi(line.c_str() + text + 6));
  if (n == 0 || label_fits(n, l, t, r, b)) return line;
  const float middle = (t + b) / 2;
  float height = b - t;
  char rect[96];
  for (;;) {
    height *= 0.98f;
    std::snprintf(rect, sizeof rect, "%.5f %.5f %.5f %.5f", double(l), double(middle - height / 2),
                  double(r), double(middle + height / 2));
    float l2 = 0, t2 = 0, r2 = 0, b2 = 0;
    if (std::sscanf(rect, "%f %f %f %f", &l2, &t2, &r2, &b2) == 4 && label_fits(n, l2, t2, r2, b2))
      break;
    if (height < 0.001f) ETRACE_FATAL("The demo label %s cannot fit its text", line.c_str());
  }
  return line.substr(0, at + 6) + rect + line.substr(at + 6 + size_t(used));
}

std::string fit_labels(const std::string& source) {
  std::string out;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    const std::string line = source.substr(at, end - at);
    out += (line.rfind("  control label ", 0) == 0 ? fit_label(line) : line) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

uint32_t demo_mix(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int shift) {
    const float x = float((a >> shift) & 0xFF) * (1 - t) + float((b >> shift) & 0xFF) * t;
    return uint32_t(std::clamp(x + 0.5f, 0.0f, 255.0f)) << shift;
  };
  return ch(24) | ch(16) | ch(8) | ch(0);
}

void demo_paint_text(std::vector<uint32_t>& argb, int width, int height, int x, int y, int scale,
                     const char* text, uint32_t colour) {
  const int n = int(std::string(text).size());
  const int advance = 6 * scale;
  int left = x - (n * advance - scale) / 2;
  const int top = y - 7 * scale / 2;
  for (const char* p = text; *p; ++p, left += advance) {
    const Glyph5x7* g = glyph_of(*p);
    if (!g) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        if (g->rows[row][col] != 'X') continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const int px = left + col * scale + dx, py = top + row * scale + dy;
            if (px >= 0 && px < width && py >= 0 && py < height)
              argb[size_t(py) * size_t(width) + size_t(px)] = colour;
          }
      }
  }
}

void demo_write_menus(DemoContext& ctx) {
  std::vector<uint8_t> menu;
  std::string error;
  if (!menu_source_compile(fit_labels(menu_source()), &menu, &error))
    ETRACE_FATAL("The demo menus: %s", error.c_str());
  // One menu file and marker per language; the labels' texts differ by
  // the language tables.
  for (const char* language : {"english", "french", "german", "italian", "spanish"}) {
    const std::string name = std::string("data\\shell\\menu_") + language + ".ex";
    demo_add_data(ctx, name.c_str(), menu.data(), menu.size());
    const std::string marker = std::string("data\\shell\\") + language + ".rc";
    demo_add_data(ctx, marker.c_str(), std::string(language) + "\r\n");
  }
  demo_add_store(ctx, "data\\SHELL\\SHELL.STR",
                 std::string(kShellStore) + demo_career_shell_store(kShellStore) +
                     demo_saved_game_shell_store());

  std::vector<uint8_t> font;
  if (!font_writer_build(menu_font(), &font, &error))
    ETRACE_FATAL("The demo menu font: %s", error.c_str());
  demo_add_data(ctx, "data\\shell\\fonts\\menu.gff", font.data(), font.size());
  add_texture(ctx, "data\\shell\\textures\\menufont.tex", 2, font_picture());
  add_texture(ctx, "data\\shell\\textures\\backdrop.tex", 0, backdrop());
  add_texture(ctx, "data\\shell\\textures\\plate.tex", 0, plate());
  add_texture(ctx, "data\\shell\\textures\\arrowplate.tex", 0, arrow_plate());
  add_texture(ctx, "data\\shell\\textures\\panel.tex", 0, panel());
  add_texture(ctx, "data\\shell\\textures\\boxplate.tex", 0, box_plate());
  add_texture(ctx, "data\\shell\\textures\\cursors.tex", 2, cursors());
  demo_write_lobby_pictures(ctx);
  demo_write_option_data(ctx);
  demo_write_tuning_view(ctx);
  std::vector<uint8_t> credits;
  if (!font_writer_build(credits_font(), &credits, &error))
    ETRACE_FATAL("The demo credits font: %s", error.c_str());
  demo_add_data(ctx, "data\\shell\\fonts\\serp14.gff", credits.data(), credits.size());
}
