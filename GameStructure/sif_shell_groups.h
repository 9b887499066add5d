// The shell store's groups the career and quick-race pages read, prepared
// once per run when the menu shell starts: the garage, yard, network and
// tuning car lists, the shop cars' sections, a section per track with its
// name, length, banking, practice cost and preview files, the track lists
// ("practice track": this game's tracks; "quick race track" and "net game
// track": all), the quick-race choices and the handling level. Main thread.
#pragma once

struct Store;

void sif_prepare_shell_groups(Store* shell_store);
// Each track's name, length and banking texts again, in the current
// language (after the menus changed language).
void sif_update_track_texts();
// The shell store goes with the program's shutdown and its groups with it:
// the next run's shell start prepares them again (a clean-up of sif_init).
void sif_shell_groups_release();
// For tests: the next call prepares again.
void sif_shell_groups_test_reset();
