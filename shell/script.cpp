// The button script interpreter.
#include <strings.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FilePacker/pack_int.h"
#include "core/etrace.h"
#include "shell/race_launch.h"
#include "shell/shell_internal.h"
#include "store/store.h"

namespace {

ShellState& g = shell_state();

const char* pool(uint32_t index) { return g.menu.strings.at(index).c_str(); }

void check_page(uint32_t page) {
  if (page >= g.pages.size()) ETRACE_FATAL("attempt to change to non existant page %d", int(page));
}

// Whether the current section holds the key as an integer.
bool is_int_key(Store* s, const char* key) {
  store_get_int(s, key, 0);
  return store_get_error(s) == STORE_OK;
}

void add_or_subtract(const char* key, int32_t amount, int32_t bound, bool add) {
  Store* s = g.store;
  int32_t value;
  const bool integer = is_int_key(s, key);
  if (integer) {
    value = store_get_int(s, key, 0);
  } else {
    const char* text = store_get_string(s, key, nullptr);
    if (!text) {
      if (add) ETRACE_FATAL("cant find Key %s to add value to", key);
      ETRACE_FATAL("cant find Key %s to subtact value from", key);
    }
    value = int32_t(std::atoi(text));
  }
  if (add) {
    value = int32_t(uint32_t(value) + uint32_t(amount));
    if (value >= bound) value = bound;
  } else {
    value = int32_t(uint32_t(value) - uint32_t(amount));
    if (value <= bound) value = bound;
  }
  if (integer) {
    store_set_int(s, key, value);
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    store_set_string(s, key, text);
  }
}

const char* sequence_page(const char* section, int n) {
  char key[32];
  std::snprintf(key, sizeof key, "page %d", n);
  const char* name = store_get_string(g.store, key, nullptr);
  if (!name) ETRACE_FATAL("page %d retrieved from section %s does not exist", n, section);
  return name;
}

void next_page(const char* section, uint32_t default_page) {
  Store* s = g.store;
  store_push_section(s, section);
  const int n = store_get_int(s, "next page", 1);
  const int last = store_get_int(s, "last page", 1);
  if (n > last) {
    check_page(default_page);
    qsshell_push_page(int(default_page));
  } else {
    std::string name = sequence_page(section, n);
    store_set_int(s, "next page", n + 1);
    qsshell_push_page(qsshell_find_page(name.c_str()));
  }
  store_pop_section(s);
}

void goto_page(const char* section, const char* page, uint32_t default_page) {
  Store* s = g.store;
  store_push_section(s, section);
  const int first = store_get_int(s, "next page", 1);
  const int last = store_get_int(s, "last page", 1);
  bool found = false;
  for (int n = first; n <= last && !found; ++n) {
    if (std::strcmp(sequence_page(section, n), page) == 0) {
      store_set_int(s, "next page", n + 1);
      qsshell_push_page(qsshell_find_page(page));
      found = true;
    }
  }
  if (!found) {
    check_page(default_page);
    qsshell_push_page(int(default_page));
  }
  store_pop_section(s);
}

void cycle_group_key(const char* group, const char* list, const char* key, int step) {
  Store* s = g.store;
  std::string section = group_current_section(s, group);
  store_push_section(s, section.c_str());
  int count = 0;
  const char* const* items = store_get_string_array(s, list, &count, nullptr);
  if (!items) ETRACE_FATAL("can't find key array %s in group %s", list, group);
  int position = -1;
  if (const char* current = store_get_string(s, key, nullptr))
    for (int i = 0; i < count; ++i)
      if (std::strcmp(items[i], current) == 0) {
        position = i;
        break;
      }
  position += step;
  if (position >= count) position = 0;
  if (position < 0) position = count - 1;
  if (count > 0) {
    std::string chosen = items[position];  // the store replaces the key below
    store_set_string(s, key, chosen.c_str());
  }
  store_pop_section(s);
}

void group_step(const char* group, bool forward) {
  Store* s = g.store;
  store_push_section(s, "group sections");
  int count = 0;
  const char* const* sections = store_get_string_array(s, group, &count, nullptr);
  store_pop_section(s);
  if (!sections) ETRACE_FATAL("sections not found for group is %s", group);
  store_push_section(s, "group index");
  const int position = store_get_int(s, group, 0);
  if (store_get_error(s) != STORE_OK) {
    store_pop_section(s);
    if (forward) ETRACE_FATAL("index for group %s not found", group);
    ETRACE_FATAL("index not found for group %s not found", group);
  }
  int next = forward ? position + 1 : position - 1;
  if (forward && next >= count) next = 0;
  if (!forward && next < 0) next = count - 1;
  store_set_int(s, group, next);
  store_pop_section(s);
}

}  // namespace

