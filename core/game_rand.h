// The one small random generator behind every plain random draw of the game
// and the server: computer drivers, damage set-up, race code, particles,
// sponsors, sound. Every module draws through `game_rand` and seeds through
// `game_srand`; nothing calls the host's rand/srand, whose sequence differs
// between hosts.
//
// state' = state x 214013 + 2531011 (mod 2^32); the draw is (state' >> 16) &
// 0x7FFF, so 0 .. 32767 (kGameRandMax). The state starts as if seeded with 1.
// The state is one atomic word: draws from several threads each advance it
// once and never tear it, though their interleaving decides who gets which
// value. Any thread.
#pragma once
#include <cstdint>

constexpr int kGameRandMax = 0x7FFF;

void game_srand(uint32_t seed);
int game_rand();
