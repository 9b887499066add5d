// A scratch game folder with cars, skins with shop cars and their parameter
// files, and the shop, garage and career state emptied around each test.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tests/support/catalogue_fixture.h"

class CareerTest : public CatalogueTest {
 protected:
  CareerTest();
  ~CareerTest() override;
  // A car with its upgrade arrays (levels 0..2), "qs2 filename", its own
  // parameter file (wheel radii, rev ratio) and `params` lines added.
  void add_shop_model(const std::string& folder, const std::string& class_name,
                      const std::string& english, const std::string& params = "",
                      const std::string& upgrades = "");
  // Shop car `number` of `skin`: a complete factory set-up; `keys` lines
  // replace or add keys of its section.
  void add_shop_car(const std::string& skin, int number, const std::string& avail,
                    const std::map<std::string, std::string>& keys = {});
  // Writes every skin's store (car, English name, shop sections), the shared
  // parameters, and builds the car, skin and shop catalogues.
  void build();

  struct SkinData {
    std::string car, english;
    std::vector<std::map<std::string, std::string>> cars;
  };
  std::map<std::string, SkinData> skins;
  std::vector<std::string> skin_order;
  void add_skin_for(const std::string& skin, const std::string& car, const std::string& english);

  // The quick-race pages' buttons and controls, loaded into the shell over
  // a fresh shell store (freed afterwards), with the groups prepared.
  void load_pages();
  // Shell store reads.
  int shell_int(const char* section, const char* key, int def = -99);
  std::string shell_text(const char* section, const char* key);
  Store* shell_store = nullptr;
};
