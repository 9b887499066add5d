// The neighbours of the shell's own commands.
#include "shell/shell_commands.h"
#include "core/hook_record.h"

#include "shell/language_texts.h"
#include "shell/shell_internal.h"

namespace {
ShellCommandNeighbours g_neighbours{};
}  // namespace

void qsshell_set_command_neighbours(const ShellCommandNeighbours& neighbours) {
  // Null slots are skipped where they are called.
  hook_record_install("ShellCommandNeighbours", &g_neighbours, &neighbours,
                      ShellCommandNeighbours{});
}
const ShellCommandNeighbours& qsshell_command_neighbours() { return g_neighbours; }

void shell_commands_test_reset() {
  g_neighbours = ShellCommandNeighbours();
  message_box_test_reset();
  input_hook_test_reset();
  race_launch_test_reset();
  shell_store_prep_test_reset();
  language_texts_test_reset();
}
