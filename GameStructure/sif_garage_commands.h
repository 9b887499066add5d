// Installs the garage pages' commands (yard, sale, parts, repairs, tuning,
// set-ups) and the tuning page's compound toggle in the menu shell's
// named-function tables, under the names the menus call. Once at start-up,
// before the menus run.
#pragma once

void sif_garage_install_commands();
