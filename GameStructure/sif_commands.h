// The career and front-end commands the menus call by name: installs every
// built command of this folder into the shell's named-function table. Once
// at start-up, before the menus run; main thread.
#pragma once

void sif_install_commands();
