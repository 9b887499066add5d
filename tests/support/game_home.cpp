/*
 * Prepares the scratch folder a child game runs in and builds the environment that points the
 * child there. The constructor makes the run folder first, then lets the demo builder fill the
 * game folder when one is given. The keyed environment is the plain one with the preload, gate and
 * key variables added, and open_gate() later creates the file those keys may be waiting for.
 */
#include "tests/support/game_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/child.h"

namespace {

constexpr int kBuildMs = 60000;  // the demo builder's longest run

}  // namespace

ChildGameHome::ChildGameHome(const char* mkdemo, const char* key_script) : key_script_(key_script) {
  std::filesystem::create_directories(run);
  if (mkdemo) {
    // A failed build is recorded as a test failure, but the constructor still runs to its end.
    ChildProcess builder(mkdemo, {dir.path()}, dir.path(), {});
    EXPECT_EQ(builder.wait(kBuildMs), 0) << builder.stderr_text();
  }
}

ChildGameHome::Env ChildGameHome::env() const {
  return {{"HOME", dir.path()},         {"XDG_CONFIG_HOME", dir.path() + "/.config"},
          {"XDG_RUNTIME_DIR", run},     {"SDL_VIDEODRIVER", "offscreen"},
          {"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

ChildGameHome::Env ChildGameHome::env(const std::string& keys) const {
  Env e = env();
  if (!key_script_) {
    ADD_FAILURE() << "keys for a game home without the key script";
    return e;
  }
  // The plain environment already holds ASAN_OPTIONS, so the second option is joined on with a
  // colon: "detect_leaks=0:verify_asan_link_order=0".
  for (auto& [name, value] : e)  // the preloaded keys come before the checker
    if (name == "ASAN_OPTIONS") value += ":verify_asan_link_order=0";
  e.push_back({"LD_PRELOAD", key_script_});
  e.push_back({"RVA2_TEST_GATE", gate});
  e.push_back({"RVA2_TEST_KEYS", keys});
  return e;
}

void ChildGameHome::open_gate() const {
  if (!std::filesystem::exists(gate)) write_file_text(gate, "open\n");
}

std::string ChildGameHome::lock_path() const {
  return run + "/RVA2_MUTEX." + std::to_string(getuid()) + ".lock";
}
