// The R250 random generator with a Gaussian deviate on top, used by the
// career and garage code for values spread around a mean (lap times, wind).
//
// R250 is a shift-register generator over 250 words of 31 bits: each draw is
// word j XOR word j+103 (mod 250), stored back into word j. It is seeded from
// the minimal-standard sequence x' = 16807 x mod (2^31 - 1), which accepts
// seeds 1 .. 2^31 - 2; other seeds are mapped into that range. The Gaussian
// deviate uses the polar method, which makes two deviates at a time; the
// second is kept and returned by the next call.
//
// This is not the shared 15-bit generator (core/game_rand.h), which every
// other random draw of the game uses. Main thread only; no lock.
#pragma once
#include <cstdint>

// Seeds the state (the game structure passes the system tick count) and
// drops a kept partner deviate, so a seed alone decides the sequence.
void random_seed(uint32_t seed);
// A normally distributed value with this mean and standard deviation.
float random_gaussian(float mean, float deviation);
