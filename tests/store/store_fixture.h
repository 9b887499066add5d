// Helpers of the store tests: files written into a scratch folder, and a
// plain description of a key's type and value read from the data model.
#pragma once
#include <gtest/gtest.h>

#include <strings.h>
#include "tests/support/case_names.h"

#include <charconv>
#include <cstring>
#include <string>

#include "store/store.h"
#include "tests/support/fatal.h"

inline const StoreSection* find_section(const Store* store, const char* name) {
  for (const StoreSection* s = store->db->first_section; s; s = s->next)
    if (strcasecmp(s->name, name) == 0) return s;
  return nullptr;
}

inline const StoreKey* find_key(const Store* store, const char* section, const char* key) {
  const StoreSection* s = find_section(store, section);
  if (!s) return nullptr;
  for (const StoreKey* k = s->first_key; k; k = k->next)
    if (strcasecmp(k->name, key) == 0) return k;
  return nullptr;
}

inline std::string shortest(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

// "int 5", "float 0.5", "string abc", "data 0aff", "int[] 1,2", "float[] 1,2.5",
// "string[] a|b", "empty[]", or "missing".
inline std::string describe(const StoreKey* k) {
  if (!k) return "missing";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  switch (k->type & STORE_TYPE_MASK) {
    case STORE_INT: return "int " + std::to_string(k->value.i);
    case STORE_FLOAT: return "float " + shortest(k->value.f);
    case STORE_STRING: return "string " + std::string(static_cast<const char*>(k->value.p));
    case STORE_DATA:
      out = "data ";
      for (int i = 0; i < k->count; ++i) {
        unsigned char b = static_cast<const unsigned char*>(k->value.p)[i];
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out;
    case STORE_INT_ARRAY:
      out = "int[] ";
      for (int i = 0; i < k->count; ++i)
        out += (i ? "," : "") + std::to_string(static_cast<const int*>(k->value.p)[i]);
      return out;
    case STORE_FLOAT_ARRAY:
      out = "float[] ";
      for (int i = 0; i < k->count; ++i)
        out += (i ? "," : "") + shortest(static_cast<const float*>(k->value.p)[i]);
      return out;
    case STORE_STRING_ARRAY:
      out = "string[] ";
      for (int i = 0; i < k->count; ++i)
        out += (i ? "|" : "") + std::string(static_cast<const char* const*>(k->value.p)[i]);
      return out;
    case STORE_EMPTY_ARRAY: return "empty[]";
    default: return "type " + std::to_string(k->type & STORE_TYPE_MASK);
  }
}

// A fresh store per test and a scratch folder for its files.
struct StoreTest : ::testing::Test {
  TempDir dir;
  Store* store = nullptr;

  void SetUp() override {
    store = store_create();
    ASSERT_NE(store, nullptr);
  }
  void TearDown() override { store_free(store); }

  std::string path(const char* name) const { return dir.file(name); }

  // Writes `text` to a file and loads it into the store; the load's result.
  int load_text(const std::string& text, const char* name = "in.str") {
    write_file_text(path(name), text);
    return store_load_file(store, path(name).c_str());
  }

  // Saves the store to a file and returns the file's text. Stores are
  // written in text mode, so every line ends in CR LF on disk; the text
  // comes back with plain line feeds.
  std::string save_text(const char* name = "out.str") {
    EXPECT_EQ(store_set_filename(store, path(name).c_str()), 0);
    EXPECT_EQ(store_save(store), 0);
    std::string disk = read_file_text(path(name));
    std::string text;
    for (size_t i = 0; i < disk.size(); ++i) {
      if (disk[i] == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n') continue;
      EXPECT_FALSE(disk[i] == '\n' && (i == 0 || disk[i - 1] != '\r')) << "bare LF at " << i;
      text += disk[i];
    }
    return text;
  }
};
