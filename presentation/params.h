// Display parameters and particle tables: the presentation's two plain-text
// data files, and the reader of labelled values ("label: number") that the
// sound start-up uses too.
//
//  - "%sgraphs\display.txt": 17 labelled values, read once at start-up. The
//    reader finds each value after the next colon, so labels and line breaks
//    carry no meaning. A file with fewer values leaves the rest as they were
//    (traced, not fatal: the start-up goes on).
//  - the particle tables: the track's "graphst\partgraph.txt" (16 records)
//    and the global "misc\globpart.txt" (8 records), read at every race,
//    replay viewer and network race start. Record 3 of the track table holds
//    the skid mark colour.
//
// The display size pair starts as 640 x 480; the race scene's mirror pass
// sets both members to the mirror's width for the pass and to the screen
// width after it; the network race's on-screen test of its labels reads it.
//
// Missing files are fatal; a value that cannot be read leaves its field as it
// was; a word longer than its field is a data error (fatal, naming the file).
// Main thread only.
#pragma once
#include <cstdio>

constexpr int kDisplayParams = 17;
constexpr int kTrackParticleRecords = 16;
constexpr int kGlobalParticleRecords = 8;
constexpr int kParticleNameSize = 12;  // at most 11 characters and the terminator

struct DisplaySize {
  float width, height;
};
extern DisplaySize display_size;

// The values of "graphs\display.txt", in file order.
extern float display_params[kDisplayParams];

struct ParticleRecord {
  int values[6];
  int colour[3];  // red, green, blue (0..255) in record 3 of the track table
  int phase;      // stored as its remainder on division by 4 (sign of the value)
  int kind;
  struct Pair {
    char name[kParticleNameSize];
    float a, b;
  } pairs[8];
  struct Curve {
    char name[kParticleNameSize];
    float scale;
    float points[10];
  } curves[5];
};

extern ParticleRecord track_particles[kTrackParticleRecords];
extern ParticleRecord global_particles[kGlobalParticleRecords];

// Skips past the next ':' and reads one real into *out. 1 when read; 0 at the
// end of the file ("Params file ran dry." to the debug trace) or when no
// number follows; *out is then unchanged.
int params_read_value(FILE* stream, float* out);
// The same for callers whose file must hold every value: the end of the file
// is fatal, "Params file ran dry.".
void params_read_required_value(FILE* stream, float* out);

// Start-up: display size 640 x 480, then the 17 values. Fatal "Couldn't open
// data file %s" when the file is missing.
void params_load_display();
// Race starts: the game store's "track data source" (looked up in the track
// catalogue, fatal when it holds no such track), its 16 records, then the 8
// global ones. Fatal "Couldn't open particle data file %s" and "Couldn't open
// global particle data file %s".
void partgrph_load();
// Reads one record from a text stream (the fields that fail to read keep
// their values); `path` names the file in the fatal message of a word longer
// than its field.
void partgrph_read_record(FILE* stream, ParticleRecord* record, const char* path);

// The skid mark colour: field 2 of record 3 of the track table.
void partgrph_skid_colour(int* red, int* green, int* blue);

// Everything back to its start values (tests).
void params_test_reset();
