// The career's sponsor list: one settings store per sponsor with its name.
// `sponsor_init` starts an empty list; the career's loader fills it from the
// sponsors' store files. A vehicle class's sponsor in `CareerState` is an
// index into this list. Main thread only.
#pragma once

struct Store;

void sponsor_init();
void sponsor_release();
int sponsor_count();
const char* sponsor_name(int index);  // null past the list
// The index of a name (without regard to case), or -1; `sponsor_get` stops
// with "sponsor '%s' does not exist" instead.
int sponsor_find(const char* name);
int sponsor_get(const char* name);
// Adds a sponsor with its store (the list takes the store); returns its
// index.
int sponsor_add(const char* name, Store* store);
