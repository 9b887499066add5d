// What the menu shell shows, read from its store the way its pages read it:
// the tests that run the program through its menus share these.
#pragma once
#include <string>
#include <vector>

#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"

// A text of the shell store, "" when the key is missing.
inline std::string shell_text(const char* section, const std::string& key) {
  Store* s = qsshell_store();
  store_push_section(s, section);
  const char* v = store_get_string(s, key.c_str(), "");
  std::string out = v ? v : "";
  store_pop_section(s);
  return out;
}

// The open box's message: its one line, or the long box's lines (a message
// too long for the short box is wrapped on them) joined by `join`.
inline std::string box_message(const std::string& join) {
  const std::string box = qsshell_page_name(qsshell_message_box_page());
  if (box.find("Long") == std::string::npos) return shell_text("message box", "message text");
  std::string text;
  for (int line = 0; line < 4; ++line) {
    const std::string part = shell_text("message box", "message text " + std::to_string(line));
    if (!part.empty()) text += (text.empty() ? "" : join) + part;
  }
  return text;
}

// The current page's button `name` is lit (has the focus).
inline bool button_lit(const char* name) {
  const int page = qsshell_current_page();
  if (!qsshell_page_has_button(qsshell_current_page_name(), name)) return false;
  const int b = qsshell_find_button(page, name);
  return b >= 0 && (qsshell_button(b).flags & kButtonHighlighted);
}

// One row of the quick race's results page, as its texts stand.
struct ResultRow {
  std::string pos, driver, best_lap, laps, race_time;
};

// The first `count` rows of the quick race's results page.
inline std::vector<ResultRow> read_result_rows(int count) {
  std::vector<ResultRow> rows;
  for (int r = 0; r < count; ++r) {
    const std::string n = " " + std::to_string(r);
    rows.push_back({shell_text("quick race results", "pos" + n),
                    shell_text("quick race results", "driver" + n),
                    shell_text("quick race results", "best lap" + n),
                    shell_text("quick race results", "laps" + n),
                    shell_text("quick race results", "race time" + n)});
  }
  return rows;
}
