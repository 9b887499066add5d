// The game structure's pages ("sif": the shell interface functions, the
// commands and page fillers the menus call by name): the start-up of the
// career modules, and the small services every career and front-end page
// uses: the money text, the garage car's display and the garage count. The
// career's values themselves are the model's (`CareerState`,
// career/career_state.h).
//
// `sif_init` runs once at program start-up after the catalogues exist;
// every failure of it is a fatal data error. The pages' commands reach the
// shell store through the menu shell's interface. Main thread only; no lock.
#pragma once
#include "career/career_state.h"

struct Store;

// Starts the career modules in this order: the series list (one empty
// slot) and the sponsor list (empty), the shop catalogue, the set-up folder
// list with the top folder current, the garage's release, the spread
// generator's seed and the movie store "%smisc\movies.str" (fatal "Error
// loading movies store: %s" (path: fault), "Error in movie store.\n%s" and "No
// movies in the movie store!\n%s" (the path)). Registers every release on the
// clean-up stack.
void sif_init();
// The movie store, null before sif_init.
Store* sif_movie_store();

// "$" and the digits with a comma between groups of three ("$0" for 0), in
// one shared buffer that every call overwrites.
const char* sif_format_money(int amount);

// Writes the display cars' "dummy mesh %d" sections and the group list
// "dummy meshes" into the shell store.
void sif_export_dummy_meshes();
int sif_num_garage_cars();
// The name of the career's sponsor for a vehicle type, or null.
const char* sif_class_sponsor(int vehicle_type);
// The garage car on show: group index, composed textures, car views.
void sif_prepare_for_garage_car();

// A command that does nothing.
void null_function();

// For tests: a fresh career record, no movie store.
void sif_test_reset();
