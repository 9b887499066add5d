/*
 * Asks the player for a display adapter and hands the answer to the functions held in
 * `g_adapters`. The dialog takes the names and the stored index from that record, then calls
 * either its `set_index` or its `release`, so a renderer's set has to be installed before the
 * dialog runs.
 */
#include "rva2/video_card.h"
#include "core/hook_record.h"

#include "platform/choice_box.h"
#include "platform/window.h"
#include "rva2/program_loop.h"

namespace {

std::vector<std::string> host_display_names(int* stored_index) {
  *stored_index = 0;
  return plat::display_names();
}
void no_set_index(int) {}
void no_release() {}

const VideoCardAdapters kHostDisplays{host_display_names, no_set_index, no_release};
VideoCardAdapters g_adapters = kHostDisplays;

constexpr const char* kCaption = "Rovanta 2";
constexpr const char* kPrompt = "Please select your video card:";
constexpr const char* kExit = "Exit";

}  // namespace

void video_card_set_adapters(const VideoCardAdapters* adapters) {
  hook_record_install("VideoCardAdapters", &g_adapters, adapters, kHostDisplays);
}

int video_card_dialog() {
  int stored = 0;
  std::vector<std::string> choices = g_adapters.names(&stored);
  const int adapter_count = int(choices.size());
  if (adapter_count == 1) {
    g_adapters.set_index(0);
    return 1;
  }
  // The stored adapter is the default; entry 0 when that is not an adapter.
  const int default_choice = stored >= 0 && stored < adapter_count ? stored : 0;
  // Exit goes last, so its index equals the adapter count: with two adapters the choices are 0 and
  // 1, and Exit is 2. With no adapter Exit is the only entry, and choosing it at index 0 still
  // counts as leaving.
  choices.push_back(kExit);
  const int exit_choice = adapter_count;
  const int chosen = plat::choice_box_show(kCaption, kPrompt, choices, default_choice, exit_choice);

  int result = 0;
  if (chosen >= 0 && chosen < adapter_count) {
    g_adapters.set_index(chosen);
    result = 1;
  } else {
    g_adapters.release();
  }
  if (game_window) plat::window_show(game_window);
  return result;
}
