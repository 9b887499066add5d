#include "replay/screenshot.h"

#include <sys/stat.h>
#include <cstdio>
#include <vector>

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "core/tga_writer.h"
#include "platform/sysdirs.h"

namespace {

// Beyond this many screenshots in one folder the next one is not taken.
constexpr int kMaxScreenshots = 100000;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string replay_viewer_screenshot_to(const std::string& folder) {
  const RenderDriver* driver = QS2_GetDriver();
  if (folder.empty() || !driver || !driver->GetScreenSize || !driver->LFBRead) return "";
  int width = 0, height = 0;
  driver->GetScreenSize(&width, &height);
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return "";
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
  driver->LFBRead(reinterpret_cast<char*>(pixels.data()));
  // The driver reads red, green, blue; the file holds blue, green, red.
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  const std::vector<uint8_t> file = tga_write(width, height, 24, pixels, true);
  if (file.empty()) return "";

  for (int n = 0; n < kMaxScreenshots; ++n) {
    const std::string path = folder + "snap" + std::to_string(n) + ".tga";
    if (exists(path)) continue;
    FILE* f = std::fopen(path.c_str(), "wbx");  // never over a file made meanwhile
    if (!f) return "";
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !written) {
      std::remove(path.c_str());
      return "";
    }
    return path;
  }
  return "";
}

void replay_viewer_screenshot() { (void)replay_viewer_screenshot_to(plat::documents_folder()); }
