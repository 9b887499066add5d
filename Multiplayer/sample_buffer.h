// Time-keyed sample buffers and statistics windows: the short histories the
// multiplayer code keeps of timed values (car states by frame number,
// arrival delays, clock pairs, echo times).
//
// `Tsbuf` is a fixed pool of C records of `record_size` bytes (the float32
// key first, then the element) in a doubly linked list kept in key order,
// oldest (smallest key) first. It allocates once, at creation; a record
// takes a slot from the free list, else a never-used slot, and insertion
// fails when neither is left.
//
// `TsbufWindow` is a buffer that keeps between a minimum and a maximum
// count of elements and drops elements older than a time span (in key
// units) behind the newest, as long as more than the minimum remain. It
// reports each addition, removal and clearing to its change callback.
//
// `StatWindow` is a window of (key, float64 value) samples with a running
// mean, minimum and maximum and a least-squares line, updated on every
// change and rebuilt from the samples every `recompute period` changes so
// that the running float64 sums cannot drift. A line over samples whose
// keys are all equal has slope 0 and intercept the mean.
//
// Threads: a buffer or window belongs to whoever created it and is not
// locked; an owner that shares one with another thread holds its own lock
// around every call (clock_sync.h does).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Tsbuf;
// A record's place in its buffer; its bytes are the key then the element.
struct TsbufRecord;

// A buffer of `capacity` records of `record_size` bytes (key included, at
// least 4), or null when the sizes are not positive or memory is short.
Tsbuf* tsbuf_create(size_t record_size, int capacity);
void tsbuf_free(Tsbuf* buffer);
// The record's element is copied from `element` (record_size - 4 bytes).
// Inserts after the newest record whose key is not above `key` (an equal
// key counts as older); null when full.
TsbufRecord* tsbuf_insert(Tsbuf* buffer, const void* element, float key);
// The same, but null when a record with an equal key exists (which stays
// untouched).
TsbufRecord* tsbuf_insert_unique(Tsbuf* buffer, const void* element, float key);
// Searches from the oldest end for the first record whose key is not below
// `key` and inserts before it; null for an equal key or when full.
TsbufRecord* tsbuf_insert_unique_from_oldest(Tsbuf* buffer, const void* element, float key);
// Unlinks the record and frees its slot: 1 when it was not linked (nothing
// done), else 0.
int tsbuf_remove(Tsbuf* buffer, TsbufRecord* record);
// Removes every record.
void tsbuf_clear(Tsbuf* buffer);

int tsbuf_count(const Tsbuf* buffer);
int tsbuf_capacity(const Tsbuf* buffer);
// Oldest and newest records, null when empty; neighbours, null past the ends.
TsbufRecord* tsbuf_oldest(const Tsbuf* buffer);
TsbufRecord* tsbuf_newest(const Tsbuf* buffer);
TsbufRecord* tsbuf_newer(const Tsbuf* buffer, const TsbufRecord* record);
TsbufRecord* tsbuf_older(const Tsbuf* buffer, const TsbufRecord* record);
float tsbuf_key(const TsbufRecord* record);
void* tsbuf_element(TsbufRecord* record);
const void* tsbuf_element(const TsbufRecord* record);

// The element as a T (copied out; elements are not aligned for T).
template <typename T>
T tsbuf_get(const TsbufRecord* record) {
  T value;
  std::memcpy(&value, tsbuf_element(record), sizeof(T));
  return value;
}

// --- windows -----------------------------------------------------------------

enum TsbufChange { kTsbufAdded = 0, kTsbufRemoved = 1, kTsbufCleared = 2 };
struct TsbufWindow;
// Called with the change, the record concerned (null for a clearing), the
// window and its user value. A removed record is still readable during the call.
using TsbufChangeCallback = void (*)(int change, const TsbufRecord* record, TsbufWindow* window,
                                     void* user);

// A window of elements of `element_size` bytes; null when the counts are
// not 1 <= minimum <= maximum, the span is not finite, or memory is short.
TsbufWindow* tsbuf_window_create(size_t element_size, int minimum, int maximum, float span,
                                 TsbufChangeCallback callback, void* user, int refuse_equal_keys);
void tsbuf_window_free(TsbufWindow* window);
// Pushes an element with change reports; 1 when it was stored. With n the
// count before: below the minimum (or 0) it is inserted; else, when below
// the maximum or not older than the oldest, it is inserted, the oldest are
// dropped while the count exceeds the maximum, then while the count exceeds
// the minimum and the oldest key is not above newest key - span; else
// (full and older than everything) it is ignored. A refused equal key, or
// a key that is not finite, stores nothing.
int tsbuf_push_window(TsbufWindow* window, const void* element, float key);
// The same without change reports.
int tsbuf_push_window_b(TsbufWindow* window, const void* element, float key);
// Empties the window and reports kTsbufCleared.
void tsbuf_window_clear(TsbufWindow* window);
Tsbuf* tsbuf_window_buffer(const TsbufWindow* window);

// --- statistics windows ---------------------------------------------------------

enum StatFlags { kStatMean = 1, kStatMinMax = 2, kStatLine = 4 };  // a line implies the mean

struct StatWindowStats {
  int flags;
  double mean, sum;
  double maximum, minimum;
  double sum_value_dt, sum_dt_squared, sum_dt;  // dt = key - t0
  double t0;
  double intercept;  // the line's value at key 0
  double slope;      // per key unit
  int recompute_period;
  int change_counter;
};

struct StatWindow;
// Null when the window's counts or span are refused (as tsbuf_window_create)
// or the period is not positive.
StatWindow* stat_window_create(int minimum, int maximum, float span, int flags,
                               int recompute_period, int refuse_equal_keys);
void stat_window_free(StatWindow* window);
// Pushes (key, value); a value or key that is not finite is ignored. 1 when stored.
int stat_window_add(StatWindow* window, float key, double value);
// Rebuilds every statistic from the samples.
void stat_window_update(StatWindow* window);
void stat_window_clear(StatWindow* window);
const StatWindowStats& stat_window_stats(const StatWindow* window);
int stat_window_count(const StatWindow* window);
