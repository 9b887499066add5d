// The gamma table: 256 output levels for the input levels 0..255 of a
// colour component, table[i] = trunc((i / 255)^(1 / g) x 255). The race
// scene's gamma setting builds it; colour code applies it. Main thread only.
#pragma once

void QS2_GammaBuild(float gamma);
// Replaces each component by its table entry; a value outside 0..255 (no
// entry) is left as it is.
void QS2_GammaApply(int* red, int* green, int* blue);
