// Seeds of the ".str" fuzz target: hand-typed texts with every kind of
// token, escapes, comments and broken lines, and the text our own writer
// makes of a store holding every value type.
#include <string>

#include "store/store.h"
#include "tests/support/fuzz/fuzz_support.h"

int main(int argc, char** argv) {
  SeedFolder seeds(argc, argv);
  seeds.write("str",
              std::string("top = 1\n[graphics]\nwidth = 640\nscale = 1.5\nname = \"oval\"\n"));
  seeds.write("str",
              std::string("[a\\]b]\r\nk\\=ey = bare text ; comment\r\nd = #0a1B\r\ne = #\r\n"));
  seeds.write("str", std::string("ints = {1, -2, +3}\nfloats = {1.5, .5e1, 2.}\n"
                                 "texts = {\"a,b\", c\\;d, e}\nnone = { }\n"));
  seeds.write("str",
              std::string("big = 99999999999\nhuge = 1.0e400\nodd = #0a1\n\"q\" = \"x\" y\n"));
  seeds.write("str", std::string("[s]\n= 5\n[\nk = {1, 2.5}\nk = \"unterminated\n"));
  Store* store = store_create();
  if (!store) return 1;
  store_set_int(store, "count", 3);
  store_set_float(store, "ratio", 0.25f);
  store_set_string(store, "name", "a \"quoted\" ; text = 12");
  const int ints[] = {1, 2, 3};
  store_set_int_array(store, "ints", ints, 3);
  seeds.write("str", store_write_text(store, true));
  store_free(store);
  return seeds.done();
}
