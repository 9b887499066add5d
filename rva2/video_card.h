// The video-card dialog: the player picks the display adapter when there is
// more than one.
//
// The adapters come from the renderer through `VideoCardAdapters`; until the
// renderer supplies them (`video_card_set_adapters`), the host's displays
// stand in, with stored index 0 and nothing to write or release. With one
// adapter the dialog selects it without showing anything. Otherwise the
// player is asked with one choice per adapter, in adapter order, plus
// "Exit"; the stored adapter is the default choice. Main thread only.
#pragma once
#include <string>
#include <vector>

struct VideoCardAdapters {
  // The adapter names in adapter order; *stored_index receives the stored
  // choice (the render options' "adapter index", default 0).
  std::vector<std::string> (*names)(int* stored_index);
  // Writes the chosen adapter into the render options.
  void (*set_index)(int index);
  // Releases the renderer when the player leaves with Exit.
  void (*release)();
};

// The functions are copied; nullptr goes back to the host's displays.
void video_card_set_adapters(const VideoCardAdapters* adapters);

// 1 when an adapter was chosen (always with one adapter), 0 when the player
// left with Exit or closed the dialog. Afterwards the game window is brought
// back to the front when it exists.
int video_card_dialog();
