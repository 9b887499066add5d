// The driver's connection to the settings stores: the render options
// "render.str" are a Store of their own, and the game store is `main_store`.
#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "store/main_store.h"
#include "store/own_file.h"
#include "store/store.h"

namespace {

// A settings store seen through the driver's interface. Reads and writes
// name their section each time, so the store's current section is the last
// one the driver used.
class StoreSettings : public D3D8Settings {
 public:
  StoreSettings(Store* store, bool owned) : store_(store), owned_(owned) {}
  ~StoreSettings() override {
    if (owned_) store_free(store_);
  }
  int get_int(const char* section, const char* key, int def) override {
    store_set_section(store_, section);
    return store_get_int(store_, key, def);
  }
  float get_float(const char* section, const char* key, float def) override {
    store_set_section(store_, section);
    return store_get_float(store_, key, def);
  }
  std::string get_string(const char* section, const char* key, const char* def) override {
    store_set_section(store_, section);
    const char* v = store_get_string(store_, key, def);
    return v ? std::string(v) : std::string();
  }
  void set_int(const char* section, const char* key, int value) override {
    store_set_section(store_, section);
    store_set_int(store_, key, value);
  }
  void set_float(const char* section, const char* key, float value) override {
    store_set_section(store_, section);
    store_set_float(store_, key, value);
  }
  bool save(std::string* error) override {
    if (own_store_save(store_) == 0) return true;
    if (error) *error = store_error_text(store_get_error(store_));
    return false;
  }
  Store* store() const { return store_; }

 private:
  Store* store_;
  bool owned_;
};

// The render options are the game's own file: a damaged one is set aside
// and told, and the options start afresh from the driver's defaults.
D3D8Settings* open_store_options(const char* path, std::string* error) {
  Store* store = store_create();
  if (!store) {
    if (error) *error = "out of memory";
    return nullptr;
  }
  store_set_filename(store, path);
  own_store_load(store);
  return new StoreSettings(store, true);
}

D3D8Settings* main_game_store() {
  static StoreSettings* wrapper = nullptr;
  static Store* wrapped = nullptr;
  if (!main_store) return nullptr;
  if (wrapped != main_store) {
    delete wrapper;
    wrapper = new StoreSettings(main_store, false);
    wrapped = main_store;
  }
  return wrapper;
}

const D3D8StoreLink kDefaultLink = {open_store_options, main_game_store};
const D3D8StoreLink* g_link = &kDefaultLink;

}  // namespace

const D3D8StoreLink& D3D8_GetStoreLink() { return *g_link; }
void D3D8_SetStoreLink(const D3D8StoreLink* link) { g_link = link ? link : &kDefaultLink; }

Store* D3D8_GetOptionsStoreHandle() {
  auto* s = dynamic_cast<StoreSettings*>(D3D8_GetOptionsStore());
  return s ? s->store() : nullptr;
}
