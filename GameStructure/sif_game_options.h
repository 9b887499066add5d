// The texts of the game options that the career and front-end pages show,
// written into the shell store's section "game options". Main thread only.
#pragma once

// The handling difficulty's texts for `level` (0..3; others are brought
// into that range): "handling difficulty" (first line), "handling
// difficulty 2" (second line) and "handling difficulty full" (both, with a
// space between).
void sif_set_handling_difficulty_text(int level);
