// Message boxes.
//
// `msgbox_show` blocks until the player dismisses the box. Where it appears
// is chosen by the installed backend: the SDL window layer installs one that
// uses a real box when a display exists; without a backend (the server, the
// pack tool, headless runs) the text goes to standard error. Tests install a
// capture that records every box instead. Main thread only, except that the
// fatal-error road may call it from any thread.
#pragma once
#include <string>

namespace plat {

enum class MsgBoxIcon { Error, Warning, Info };

// A backend returns true when it showed the box.
using MsgBoxBackend = bool (*)(const char* title, const char* text, MsgBoxIcon icon);

void msgbox_set_backend(MsgBoxBackend backend);
// A capture sees every box first and suppresses it; nullptr removes it.
void msgbox_set_capture(MsgBoxBackend capture);
void msgbox_show(const char* title, const char* text, MsgBoxIcon icon);

}  // namespace plat
