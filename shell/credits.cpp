/*
 * Shows a scrolling list of titles and names, read from a store file. The start commands set the
 * page title, pick a file and pass it to credits_start, which compiles and measures the text once
 * and keeps it in the shared Roll g. After that credits_draw only works out positions and alpha
 * from g.y, draws the lines inside the band and then moves g.y up by the frame time. When g.y has
 * passed g.end the roll begins again at the foot, until the stop command empties it.
 */
#include "shell/credits.h"

#include <string>
#include <vector>

#include "catalogue/language.h"
#include "catalogue/version.h"
#include "core/etrace.h"
#include "presentation/font.h"
#include "shell/language_texts.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"
#include "store/store.h"
#include "store/thread_context.h"

namespace {

constexpr int kMaxEntries = 50, kMaxLines = 20;
constexpr int kStartTitle = 135, kSponsorTitle = 650;
// Positions in pixels of a 480-line screen: lines enter at the foot of the
// band (355), leave at its top (60) and fade over 75 pixels at each end.
constexpr float kStartY = 355.0f;
// kFadeInBelow is compared with j, the others with k = j + 16. So 119 + 16 = 135 = 60 + 75 and 280
// = 355 - 75, which makes the alpha reach full at both inner edges.
constexpr int kBandTop = 60, kBandFoot = 355, kFade = 75, kFadeInBelow = 119, kFullUpTo = 280;
constexpr int kLineHeight = 16, kEntryGap = 48;
constexpr float kScrollPerMs = 0.05f;  // 50 pixels a second upwards
constexpr float kScreenLines = 480.0f;
constexpr FractionRect kLineRect{0.0f, 0.0f, 0.657f, 0.033333335f};
// The title in red, the names in black (the initial colours of sets 2 and 1).
constexpr int kTitleSet = 2, kNameSet = 1;

struct Line {
  CompiledText text;
  PixelRect rect;
};
struct Entry {
  std::vector<Line> lines;  // the title first
};

struct Roll {
  bool running = false;
  float y = kStartY, end = 0;
  int font = -1;
  std::vector<Entry> entries;
};
Roll g;

const char* data_dir() {
  const char* d = qsshell_neighbours().data_dir;
  return d ? d : "";
}

void set_title(int text) {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "credits");
  store_set_string(s, "title", qsshell_text(text));
  store_pop_section(s);
  qsshell_set_store_changed();
}

// g.font must be loaded before this runs, since it both compiles and measures the text. A null
// text becomes an empty line that still takes its height in the roll.
Line compile(const char* text) {
  Line line;
  qsshell_text_compile(g.font, text ? text : "", &line.text);
  qsshell_layout_text(g.font, int(line.text.size()), line.text.data(), 1, kLineRect, &line.rect);
  return line;
}

// The table packs a colour as 0xRRGGBB, so 0x102030 gives 16, 32, 48; the alpha comes from the
// caller's fade.
void colour(int set, uint8_t alpha) {
  const uint32_t c = kColourSets[set][0];
  qsshell_set_text_colour(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), alpha);
}

}  // namespace

void RVA_Hack_startcredits() {
  set_title(kStartTitle);
  std::string file;
  if (version_is_european(version_info))
    file = format_temp("%smisc\\credits_%s.str", data_dir(), language_get_name());
  else if (version_info.region == 1)
    file = format_temp("%smisc\\credits_au.str", data_dir());
  else
    file = format_temp("%smisc\\credits.str", data_dir());
  credits_start(file.c_str());
}

void RVA_Hack_startsponsorcredits() {
  set_title(kSponsorTitle);
  const std::string file = format_temp("%smisc\\sponsor_credits.str", data_dir());
  credits_start(file.c_str());
}

void RVA_Hack_stopcredits() {
  g.entries.clear();
  g.running = false;
}

