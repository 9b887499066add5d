// The pack-file layer: every data file of the game is opened through it.
//
// PROVISIONAL: until the pack files arrive, this opens loose files only
// (through the path module). The interface is the final one; callers use it
// already so that nothing changes for them when packs are mounted.
//
// `fpi_fopen` hands back an ordinary stdio stream; close it with
// `fpi_fclose`. A path that is not found gives NULL, never a fatal error.
// Main thread only.
#pragma once
#include <cstdio>

void fpi_init();
void fpi_shutdown();
FILE* fpi_fopen(const char* path, const char* mode);
// 0, or -1 when the stream was not opened through the layer.
int fpi_fclose(FILE* stream);
int fpi_feof(FILE* stream);
// 2 when a pack holds the path, 1 when it exists on disk, else 0.
int fpi_file_exists(const char* path);
int fpi_file_size(const char* path);
// Calls callback(name, is_folder) for every name in the folder; stops when it returns 0.
void fpi_enum_dir(const char* folder, int (*callback)(const char* name, int is_folder));
int fpi_remove(const char* path);
