// The built game as a child process of a test: one scratch folder that is
// its game folder (the demo data the built builder writes there) and its
// home (HOME, XDG_CONFIG_HOME under ".config", XDG_RUNTIME_DIR "run"), and
// the environment the child gets: those folders, the headless drivers, and
// with keys, the preloaded key script (tests/rva2/key_script_shim.cpp) with
// its gate file. The game's LAN search goes where `loopback_lan_game_store`
// points it; a server the game starts reads its settings under ".config"
// (`loopback_lan_server_settings`).
//
// Main thread.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fatal.h"

class ChildGameHome {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  // `mkdemo`: the test's RVA2_MKDEMO_PATH, or null for a folder with no
  // game data; `key_script`: its RVA2_KEY_SCRIPT_SHIM_PATH, or null when
  // no keys are typed. A failed build of the data fails the test.
  ChildGameHome(const char* mkdemo, const char* key_script);

  // The game's environment, and the same with `keys` typed by the script.
  Env env() const;
  Env env(const std::string& keys) const;
  // The key script's gate: its keys after a "gate" step wait for this file.
  void open_gate() const;
  // The instance lock the game holds while it runs.
  std::string lock_path() const;

  TempDir dir;
  const std::string run = dir.path() + "/run";
  const std::string gate = run + "/gate";

 private:
  const char* key_script_;
};
