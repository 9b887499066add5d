// The game store, where the input settings live ("input config").
#pragma once

struct Store;

extern Store* main_store;