void qsshell_run_script(const uint32_t* script) {
  // The words were checked at load: operands index their tables. Commands
  // and page moves run in the middle, so nothing here holds a page's lists.
  size_t i = 0;
  const int generation = g.menu_generation;
  for (;;) {
    if (g.menu_generation != generation) return;
    const uint32_t op = script[i++];
    if (op == kScriptEnd) return;
    if (op >= kOpcodeCount) continue;  // skipped as one word
    const uint32_t* a = &script[i];
    i += size_t(kOpcodes[op].operand_count);
    switch (op) {
      case kOpReplacePage:
        check_page(a[0]);
        qsshell_replace_page(qsshell_current_page(), int(a[0]));
        break;
      case kOpSetSection: store_set_section(g.store, pool(a[0])); break;
      case kOpSetInt:
        g.store_changed = true;
        store_set_int(g.store, pool(a[0]), int32_t(a[1]));
        break;
      case kOpEnableButton: qsshell_mark_button_enabled(int(a[0]), a[1] != 0); break;
      case kOpPopPage: qsshell_pop_page(); break;
      case kOpNextPage: next_page(pool(a[0]), a[1]); break;
      case kOpAdd:
      case kOpSubtract:
        g.store_changed = true;
        add_or_subtract(pool(a[0]), int32_t(a[1]), int32_t(a[2]), op == kOpAdd);
        break;
      case kOpSetText:
        g.store_changed = true;
        store_set_string(g.store, pool(a[0]), pool(a[1]));
        break;
      case kOpRace: qsshell_request_race(pool(a[0]), pool(a[1])); break;
      case kOpGroupSection: {
        g.store_changed = true;
        std::string section = group_current_section(g.store, pool(a[0]));
        store_set_section(g.store, section.c_str());
        break;
      }
      case kOpCycleForward:
      case kOpCycleBack:
        g.store_changed = true;
        cycle_group_key(pool(a[0]), pool(a[1]), pool(a[2]), op == kOpCycleForward ? 1 : -1);
        break;
      case kOpGroupNext:
      case kOpGroupPrev:
        g.store_changed = true;
        group_step(pool(a[0]), op == kOpGroupNext);
        break;
      case kOpPushPage:
        check_page(a[0]);
        qsshell_push_page(int(a[0]));
        break;
      case kOpCommand:
        g.store_changed = true;
        if (a[0] < uint32_t(kShellCommandCount)) kShellCommands[a[0]].function();
        break;
      case kOpGotoPage: goto_page(pool(a[0]), pool(a[1]), a[2]); break;
      case kOpFrameFunction: qsshell_set_page_frame_function(named_command(pool(a[0]))); break;
      case kOpMovie: {
        std::string path =
            std::string(g.hooks.data_dir ? g.hooks.data_dir : "") + "movies\\" + pool(a[0]);
        if (fpi_file_exists(path.c_str()) && g.hooks.play_movie) g.hooks.play_movie(path.c_str());
        break;
      }
      case kOpCamera:
        if (g.hooks.mesh_view_camera)
          g.hooks.mesh_view_camera(int(a[0]), std::bit_cast<float>(a[1]),
                                   std::bit_cast<float>(a[2]), std::bit_cast<float>(a[3]));
        break;
      case kOpHighlightPart:
        if (g.hooks.highlight_part) g.hooks.highlight_part(int32_t(a[0]));
        break;
      case kOpRepair:
        g.store_changed = true;
        if (g.hooks.purchase_repair) g.hooks.purchase_repair(pool(a[0]), pool(a[1]));
        break;
      case kOpBackTo:
        g.store_changed = true;
        qsshell_back_to_page(pool(a[0]));
        break;
      case kOpRepush: qsshell_repush_page(); break;
    }
  }
}
