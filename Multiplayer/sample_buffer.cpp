/*
 * Keeps keyed samples sorted in one preallocated block, trims them to a count and key range, and
 * maintains running statistics over what remains. Three layers stack up: the buffer links and
 * unlinks records, the window decides what to store and drop, and the statistics window listens to
 * the window's change reports. A push inserts first, reports the addition, then drops and reports
 * old records one at a time, so the callback sees the buffer after each single change. Statistics
 * therefore stay in step only with pushes that report.
 */
#include "Multiplayer/sample_buffer.h"

#include <cmath>
#include <cstdlib>
#include <new>

// Links sit at the start of each slot, with the key and element bytes directly behind them. While
// a record is linked both pointers are non-null, since the list is circular through the sentinel;
// on the free list `prev` is null and `next` leads to the next free slot.
struct TsbufRecord {
  TsbufRecord* prev;  // null while not linked
  TsbufRecord* next;
  // record_size bytes follow: float32 key, then the element.
};

// Header of a single allocation, with the slots behind it in the same block. The sentinel lies
// inside the header and the end records point at it, so the block must not be moved or copied.
struct Tsbuf {
  size_t record_size;
  size_t slot_size;
  int capacity;
  TsbufRecord* free_head;  // slots returned by removal, linked by `next`
  uint8_t* next_unused;
  int unused_left;
  int count;
  TsbufRecord sentinel;  // sentinel.next oldest, sentinel.prev newest
  uint8_t* slots;
  uint8_t* slots_end;
};

namespace {

constexpr size_t kLinkBytes = sizeof(TsbufRecord);

uint8_t* record_bytes(TsbufRecord* r) { return reinterpret_cast<uint8_t*>(r) + kLinkBytes; }
const uint8_t* record_bytes(const TsbufRecord* r) {
  return reinterpret_cast<const uint8_t*>(r) + kLinkBytes;
}

// Reuses the most recently removed slot first, then the next untouched one. The returned links are
// stale or uninitialised; the caller must set both.
TsbufRecord* take_slot(Tsbuf* b) {
  if (b->free_head) {
    TsbufRecord* r = b->free_head;
    b->free_head = r->next;
    return r;
  }
  if (b->unused_left == 0) return nullptr;
  TsbufRecord* r = reinterpret_cast<TsbufRecord*>(b->next_unused);
  b->next_unused += b->slot_size;
  --b->unused_left;
  return r;
}

// Links a new record holding (key, element) after `after`.
TsbufRecord* link_after(Tsbuf* b, TsbufRecord* after, const void* element, float key) {
  TsbufRecord* r = take_slot(b);
  if (!r) return nullptr;
  std::memcpy(record_bytes(r), &key, sizeof key);
  if (b->record_size > sizeof key)
    std::memcpy(record_bytes(r) + sizeof key, element, b->record_size - sizeof key);
  r->prev = after;
  r->next = after->next;
  after->next->prev = r;
  after->next = r;
  ++b->count;
  return r;
}

// Walks back from the newest record, so keys arriving in order stop at the first comparison. Equal
// keys end the walk too, which puts a duplicate after its equals: pushing 5 into 3, 5, 7 lands
// between 5 and 7. The unique test needs just this one record, because any equal key would be
// where the walk stopped.
TsbufRecord* insert_from_newest(Tsbuf* b, const void* element, float key, bool unique) {
  TsbufRecord* at = b->sentinel.prev;
  while (at != &b->sentinel && tsbuf_key(at) > key) at = at->prev;
  if (unique && at != &b->sentinel && tsbuf_key(at) == key) return nullptr;
  return link_after(b, at, element, key);
}

// Tests that the pointer falls on a slot boundary within this buffer's slot area; the sentinel
// lies outside that area and so is refused.
bool owns(const Tsbuf* b, const TsbufRecord* r) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(r);
  return p >= b->slots && p < b->slots_end && size_t(p - b->slots) % b->slot_size == 0;
}

}  // namespace

Tsbuf* tsbuf_create(size_t record_size, int capacity) {
  if (record_size < sizeof(float) || capacity <= 0 || record_size > (1u << 20)) return nullptr;
  // Both sizes are rounded up to multiples of 8 so that the links of each slot stay aligned. With
  // 16 link bytes, a 12-byte record (key and double) needs 28 bytes and takes a 32-byte slot.
  const size_t slot = (kLinkBytes + record_size + 7) / 8 * 8;
  const size_t head = (sizeof(Tsbuf) + 7) / 8 * 8;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(head + slot * size_t(capacity)));
  if (!block) return nullptr;
  Tsbuf* b = new (block) Tsbuf{};
  b->record_size = record_size;
  b->slot_size = slot;
  b->capacity = capacity;
  b->slots = block + head;
  b->slots_end = b->slots + slot * size_t(capacity);
  tsbuf_clear(b);
  return b;
}

