// Screenshots: F12 in the menus, in a race and in the replay viewer writes
// the picture on the screen to a new file "snap<n>.tga" in the player's
// documents folder (beside the logs), n the first number whose file does
// not exist yet, so no screenshot is ever overwritten. The file is an
// uncompressed 24-bit TGA with its origin at the top left (18-byte header,
// then blue, green, red bytes of each pixel, rows from the top).
//
// The picture comes from the engine's render driver (its screen size and
// front-buffer read). A screen that cannot be read or a file that cannot be
// written leaves nothing behind; the game goes on. Main thread only.
#pragma once
#include <string>

// Writes the screen to the next free file in `folder` (a host path that ends
// in "/"); the path written, "" when none.
std::string replay_viewer_screenshot_to(const std::string& folder);
// The same in the documents folder (the F12 key's command).
void replay_viewer_screenshot();
