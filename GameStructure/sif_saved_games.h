// The save and load pages' commands: the questions before a career is saved
// into or loaded from a slot, and the notices when that fails. The slots
// are the shell store's "saved games": "save game slot", "load game slot"
// (1-based, chosen on the page) and "save game %d" (slot n's typed name).
// Main thread only.
#pragma once

void LoadGameConfirm();
void SaveGameConfirm();
// The question boxes' answers.
void load_game_confirmed();
void save_game_confirmed();
void save_cancelled();
// The slot lists of both pages: "save game 1" .. "save game 6" := each
// slot's description, or "Empty" (which the save page's edit box clears
// when it takes the focus) for a slot without a file.
constexpr int kSaveSlots = 6;
constexpr const char* kEmptySlotText = "Empty";
void sif_prepare_save_game();
// After a load: the garage car display and the "player data" texts
// (money, date, player name and number).
void sif_refresh_after_load();
// Installs the commands above by name.
void sif_install_saved_game_commands();
