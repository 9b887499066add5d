/*
 * Routes each message box through two atomically held hooks: a set capture takes it outright,
 * otherwise the backend tries, and standard error gets the text when no backend is set or it
 * returns false.
 */
#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>

namespace plat {
namespace {
std::atomic<MsgBoxBackend> g_backend{nullptr};
std::atomic<MsgBoxBackend> g_capture{nullptr};
}  // namespace

void msgbox_set_backend(MsgBoxBackend backend) { g_backend = backend; }
void msgbox_set_capture(MsgBoxBackend capture) { g_capture = capture; }

void msgbox_show(const char* title, const char* text, MsgBoxIcon icon) {
  if (MsgBoxBackend capture = g_capture.load()) {
    capture(title, text, icon);
    return;
  }
  if (MsgBoxBackend backend = g_backend.load()) {
    if (backend(title, text, icon)) return;
  }
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
}

}  // namespace plat
