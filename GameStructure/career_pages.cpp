/*
 * Gives page commands guarded access to the menu shell. `CareerSection` keeps a store section
 * pushed for its lifetime, and the button, visibility and colour helpers first ask whether the
 * page has the item.
 */
#include "GameStructure/career_pages.h"

#include <algorithm>

#include "career/career_hooks.h"
#include "career/results_text.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {
constexpr unsigned kInitialColour = 32;
constexpr int kTextOk = 441;
}  // namespace

// With no shell store nothing is pushed, and the writers and the destructor then do nothing, so
// callers need not test `ok()` first.
CareerSection::CareerSection(const char* section) : store_(qsshell_store()) {
  if (store_) store_push_section(store_, section);
}

// The pop balances the constructor's push, and the shell is told of a change even if nothing was
// written.
CareerSection::~CareerSection() {
  if (!store_) return;
  store_pop_section(store_);
  qsshell_set_store_changed();
}

void CareerSection::text(const std::string& key, const std::string& value) {
  if (store_) store_set_string(store_, key.c_str(), value.c_str());
}

void CareerSection::number(const std::string& key, int value) {
  if (store_) store_set_int(store_, key.c_str(), value);
}

void career_button_enabled(const char* page, const char* button, bool enabled) {
  if (qsshell_page_has_button(page, button))
    qsshell_set_button_enabled(page, button, enabled ? 1 : 0);
}

void career_control_visible(const char* page, const char* control, bool visible) {
  if (qsshell_page_has_control(page, control))
    qsshell_set_control_visible(page, control, visible ? 1 : 0);
}

void career_row_colour(const char* page, const std::string& control, bool player) {
  if (qsshell_page_has_control(page, control.c_str()))
    career_neighbours().set_control_colour_flags(page, control.c_str(), player ? 2 : 1,
                                                 kInitialColour);
}

void career_push_page(const char* page) { qsshell_push_page(qsshell_find_page(page)); }

void career_message(int text) {
  qsshell_message_box(career_text(text), career_text(kTextOk), nullptr);
}

// Only the sign of `step` counts; the offset moves by one row. With 10 entries and 8 rows, offset
// 1 goes to 2 and stops there, because 2 + 8 is not below 10.
int career_scroll(int offset, int step, int count) {
  if (step < 0 && offset > 0) return offset - 1;
  if (step > 0 && offset + kCareerRows < count) return offset + 1;
  return offset;
}

// Zero and negative times also give the `none` text, not just `kNoTime`.
std::string career_time_or(int t, const char* none) {
  return t == kNoTime || t <= 0 ? std::string(none) : std::string(results_format_time(t));
}

void career_group_index(const char* group, int index) {
  CareerSection s("group index");
  s.number(group, index);
}
