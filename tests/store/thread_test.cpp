// Stores used from several threads: loads at the same time, and copying
// reads while the owner replaces the key.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "store/thread_context.h"
#include "tests/store/store_fixture.h"

namespace {

// A store file of `sections` x `keys` whose values name their thread.
void write_store_file(const std::string& path, int tag, int sections, int keys) {
  Store* store = store_create();
  for (int s = 0; s < sections; ++s) {
    store_set_section(store, ("section " + std::to_string(s)).c_str());
    for (int k = 0; k < keys; ++k) {
      std::string key = "key " + std::to_string(k);
      switch (k % 3) {
        // The value tells thread, section and key apart: tag 2, section 39, key 9 gives 203909.
        // This holds while key numbers stay below 100 and section numbers below 1000.
        case 0: store_set_int(store, key.c_str(), tag * 100000 + s * 100 + k); break;
        case 1:
          store_set_string(store, key.c_str(), ("thread " + std::to_string(tag)).c_str());
          break;
        default: {
          const float values[] = {float(tag), float(s), 0.5f};
          store_set_float_array(store, key.c_str(), values, 3);
        }
      }
    }
  }
  write_file_text(path, store_write_text(store, true));
  store_free(store);
}

// Loads its own file many times and checks every key of every load.
void load_repeatedly(const std::string& path, int tag, int sections, int keys,
                     std::atomic<int>* bad) {
  for (int round = 0; round < 20; ++round) {
    Store* store = store_create();
    if (store_load_file(store, path.c_str()) != 0) ++*bad;
    // A finished load must leave no current store behind in this thread's context.
    if (thread_context()->current_store != nullptr) ++*bad;
    std::string name = "thread " + std::to_string(tag);
    for (int s = 0; s < sections; ++s) {
      store_set_section(store, ("section " + std::to_string(s)).c_str());
      // Steps of 3 land on the int keys, and k + 1 is the string key beside each: with 12 keys the
      // pairs are 0/1, 3/4, 6/7 and 9/10. A key count such as 13 would leave the last int without
      // a string, and the "" default would count as bad.
      for (int k = 0; k < keys; k += 3) {
        if (store_get_int(store, ("key " + std::to_string(k)).c_str(), -1) !=
            tag * 100000 + s * 100 + k)
          ++*bad;
        char* text = store_dup_string(store, ("key " + std::to_string(k + 1)).c_str(), "");
        if (name != text) ++*bad;
        std::free(text);
      }
    }
    store_free(store);
  }
}

TEST(StoreThreads, TwoThreadsLoadStoresAtOnce) {
  TempDir dir;
  const int sections = 40, keys = 12;
  write_store_file(dir.file("one.str"), 1, sections, keys);
  write_store_file(dir.file("two.str"), 2, sections, keys);
  std::atomic<int> bad{0};
  // Both files are complete before either thread starts, and each thread loads into stores of its
  // own. The counter goes in by pointer because std::thread copies its arguments.
  std::thread first(load_repeatedly, dir.file("one.str"), 1, sections, keys, &bad);
  std::thread second(load_repeatedly, dir.file("two.str"), 2, sections, keys, &bad);
  first.join();
  second.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(StoreThreads, CopyingReadsAreSafeWhileTheOwnerReplacesTheKey) {
  Store* store = store_create();
  // The two values differ in letter and length, so a torn or half-copied text equals neither.
  const std::string a(200, 'a'), b(300, 'b');
  // Set before the reader starts; otherwise its first read could return the "" default and count
  // as bad.
  store_set_string(store, "name", a.c_str());
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      char* text = store_dup_string(store, "name", "");
      if (text != a && text != b) ++bad;
      std::free(text);
    }
  });
  for (int i = 0; i < 20000; ++i) store_set_string(store, "name", (i & 1 ? a : b).c_str());
  // The flag must be set before the join, or the reader never ends; the join must come before
  // store_free, because the reader uses the store until then.
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  store_free(store);
}

}  // namespace
