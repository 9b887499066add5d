#include "platform/choice_box.h"

#include <SDL.h>

#include <atomic>

#include "platform/window.h"

namespace plat {
namespace {
std::atomic<ChoiceBoxCapture> g_capture{nullptr};
}  // namespace

void choice_box_set_capture(ChoiceBoxCapture capture) { g_capture = capture; }

int choice_box_show(const char* title, const char* text, const std::vector<std::string>& choices,
                    int default_choice, int escape_choice) {
  const int count = int(choices.size());
  if (default_choice >= count) default_choice = -1;
  if (escape_choice >= count) escape_choice = -1;
  if (ChoiceBoxCapture capture = g_capture.load()) {
    int answer = capture(title, text, choices, default_choice);
    return answer >= 0 && answer < count ? answer : -1;
  }
  if (!video_has_display() || count == 0) return default_choice;

  std::vector<SDL_MessageBoxButtonData> buttons(choices.size());
  for (int i = 0; i < count; ++i) {
    buttons[size_t(i)].flags = 0;
    if (i == default_choice) buttons[size_t(i)].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i == escape_choice) buttons[size_t(i)].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[size_t(i)].buttonid = i;
    buttons[size_t(i)].text = choices[size_t(i)].c_str();
  }
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = nullptr;
  box.title = title;
  box.message = text;
  box.numbuttons = count;
  box.buttons = buttons.data();
  int pressed = -1;
  // A box that cannot be shown counts as one nobody could answer.
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return default_choice;
  return pressed >= 0 && pressed < count ? pressed : -1;
}

std::vector<std::string> display_names() {
  std::vector<std::string> names;
  const int count = video_has_display() ? SDL_GetNumVideoDisplays() : 0;
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetDisplayName(i);
    names.push_back(name && *name ? name : "Display " + std::to_string(i + 1));
  }
  if (names.empty()) names.push_back("Display 1");
  return names;
}

}  // namespace plat
