// The game store: "%srva2.str", loaded at start-up and saved at shutdown by
// the program. Null before start-up loads it and after shutdown frees it.
// The handle is written by the main thread only; the store itself has its
// own lock like every store.
#pragma once

struct Store;

extern Store* main_store;
