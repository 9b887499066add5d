// What the driver needs of a settings store: typed reads that name their
// default, writes, and saving. The render options "render.str" and the game
// store "rva2.str" are reached through this interface; the connection to the
// settings-store module lives in d3d8_store_link.cpp alone. Section "" is a
// store's root section. Main thread only.
#pragma once
#include <map>
#include <string>
#include <utility>

class D3D8Settings {
 public:
  virtual ~D3D8Settings() = default;
  virtual int get_int(const char* section, const char* key, int def) = 0;
  virtual float get_float(const char* section, const char* key, float def) = 0;
  virtual std::string get_string(const char* section, const char* key, const char* def) = 0;
  virtual void set_int(const char* section, const char* key, int value) = 0;
  virtual void set_float(const char* section, const char* key, float value) = 0;
  // Writes the store to its file; false (with the reason) on failure.
  virtual bool save(std::string* error) = 0;
};

// A store in memory (tests, and the stand-in until the settings store is
// connected). Values of the other type read as the default.
class D3D8MemorySettings : public D3D8Settings {
 public:
  int get_int(const char* section, const char* key, int def) override {
    auto it = ints.find({section, key});
    return it == ints.end() ? def : it->second;
  }
  float get_float(const char* section, const char* key, float def) override {
    auto it = floats.find({section, key});
    return it == floats.end() ? def : it->second;
  }
  std::string get_string(const char* section, const char* key, const char* def) override {
    auto it = strings.find({section, key});
    return it == strings.end() ? std::string(def) : it->second;
  }
  void set_int(const char* section, const char* key, int value) override {
    ints[{section, key}] = value;
  }
  void set_float(const char* section, const char* key, float value) override {
    floats[{section, key}] = value;
  }
  bool save(std::string*) override {
    ++saves;
    return true;
  }
  bool has_int(const char* section, const char* key) const {
    return ints.count({section, key}) != 0;
  }

  using Key = std::pair<std::string, std::string>;
  std::map<Key, int> ints;
  std::map<Key, float> floats;
  std::map<Key, std::string> strings;
  int saves = 0;
};

// The connection to the settings stores.
struct D3D8StoreLink {
  // Creates and loads the render options store from `path` (a game path);
  // null with the store's error text when it cannot be loaded.
  D3D8Settings* (*open_options)(const char* path, std::string* error);
  // The game store "rva2.str" (not owned; null when there is none yet).
  D3D8Settings* (*game_store)();
};

// The link in use: the default one of d3d8_store_link.cpp, or one a test
// installs (nullptr restores the default).
const D3D8StoreLink& D3D8_GetStoreLink();
void D3D8_SetStoreLink(const D3D8StoreLink* link);
