// Small helpers the career's page commands share: shell-store texts in a
// section, buttons and controls of pages that may not have them (the
// pages are data: a page without a control is left alone), colour sets,
// list scrolling and the message box with one button. Main thread only.
#pragma once
#include <string>

struct Store;

constexpr int kCareerRows = 8;  // rows a career list shows

// Writes texts into one section of the shell store (pushed for the
// helper's life).
class CareerSection {
 public:
  explicit CareerSection(const char* section);
  ~CareerSection();
  CareerSection(const CareerSection&) = delete;
  CareerSection& operator=(const CareerSection&) = delete;
  void text(const std::string& key, const std::string& value);
  void number(const std::string& key, int value);
  bool ok() const { return store_ != nullptr; }

 private:
  Store* store_;
};

void career_button_enabled(const char* page, const char* button, bool enabled);
void career_control_visible(const char* page, const char* control, bool visible);
// Colour set 2 marks the player's row, 1 the others.
void career_row_colour(const char* page, const std::string& control, bool player);
void career_push_page(const char* page);
void career_message(int text);
// A scroll offset moved by `step` within [0, count - rows].
int career_scroll(int offset, int step, int count);
// "%d%s" of a place and its suffix, "DNF" for no time, "DNQ" helpers.
std::string career_time_or(int hundredths, const char* none);
// The group index / sections for shell groups.
void career_group_index(const char* group, int index);