// The old roll is dropped first. Each failure path frees the store and clears `running` before
// ETRACE_FATAL, which must not return, as the lines after it go on using the store.
void credits_start(const char* file) {
  g.entries.clear();
  g.running = true;
  g.y = kStartY;
  g.font = qsshell_font_load("serp14.gff");
  Store* store = store_create();
  store_set_filename(store, file);
  if (store_load(store) != 0) {
    // Copied into a string before store_free, so the message does not depend on the freed store.
    const std::string why = store_error_text(store_get_error(store));
    store_free(store);
    g.running = false;
    ETRACE_FATAL("Error reading from credits store file: %s", why.c_str());
  }
  store_push_section(store, "");
  // Counting stops at the first gap: titles 0, 1 and 3 give two entries.
  int entries = 0;
  while (entries < kMaxEntries &&
         store_get_string(store, format_temp("title %d", entries), nullptr) != nullptr)
    ++entries;
  if (entries == 0) {
    store_free(store);
    g.running = false;
    ETRACE_FATAL("No credits to show!?");
  }
  int total_lines = 0;
  for (int i = 0; i < entries; ++i) {
    const std::string title = store_get_string(store, format_temp("title %d", i), "");
    int names = 0;
    const char* const* list =
        store_get_string_array(store, format_temp("names %d", i), &names, nullptr);
    // Without a list the entry is its title alone.
    if (!list) names = 0;
    // The title counts as a line: 19 names fit, 20 are fatal.
    if (names + 1 > kMaxLines) {
      store_free(store);
      g.entries.clear();
      g.running = false;
      ETRACE_FATAL("Too many names for credits entry %d.", i);
    }
    Entry e;
    e.lines.push_back(compile(title.c_str()));
    for (int n = 0; n < names; ++n) e.lines.push_back(compile(list[n]));
    total_lines += int(e.lines.size());
    g.entries.push_back(std::move(e));
  }
  store_free(store);
  // The y at which the last line's k is 64, just inside the band's top and almost faded out. Two
  // entries of three lines each give 64 - 48 - 96 = -80.
  g.end = float(64 - kEntryGap * (entries - 1) - kLineHeight * total_lines);
}

void credits_draw(uint32_t frame_time_ms) {
  if (!g.running) return;
  if (g.y < g.end) g.y = kStartY;
  shell_set_state(42);
  int width = 640, height = 480;
  shell_screen_size(&width, &height);
  const float scale = float(height) / kScreenLines;
  int j = int(g.y);
  for (const Entry& e : g.entries) {
    for (size_t l = 0; l < e.lines.size(); ++l) {
      // k is the top at which this line is drawn, and also the j of the next line.
      const int k = j + kLineHeight;
      // Later lines and entries lie lower still, so each remaining entry also stops at its first
      // line.
      if (k > kBandFoot) break;
      if (k >= kBandTop) {
        int alpha = 255;
        // Alpha grows with the distance from the nearer edge: k = 98 and k = 317 are both 38
        // pixels inside, giving 38 / 75 * 255 = 129.
        if (j < kFadeInBelow)
          alpha = int(float(k - kBandTop) / float(kFade) * 255.0f);
        else if (k > kFullUpTo)
          alpha = int(float(kBandFoot - k) / float(kFade) * 255.0f);
        if (alpha > 255) alpha = 255;
        if (alpha > 0) {
          const Line& line = e.lines[l];
          PixelRect r = line.rect;
          // Only the vertical edges are replaced; left and right stay as laid out at load. On a
          // 960-line screen k = 200 gives top 400 and bottom 432.
          r.top = int32_t(float(k) * scale);
          r.bottom = int32_t(float(j + 2 * kLineHeight) * scale);
          colour(l == 0 ? kTitleSet : kNameSet, uint8_t(alpha));
          qsshell_draw_text_clipped(g.font, int(line.text.size()), line.text.data(), r, 5.0f, -1);
        }
      }
      j = k;
    }
    j += kEntryGap;
  }
  shell_set_state(43);
  g.y -= float(frame_time_ms) * kScrollPerMs;
}

int credits_running() { return g.running ? 1 : 0; }
int credits_entry_count() { return int(g.entries.size()); }
int credits_line_count(int entry) {
  return entry >= 0 && entry < int(g.entries.size()) ? int(g.entries[size_t(entry)].lines.size())
                                                     : 0;
}
float credits_position() { return g.y; }
void credits_test_reset() { g = Roll(); }
