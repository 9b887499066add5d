#include "shell/input_options.h"

#include "devices/event.h"
#include "shell/shell.h"
#include "store/store.h"

namespace {

// The shell store's key of each action, in action order.
constexpr const char* kActionKeys[ACTION_COUNT] = {
    "turn left",   "turn right",    "accelerate", "brake",      "gear up",       "gear down",
    "camera view", "steering lock", "look left",  "look right", "remove tearoff"};

}  // namespace

void export_input_keys() {
  Store* s = qsshell_store();
  if (!s) return;
  store_push_section(s, "input setup");
  for (int action = 0; action < ACTION_COUNT; ++action)
    store_set_string(s, kActionKeys[action], event_binding_text(action));
  store_pop_section(s);
  qsshell_set_store_changed();
}
