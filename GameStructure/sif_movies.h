// The movie gallery's winning animations: each celebration that has been
// shown becomes an entry of the movie store ("%smisc\movies.str", loaded by
// sif_init) that the gallery can play again with the same car. Main
// thread only.
#pragma once

// Adds (or replaces, when an entry of the same name exists, names compared
// without regard to case) the entry "<text 760>: <the car's make>" with the
// file "wa:<skin>;<number>;<sponsor>" (no sponsor: empty), marks it
// available and saves the store. Nothing before sif_init or without a skin;
// "Out of memory." in the log when memory runs out.
void sif_add_winning_animation_movie(const char* skin, int number, const char* sponsor);
