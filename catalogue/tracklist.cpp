/*
 * Builds the track catalogue as parallel lists of folder names and loaded stores, orders it,
 * removes tracks without a preview and makes the main store name a track to race on. Checksums are
 * a separate step after tracklist_init: tracklist_compute_checksums fills a third parallel list
 * from chosen parts of the track files, and tracklist_verify_checksums repeats that work and
 * compares. The text is normalised by tracklist_copy_section before it is summed, so some
 * differences in how decimal values are written do not count.
 */
#include "catalogue/tracklist.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "FilePacker/pack_int.h"
#include "catalogue/carlist.h"
#include "catalogue/catalogue_dir.h"
#include "catalogue/gamelink.h"
#include "core/crc32.h"
#include "core/etrace.h"
#include "core/path.h"
#include "store/main_store.h"
#include "store/store.h"
#include "store/thread_context.h"

int tracklist_count = 0;
std::vector<std::string> tracklist_names;
std::vector<Store*> tracklist_stores;
// Entry i belongs to tracklist_names[i]. swap_tracks does not move these, so they have to be
// computed after sorting.
std::vector<uint32_t> tracklist_checksums;
bool tracklist_have_checksums = false;
uint32_t tracklist_extra_checksum = 0;

namespace {

constexpr int kLengthUnitText = 358;

// The default hook; with it g_load_string is never null and can be called without a test.
const char* no_text(int) { return ""; }
TracklistLoadString g_load_string = no_text;

bool has_track_file(const std::string& name) {
  return fpi_file_exists(format_temp("%stracks\\%s\\track.str", data_dir, name.c_str())) != 0;
}

void find_folders() {
  // Plain files and folders without a track.str are passed over, not treated as errors as in the
  // skin catalogue.
  for (const auto& entry : catalogue_list_dir(format_temp("%stracks\\", data_dir)))
    if (entry.is_folder && has_track_file(entry.name))
      tracklist_names.push_back(catalogue_lower(entry.name));
  if (tracklist_names.empty()) ETRACE_FATAL("couldn't find any tracks!!");
}

void load_stores() {
  for (const std::string& name : tracklist_names) {
    Store* store = store_create();
    if (!store) ETRACE_FATAL("Insufficient memory");
    const std::string path = format_temp("%stracks\\%s\\track.str", data_dir, name.c_str());
    store_set_filename(store, path.c_str());
    if (store_load(store) != 0)
      ETRACE_FATAL("registry restore error reading file '%s':\n%s", path.c_str(),
                   catalogue_load_fault(store).c_str());
    tracklist_stores.push_back(store);
  }
  // Sorting, dropping and the name lookups loop up to this count, so it has to be set before them.
  tracklist_count = static_cast<int>(tracklist_names.size());
}

void swap_tracks(int a, int b) {
  std::swap(tracklist_names[a], tracklist_names[b]);
  std::swap(tracklist_stores[a], tracklist_stores[b]);
}

// Selection sort: tracks with a terrain file first, then by display name.
void sort_tracks() {
  // The file test runs once per track here; the keys are then swapped along with the tracks so
  // that key[i] keeps describing track i.
  std::vector<int> key(tracklist_count);
  for (int i = 0; i < tracklist_count; ++i)
    key[i] = gamelink_track_has_terrain_file(tracklist_names[i].c_str());
  for (int i = 0; i + 1 < tracklist_count; ++i) {
    int m = i;
    for (int k = i + 1; k < tracklist_count; ++k) {
      // Names are compared between equal keys alone. Keys 1 and 2 both mean a terrain file, and
      // when m has one and k the other, m stays.
      if (key[k] != 0 && key[m] == 0) {
        m = k;
      } else if (key[k] == key[m]) {
        const std::string current = tracklist_get_display_name(m);
        if (catalogue_compare_names(tracklist_get_display_name(k), current.c_str()) < 0) m = k;
      }
    }
    swap_tracks(i, m);
    std::swap(key[i], key[m]);
  }
}

void drop_tracks_without_preview() {
  // i does not advance after a removal, because the next track has moved into its place.
  for (int i = 0; i < tracklist_count;) {
    if (fpi_file_exists(format_temp("%stracks\\%s\\preview\\preview.qs2", data_dir,
                                    tracklist_names[i].c_str()))) {
      ++i;
      continue;
    }
    // A count of 1 means that the last remaining track has no preview either, so removing it would
    // leave an empty catalogue.
    if (tracklist_count == 1) ETRACE_FATAL("No valid tracks!");
    store_free(tracklist_stores[i]);
    tracklist_names.erase(tracklist_names.begin() + i);
    tracklist_stores.erase(tracklist_stores.begin() + i);
    if (tracklist_have_checksums) tracklist_checksums.erase(tracklist_checksums.begin() + i);
    --tracklist_count;
  }
}

// Makes "track data source" name a track with a terrain file, starting at the
// stored track and going round once; when no track has one, the first track.
void choose_track() {
  // The push and the pop at the end leave the main store in the section the caller had selected.
  store_push_section(main_store, "");
  const char* stored = store_get_string(main_store, "track data source", nullptr);
  const int start = stored ? tracklist_find_track_or_first(stored) : 0;
  int chosen = 0;
  // With 5 tracks and start 3 the order is 3, 4, 0, 1, 2. If none has a terrain file, chosen stays
  // 0 even when the stored name was a known track.
  for (int n = 0; n < tracklist_count; ++n) {
    const int i = (start + n) % tracklist_count;
    if (gamelink_track_has_terrain_file(tracklist_names[i].c_str()) != 0) {
      chosen = i;
      break;
    }
  }
  store_set_string(main_store, "track data source", tracklist_names[chosen].c_str());
  store_pop_section(main_store);
}

// The span from `s` up to the next "[" after it, or to the end.
std::pair<const char*, int> span_at(const char* text, int size, const char* s) {
  // An absent heading or an empty file gives an empty span, which adds nothing to the checksum.
  if (!s) return {text + size, 0};
  // The search starts after s so that the heading's own "[" does not end the span.
  const char* end =
      static_cast<const char*>(std::memchr(s + 1, '[', static_cast<size_t>(text + size - s - 1)));
  return {s, static_cast<int>((end ? end : text + size) - s)};
}

// Sums the opening part of track.str, three named sections and, when present, the terrain file.
// The spans go in the fixed order below wherever the sections stand in the file, and edits in
// other sections do not affect the result. Headings are matched with exact case at their first
// occurrence.
uint32_t track_checksum(const std::string& name) {
  std::vector<uint8_t> raw;
  catalogue_append_file(raw, format_temp("%stracks\\%s\\track.str", data_dir, name.c_str()),
                        "Error opening track file.", "Read failed.");
  const std::string text(raw.begin(), raw.end());
  const char* base = text.c_str();
  const int size = static_cast<int>(text.size());
  auto find = [&](const char* heading) -> const char* {
    const size_t at = text.find(heading);
    return at == std::string::npos ? nullptr : base + at;
  };
  const std::pair<const char*, int> spans[] = {
      span_at(base, size, size > 0 ? base : nullptr), span_at(base, size, find("[rolling start]")),
      span_at(base, size, find("[yellow flag]")), span_at(base, size, find("[Grip]"))};
  // The combined span length is enough room, since tracklist_copy_section never writes more than
  // it reads.
  std::vector<char> buffer;
  for (const auto& span : spans) buffer.resize(buffer.size() + static_cast<size_t>(span.second));
  char* out = buffer.data();
  for (const auto& span : spans) out = tracklist_copy_section(out, span.first, span.second);
  // Cuts off the room left over by dropped characters, which would otherwise enter the checksum.
  buffer.resize(static_cast<size_t>(out - buffer.data()));
  std::vector<uint8_t> bytes(buffer.begin(), buffer.end());
  const std::string terrain =
      format_temp("%stracks\\%s\\graphst\\terrain.txt", data_dir, name.c_str());
  if (fpi_file_exists(terrain.c_str())) catalogue_append_named_file(bytes, terrain.c_str());
  return crc32(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// One checksum over both default files, grip first and terrain second. Either file being absent or
// empty is fatal before anything is read.
uint32_t extra_checksum() {
  const std::string grip = format_temp("%smisc\\default_grip.str", data_dir);
  const std::string terrain = format_temp("%smisc\\default_terrain.txt", data_dir);
  if (!fpi_file_exists(grip.c_str()) || fpi_file_size(grip.c_str()) == 0)
    ETRACE_FATAL("Invalid length on misc\\default_grip.str.  (file missing?)");
  if (!fpi_file_exists(terrain.c_str()) || fpi_file_size(terrain.c_str()) == 0)
    ETRACE_FATAL("Invalid length on misc\\default_terrain.txt.  (file missing?)");
  std::vector<uint8_t> bytes;
  catalogue_append_file(bytes, grip.c_str(), "Could not open misc\\default_grip.str.",
                        "Read failed.");
  catalogue_append_file(bytes, terrain.c_str(), "Could not open misc\\default_terrain.txt.",
                        "Read failed.");
  return crc32(bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The last character to keep of the line [line, cr) when it ends in a plain
// decimal value after "=", else null.
const char* decimal_end(const char* line, const char* cr) {
  if (cr == line) return nullptr;
  const char* q = cr - 1;
  // Trailing blanks go first, then trailing zeros, so "a=4.500  " is cut back to "a=4.5".
  if (is_blank(*q))
    while (q > line && is_blank(*q)) --q;
  while (q > line && *q == '0') --q;
  // Steps back over the fraction to the point. For "a=4.000" the zeros are already gone and q is
  // the point itself, so "a=4." is kept; "a=10" has no point and gives null.
  const char* c = q;
  while (c > line && is_digit(*c)) --c;
  if (*c != '.' || c == line || !is_digit(c[-1])) return nullptr;
  // Behind the whole part just blanks may stand before the "=", so a signed value such as
  // "a=-4.50" gives null and keeps its zeros.
  const char* r = c - 1;
  while (r > line && is_digit(*r)) --r;
  while (r > line && is_blank(*r)) --r;
  return *r == '=' ? q : nullptr;
}

}  // namespace

// Copies text line by line, shortening lines that end in a decimal value, and returns the position
// after the last byte written. out needs room for length bytes and must not overlap the source. A
// line ends at a carriage return, so text with bare line feeds is copied unchanged.
char* tracklist_copy_section(char* out, const char* start, int length) {
  const char* end = start + (length > 0 ? length : 0);
  const char* line = start;
  for (const char* p = line; p < end; ++p) {
    if (*p != '\r') continue;
    const char* keep = decimal_end(line, p);
    // A shortened line also loses its carriage return: "a=4.50\r\n" becomes "a=4.5\n", while
    // "b=x\r\n" is copied whole.
    const char* stop = keep ? keep + 1 : p + 1;
    std::memcpy(out, line, static_cast<size_t>(stop - line));
    out += stop - line;
    // The bound comes first so that a span ending in a carriage return does not read beyond its
    // end.
    if (p + 1 < end && p[1] == '\n') {
      *out++ = '\n';
      ++p;
    }
    line = p + 1;
  }
  if (end == line) return out;  // nothing left; `out` may be null for an empty text
  // The rest has no carriage return and is copied as it stands, trailing zeros included.
  std::memcpy(out, line, static_cast<size_t>(end - line));
  return out + (end - line);
}

void tracklist_set_load_string(TracklistLoadString load_string) {
  g_load_string = load_string ? load_string : no_text;
}

// The order matters: sorting reads display names from the loaded stores, and choose_track comes
// last so that it can name no track that has been dropped.
void tracklist_init() {
  find_folders();
  load_stores();
  sort_tracks();
  drop_tracks_without_preview();
  choose_track();
}

void tracklist_free() {
  for (Store* store : tracklist_stores) store_free(store);
  tracklist_stores.clear();
  tracklist_names.clear();
  tracklist_checksums.clear();
  tracklist_have_checksums = false;
  tracklist_count = 0;
}

int tracklist_find_track(const char* name) {
  for (int i = 0; i < tracklist_count; ++i)
    if (catalogue_same_name(tracklist_names[i].c_str(), name)) return i;
  return -1;
}

int tracklist_find_track_or_first(const char* name) {
  const int index = tracklist_find_track(name);
  return index < 0 ? 0 : index;
}

int tracklist_get_track_index(const char* name) {
  const int index = tracklist_find_track(name);
  if (index < 0) ETRACE_FATAL("Track '%s' does not exist", name ? name : "");
  return index;
}

const char* tracklist_get_display_name(int index) {
  return catalogue_display_name(tracklist_stores[index], tracklist_names[index].c_str());
}

const char* tracklist_get_short_display_name(int index) {
  return catalogue_display_name(tracklist_stores[index], tracklist_names[index].c_str(),
                                "short display names");
}

// The caller owns the result and releases it with std::free. A length of "4.2" with the unit text
// "km" gives "4.2 km"; a track without "length" shows "?" in its place. The track's store is left
// in its root section.
char* tracklist_get_length_text(int index) {
  Store* store = tracklist_stores[index];
  store_set_section(store, "");
  std::string text = store_get_string(store, "length", "?");
  const char* unit = g_load_string(kLengthUnitText);
  text += ' ';
  text += unit ? unit : "";
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) ETRACE_FATAL("Insufficient memory");
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void tracklist_compute_checksums() {
  // Filled apart from the global list, which is replaced once all tracks have been read.
  std::vector<uint32_t> table(tracklist_count);
  for (int i = 0; i < tracklist_count; ++i) table[i] = track_checksum(tracklist_names[i]);
  tracklist_checksums = std::move(table);
  tracklist_extra_checksum = extra_checksum();
  tracklist_have_checksums = true;
}

int tracklist_verify_checksums() {
  if (!tracklist_have_checksums)
    ETRACE_FATAL("Attempted to verify checksums before they were checked in the first place.");
  // Copies are needed because the recomputation overwrites the globals. The new values stay in
  // place, so a later call compares against this one's results.
  const std::vector<uint32_t> old = tracklist_checksums;
  const uint32_t old_extra = tracklist_extra_checksum;
  tracklist_compute_checksums();
  return old == tracklist_checksums && old_extra == tracklist_extra_checksum ? 1 : 0;
}
