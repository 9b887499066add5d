// The set-up pages ("LoadSetup", "SaveSetup"): the list of the current
// set-ups folder (loadsave.h) shown eight rows at a time, opening folders
// and going up, making, renaming and deleting folders, deleting set-ups,
// and the confirm commands that save the current garage car's set-up under
// a typed name or load a listed one into it.
//
// Shell store section "saved setups": "save setup %d", "save date %d"
// (rows 1..8), "current folder", "button selected", "save setup slot",
// "load setup slot". Every name typed or renamed passes
// `loadsave_setup_name_ok` before it reaches a path, so the files stay
// inside the set-ups folder; a folder operation that fails (a folder gone,
// not empty, a name taken) shows a notice and changes nothing. Main thread
// only.
#pragma once

void sif_prepare_load_setup();
void sif_prepare_save_setup();
void sif_update_load_setup_page();
void sif_update_save_setup_page();
void sif_prev_load_setup_page();
void sif_next_load_setup_page();
void sif_prev_save_setup_page();
void sif_next_save_setup_page();
// Row 1..8 of the page: 1 for a set-up file (the caller loads it); a folder
// or ".." is entered (the caller relists) and gives 0. Fatal "Attempting to
// load an invalid setup or directory...?" for an invalid row.
int sif_open_setup_entry(int row);
// For the save page's confirm: 1 when the row is past the list, invalid or
// a set-up file (the caller saves); a folder row is renamed to the row's
// edited text and gives 0.
int sif_rename_setup_folder(int row);
void sif_new_setup_folder();
void sif_delete_setup();
void sif_delete_setup_confirmed();
void sif_open_setup_folder();

// The confirm commands of the two pages and their answers.
void SaveSetupConfirm();
void LoadSetupConfirm();
void save_setup_confirmed();
void load_setup_confirmed();
void setup_save_cancelled();

// The first row's list entry (the scroll offset).
int sif_setup_offset();
// For tests: offset 0.
void sif_setups_test_reset();
