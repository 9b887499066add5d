// The movie gallery ("ViewMovies"): the movies of the movie store
// ("%smisc\movies.str", loaded by sif_init) the player has already seen,
// eight rows a page, and the winning animations: each celebration that has
// been shown becomes an entry that the gallery can play again with the same
// car. A movie becomes available the first time it is played from the
// menus. The store is saved at once after each change (written to a
// temporary file and renamed over the old one). Main thread only.
//
// Shell store "view movies": "movie %d" for rows 0..7 (the names) and
// "button selected" (the row pressed); the rows' buttons "pbViewMovie%d" of
// "ViewMovies" are enabled for the rows that hold a movie.
#pragma once

// Adds (or replaces, when an entry of the same name exists, names compared
// without regard to case) the entry "<text 760>: <the car's make>" with the
// file "wa:<skin>;<number>;<sponsor>" (no sponsor: empty), marks it
// available and saves the store. Nothing before sif_init or without a skin;
// "Out of memory." in the log when memory runs out.
void sif_add_winning_animation_movie(const char* skin, int number, const char* sponsor);

// The gallery's commands: back to the first page, a page up or down, and
// playing the movie of the pressed row (a file with the data directory in
// front, or a winning animation "wa:<skin>;<number>;<sponsor>").
void sif_prepare_view_movies();
void sif_movies_page_up();
void sif_movies_page_down();
void sif_view_movie();
void sif_movies_fill_rows();
// Marks the first unseen entry whose file is `path` (the data directory in
// front is dropped; compared without regard to case) as seen and saves the
// store; nothing when there is none.
void sif_mark_movie_seen(const char* path);
// Plays a movie from the menus and marks it seen (the menus' movie step).
void sif_play_menu_movie(const char* path);
// Installs the gallery's commands by name.
void sif_install_movie_commands();
// For tests: the gallery back at its first row.
void sif_movies_test_reset();