void tsbuf_free(Tsbuf* buffer) {
  if (!buffer) return;
  buffer->~Tsbuf();
  std::free(buffer);
}

// Resets the pool without touching the slots, so the cost does not depend on the count. Record
// pointers taken earlier must be dropped: their slots are handed out again from the first.
void tsbuf_clear(Tsbuf* b) {
  b->free_head = nullptr;
  b->next_unused = b->slots;
  b->unused_left = b->capacity;
  b->count = 0;
  b->sentinel.prev = b->sentinel.next = &b->sentinel;
}

TsbufRecord* tsbuf_insert(Tsbuf* b, const void* element, float key) {
  return insert_from_newest(b, element, key, false);
}

TsbufRecord* tsbuf_insert_unique(Tsbuf* b, const void* element, float key) {
  return insert_from_newest(b, element, key, true);
}

TsbufRecord* tsbuf_insert_unique_from_oldest(Tsbuf* b, const void* element, float key) {
  TsbufRecord* at = b->sentinel.next;
  while (at != &b->sentinel && tsbuf_key(at) < key) at = at->next;
  if (at != &b->sentinel && tsbuf_key(at) == key) return nullptr;
  // Here `at` is the first record with a larger key, or the sentinel when there is none; linking
  // after its `prev` covers the empty list and the newest end alike.
  return link_after(b, at->prev, element, key);
}

// Changes the links alone, leaving key and element readable until the slot is reused. `next`
// becomes the free list link, so a loop that removes while walking must fetch the neighbour
// beforehand.
int tsbuf_remove(Tsbuf* b, TsbufRecord* r) {
  if (!r || !owns(b, r) || !r->prev) return 1;
  r->prev->next = r->next;
  r->next->prev = r->prev;
  r->prev = nullptr;
  r->next = b->free_head;
  b->free_head = r;
  --b->count;
  return 0;
}

int tsbuf_count(const Tsbuf* b) { return b->count; }
int tsbuf_capacity(const Tsbuf* b) { return b->capacity; }
// The count check keeps the sentinel from being returned as a record; it has no key or element
// behind it.
TsbufRecord* tsbuf_oldest(const Tsbuf* b) { return b->count ? b->sentinel.next : nullptr; }
TsbufRecord* tsbuf_newest(const Tsbuf* b) { return b->count ? b->sentinel.prev : nullptr; }
TsbufRecord* tsbuf_newer(const Tsbuf* b, const TsbufRecord* r) {
  return r->next == &b->sentinel ? nullptr : r->next;
}
TsbufRecord* tsbuf_older(const Tsbuf* b, const TsbufRecord* r) {
  return r->prev == &b->sentinel ? nullptr : r->prev;
}
float tsbuf_key(const TsbufRecord* r) {
  float key;
  std::memcpy(&key, record_bytes(r), sizeof key);
  return key;
}
void* tsbuf_element(TsbufRecord* r) { return record_bytes(r) + sizeof(float); }
const void* tsbuf_element(const TsbufRecord* r) { return record_bytes(r) + sizeof(float); }

// --- windows -----------------------------------------------------------------

struct TsbufWindow {
  Tsbuf* buffer;
  int maximum;
  int minimum;
  float span;
  int refuse_equal_keys;
  TsbufChangeCallback callback;
  void* user;
};

