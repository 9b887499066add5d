/*
 * Fills the display values and the two particle tables from plain text, taking each number or word
 * in file order with fscanf. Labelled values are found by their colon, while particle records are
 * purely positional. Numbers land in a local first, so a failed read leaves the target as it was.
 * The results live in globals that start at zero, apart from the 640 x 480 display size, and each
 * load writes over the values of the one before.
 */
#include "presentation/params.h"

#include <cctype>
#include <cstring>
#include <string>

#include "FilePacker/pack_int.h"
#include "catalogue/tracklist.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"

DisplaySize display_size = {640, 480};
float display_params[kDisplayParams];
ParticleRecord track_particles[kTrackParticleRecords];
ParticleRecord global_particles[kGlobalParticleRecords];

namespace {

// Skips to just past the next colon; false at the end of the file.
bool skip_past_colon(FILE* f) {
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF) return false;
    if (c == ':') return true;
  }
}

void read_int(FILE* f, int* out) {
  int v;
  if (std::fscanf(f, "%d", &v) == 1) *out = v;
}

void read_float(FILE* f, float* out) {
  float v;
  if (std::fscanf(f, "%f", &v) == 1) *out = v;
}

// A word of at most kParticleNameSize - 1 characters; a longer one is fatal.
void read_word(FILE* f, char* out, const char* path) {
  // "%11s" fills at most 11 characters plus the terminator, which is the whole 12-byte buffer; the
  // two sizes must change together.
  char word[kParticleNameSize];
  if (std::fscanf(f, "%11s", word) != 1) return;
  // The character after the word tells a full word from a cut one: 11 letters and a space pass, 12
  // letters leave a letter here and are fatal.
  const int next = std::fgetc(f);
  if (next != EOF) {
    std::ungetc(next, f);
    if (!std::isspace(next))
      ETRACE_FATAL("Name '%s...' too long in particle data file %s", word, path);
  }
  std::memcpy(out, word, sizeof word);
}

void read_table(const char* path, bool global, ParticleRecord* records, int count) {
  FILE* f = fpi_fopen(path, "rt");
  if (!f && global) ETRACE_FATAL("Couldn't open global particle data file %s", path);
  if (!f) ETRACE_FATAL("Couldn't open particle data file %s", path);
  // Records follow each other with no marker between them, so a missing or extra number shifts
  // what later fields receive.
  for (int i = 0; i < count; ++i) partgrph_read_record(f, &records[i], path);
  fpi_fclose(f);
}

}  // namespace

int params_read_value(FILE* f, float* out) {
  if (!skip_past_colon(f)) {
    debug_print("Params file ran dry.");
    return 0;
  }
  float v;
  // A label without a number also gives 0, but without the trace line.
  if (std::fscanf(f, "%f", &v) != 1) return 0;
  *out = v;
  return 1;
}

void params_read_required_value(FILE* f, float* out) {
  // Only the end of the file is fatal here; a colon with no number after it leaves *out unchanged.
  if (!skip_past_colon(f)) ETRACE_FATAL("Params file ran dry.");
  read_float(f, out);
}

void params_load_display() {
  display_size = {640, 480};
  const std::string path = std::string(data_dir) + "graphs\\display.txt";
  FILE* f = fpi_fopen(path.c_str(), "r");
  if (!f) ETRACE_FATAL("Couldn't open data file %s", path.c_str());
  // The result is ignored on purpose of the loop: with 15 values in the file, the last two entries
  // keep their old contents.
  for (float& v : display_params) params_read_value(f, &v);
  fpi_fclose(f);
}

void partgrph_read_record(FILE* f, ParticleRecord* r, const char* path) {
  for (int& v : r->values) read_int(f, &v);
  for (int& v : r->colour) read_int(f, &v);
  read_int(f, &r->phase);
  // C++ remainders keep the sign, so 7 becomes 3 and -5 becomes -1. Code that indexes by phase has
  // to allow for -3 to 3.
  r->phase %= 4;
  read_int(f, &r->kind);
  for (ParticleRecord::Pair& p : r->pairs) {
    read_word(f, p.name, path);
    read_float(f, &p.a);
    read_float(f, &p.b);
  }
  for (ParticleRecord::Curve& c : r->curves) {
    read_word(f, c.name, path);
    read_float(f, &c.scale);
    for (float& v : c.points) read_float(f, &v);
  }
}

void partgrph_load() {
  store_push_section(main_store, "");
  // The name is copied into a string of its own before the section is popped.
  const std::string source = store_get_string(main_store, "track data source", "");
  store_pop_section(main_store);
  // Only a track the catalogue holds reaches the path.
  const int track = tracklist_get_track_index(source.c_str());
  const std::string path = std::string(data_dir) + "tracks\\" + tracklist_names[size_t(track)] +
                           "\\graphst\\partgraph.txt";
  read_table(path.c_str(), false, track_particles, kTrackParticleRecords);
  const std::string global = std::string(data_dir) + "misc\\globpart.txt";
  read_table(global.c_str(), true, global_particles, kGlobalParticleRecords);
}

void partgrph_skid_colour(int* red, int* green, int* blue) {
  *red = track_particles[3].colour[0];
  *green = track_particles[3].colour[1];
  *blue = track_particles[3].colour[2];
}

void params_test_reset() {
  display_size = {640, 480};
  std::memset(display_params, 0, sizeof display_params);
  std::memset(track_particles, 0, sizeof track_particles);
  std::memset(global_particles, 0, sizeof global_particles);
}
