/*
 * Builds four name tables by including one list four times, each time with another macro defined
 * to turn entries into strings. The lookup functions pass their table and its count to one shared
 * scan, and the asserts stop the build when list and counts differ.
 */
#include "shell/function_names.h"

#include <strings.h>

#include <iterator>

#define SHELL_COMMAND(name) #name,
// A reserved entry keeps its slot, so the indices after it do not shift.
#define SHELL_COMMAND_RESERVED() "",
const char* const kShellCommandNames[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellCommandNames) == kShellCommandCount);

#define SHELL_FEEDER(name) #name,
const char* const kShellFeederNames[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellFeederNames) == kShellFeederCount);

#define SHELL_TOGGLE_FEEDER(name) #name,
const char* const kShellToggleFeederNames[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellToggleFeederNames) == kShellToggleFeederCount);

#define SHELL_FOCUS_HANDLER(name) #name,
const char* const kShellFocusHandlerNames[] = {
#include "shell/named_function_list.h"
};
static_assert(std::size(kShellFocusHandlerNames) == kShellFocusHandlerCount);

namespace {

// Empty table names are skipped, so looking up "" gives -1 and not the reserved slot. `name` must
// not be null, as strcasecmp reads it.
int find(const char* const* names, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if (names[i][0] && strcasecmp(names[i], name) == 0) return i;
  return -1;
}

}  // namespace

int function_names_command_index(const char* name) {
  return find(kShellCommandNames, kShellCommandCount, name);
}
int function_names_feeder_index(const char* name) {
  return find(kShellFeederNames, kShellFeederCount, name);
}
int function_names_toggle_feeder_index(const char* name) {
  return find(kShellToggleFeederNames, kShellToggleFeederCount, name);
}
int function_names_focus_handler_index(const char* name) {
  return find(kShellFocusHandlerNames, kShellFocusHandlerCount, name);
}