namespace {

void report(TsbufWindow* w, bool reports, int change, const TsbufRecord* r) {
  if (reports && w->callback) w->callback(change, r, w, w->user);
}

void drop_oldest(TsbufWindow* w, bool reports) {
  TsbufRecord* r = tsbuf_oldest(w->buffer);
  tsbuf_remove(w->buffer, r);
  // The slot is on the free list but its bytes are intact until reused.
  report(w, reports, kTsbufRemoved, r);
}

// Stores the element, then trims. With minimum 2, maximum 5, span 10 and keys 100, 104, 108,
// pushing 114 sets the bound at 104: 100 goes, 104 goes too because the bound itself is excluded,
// and trimming stops at two records. A late key may be stored and dropped again in the same call,
// which still returns 1.
int push(TsbufWindow* w, const void* element, float key, bool reports) {
  // A NaN key would compare false with everything and break the sorted order that the searches and
  // the trimming rely on.
  if (!std::isfinite(key)) return 0;
  Tsbuf* b = w->buffer;
  const int n = tsbuf_count(b);
  auto insert = [&] {
    return w->refuse_equal_keys ? tsbuf_insert_unique(b, element, key)
                                : tsbuf_insert(b, element, key);
  };
  if (n == 0 || n < w->minimum) {
    TsbufRecord* r = insert();
    if (r) report(w, reports, kTsbufAdded, r);
    return r != nullptr;
  }
  if (n < w->maximum || !(tsbuf_key(tsbuf_oldest(b)) > key)) {
    TsbufRecord* r = insert();
    // Returning before the trimming leaves the window unchanged when an equal key is refused.
    if (!r) return 0;
    report(w, reports, kTsbufAdded, r);
    while (tsbuf_count(b) > w->maximum) drop_oldest(w, reports);
    const float newest = tsbuf_count(b) ? tsbuf_key(tsbuf_newest(b)) : 0.0f;
    while (tsbuf_count(b) > w->minimum && !(tsbuf_key(tsbuf_oldest(b)) > newest - w->span))
      drop_oldest(w, reports);
    return 1;
  }
  return 0;
}

}  // namespace

TsbufWindow* tsbuf_window_create(size_t element_size, int minimum, int maximum, float span,
                                 TsbufChangeCallback callback, void* user, int refuse_equal_keys) {
  if (minimum < 1 || maximum < minimum || maximum > (1 << 20) || !std::isfinite(span))
    return nullptr;
  // One slot more than the maximum, because a push into a full window inserts before it drops the
  // oldest.
  Tsbuf* b = tsbuf_create(element_size + sizeof(float), maximum + 1);
  if (!b) return nullptr;
  TsbufWindow* w =
      new (std::nothrow) TsbufWindow{b, maximum, minimum, span, refuse_equal_keys, callback, user};
  if (!w) tsbuf_free(b);
  return w;
}

void tsbuf_window_free(TsbufWindow* w) {
  if (!w) return;
  tsbuf_free(w->buffer);
  delete w;
}

int tsbuf_push_window(TsbufWindow* w, const void* element, float key) {
  return push(w, element, key, true);
}
int tsbuf_push_window_b(TsbufWindow* w, const void* element, float key) {
  return push(w, element, key, false);
}

void tsbuf_window_clear(TsbufWindow* w) {
  tsbuf_clear(w->buffer);
  report(w, true, kTsbufCleared, nullptr);
}

Tsbuf* tsbuf_window_buffer(const TsbufWindow* w) { return w->buffer; }

// --- statistics windows ---------------------------------------------------------

struct StatWindow {
  TsbufWindow* window;
  StatWindowStats stats;
};

namespace {

double sample_value(const TsbufRecord* r) { return tsbuf_get<double>(r); }

// The change counter survives along with the settings, so emptying the window does not restart the
// countdown to the next rebuild.
void stats_zero(StatWindowStats& s) {
  const int flags = s.flags, period = s.recompute_period, counter = s.change_counter;
  s = StatWindowStats{};
  s.flags = flags;
  s.recompute_period = period;
  s.change_counter = counter;
}

// With a line, the sample's key becomes the origin `t0`. Its own dt is then 0, which is why the dt
// sums can stay zero, and later dt values stay small when squared even if the keys are large.
void stats_single(StatWindowStats& s, float key, double value) {
  stats_zero(s);
  s.sum = s.mean = s.maximum = s.minimum = value;
  if (s.flags & kStatLine) {
    s.intercept = value;
    s.t0 = key;
  }
}

void fold_in(StatWindowStats& s, float key, double value) {
  if (value > s.maximum) s.maximum = value;
  if (value < s.minimum) s.minimum = value;
  s.sum += value;
  const double dt = double(key) - s.t0;
  s.sum_dt += dt;
  s.sum_dt_squared += dt * dt;
  s.sum_value_dt += value * dt;
}

// Mean and line from the sums. Keys that are all equal (to within rounding
// of the running sums) give no direction: slope 0.
void finish(StatWindowStats& s, int n) {
  s.mean = s.sum / n;
  if (!(s.flags & kStatLine)) return;
  // For samples (10, 5) and (12, 9) with t0 = 10: sum_dt 2, sum_dt_squared 4, sum 14, sum_value_dt
  // 18. The denominator is 2*4 - 2*2 = 4, the slope (36 - 28) / 4 = 2, and the intercept 7 - 2 *
  // (1 + 10) = -15, which gives 5 back at key 10.
  const double denominator = n * s.sum_dt_squared - s.sum_dt * s.sum_dt;
  const double scale = n * s.sum_dt_squared;
  s.slope = denominator > 1e-9 * scale && denominator > 0
                ? (n * s.sum_value_dt - s.sum * s.sum_dt) / denominator
                : 0.0;
  s.intercept = s.mean - s.slope * (s.sum_dt / n + s.t0);
}

void rescan_min_max(StatWindowStats& s, const Tsbuf* b) {
  bool first = true;
  for (const TsbufRecord* r = tsbuf_oldest(b); r; r = tsbuf_newer(b, r)) {
    const double v = sample_value(r);
    if (first || v < s.minimum) s.minimum = v;
    if (first || v > s.maximum) s.maximum = v;
    first = false;
  }
}

}  // namespace

void stat_window_update(StatWindow* w) {
  StatWindowStats& s = w->stats;
  const Tsbuf* b = tsbuf_window_buffer(w->window);
  const TsbufRecord* r = tsbuf_oldest(b);
  if (!r) {
    stats_zero(s);
    return;
  }
  stats_single(s, tsbuf_key(r), sample_value(r));
  for (r = tsbuf_newer(b, r); r; r = tsbuf_newer(b, r)) fold_in(s, tsbuf_key(r), sample_value(r));
  finish(s, tsbuf_count(b));
}

// The change callback of every statistics window.
static void stat_window_on_change(int change, const TsbufRecord* record, TsbufWindow*, void* user) {
  StatWindow* w = static_cast<StatWindow*>(user);
  StatWindowStats& s = w->stats;
  const Tsbuf* b = tsbuf_window_buffer(w->window);
  const int n = tsbuf_count(b);
  // The buffer already reflects the change, so a rebuild from it replaces the incremental update
  // and must not be followed by one.
  if (++s.change_counter >= s.recompute_period) {
    s.change_counter = 0;
    stat_window_update(w);
    return;
  }
  if (n == 0 || change == kTsbufCleared) {
    stats_zero(s);
    return;
  }
  // Restarting from the single sample also moves `t0` to its key. For a first sample it is
  // required: folding into zeroed statistics would count 0 as a minimum or maximum.
  if (n == 1) {
    const TsbufRecord* only = tsbuf_oldest(b);
    stats_single(s, tsbuf_key(only), sample_value(only));
    return;
  }
  const double value = sample_value(record);
  // Removal subtracts what was added because `t0` changes only where the sums are reset with it;
  // moving it alone would corrupt them.
  const double dt = double(tsbuf_key(record)) - s.t0;
  if (change == kTsbufRemoved) {
    s.sum -= value;
    s.sum_dt -= dt;
    s.sum_dt_squared -= dt * dt;
    s.sum_value_dt -= value * dt;
    // A departed extreme cannot be undone from running values, so the remaining samples are
    // scanned. Without kStatMinMax the extremes only widen until the next rebuild.
    if ((s.flags & kStatMinMax) && (value == s.minimum || value == s.maximum)) rescan_min_max(s, b);
  } else {
    fold_in(s, tsbuf_key(record), value);
  }
  finish(s, n);
}

StatWindow* stat_window_create(int minimum, int maximum, float span, int flags,
                               int recompute_period, int refuse_equal_keys) {
  if (recompute_period <= 0) return nullptr;
  StatWindow* w = new (std::nothrow) StatWindow{};
  if (!w) return nullptr;
  w->stats.flags = (flags & kStatLine) ? flags | kStatMean : flags;
  w->stats.recompute_period = recompute_period;
  // `w` is the callback's user value, so it must outlive the window. Creation reports nothing, so
  // the callback does not run before `w->window` is set.
  w->window = tsbuf_window_create(sizeof(double), minimum, maximum, span, stat_window_on_change, w,
                                  refuse_equal_keys);
  if (!w->window) {
    delete w;
    return nullptr;
  }
  return w;
}

void stat_window_free(StatWindow* w) {
  if (!w) return;
  tsbuf_window_free(w->window);
  delete w;
}

int stat_window_add(StatWindow* w, float key, double value) {
  // A NaN or infinity would stay in the running sums even after its sample was removed, until the
  // next rebuild.
  if (!std::isfinite(value)) return 0;
  return tsbuf_push_window(w->window, &value, key);
}

void stat_window_clear(StatWindow* w) { tsbuf_window_clear(w->window); }
const StatWindowStats& stat_window_stats(const StatWindow* w) { return w->stats; }
int stat_window_count(const StatWindow* w) { return tsbuf_count(tsbuf_window_buffer(w->window)); }
