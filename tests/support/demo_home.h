// The folders of a road that runs the program in this process: a scratch
// game folder the demo builder has just written, and a scratch home that
// takes the program's settings, documents and runtime files (HOME,
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR point there). While the object lives
// the environment names the home and the working folder is the game folder;
// both are put back and the folders removed when it goes. The program runs
// headless (SDL's offscreen video and dummy sound) unless the environment
// names other drivers, in a benchmark as in a test.
//
// Main thread; one at a time (the environment and working folder are the
// process's). A test checks built() before it runs the program.
#pragma once
#include <string>

#include "tests/support/fatal.h"

class DemoHome {
 public:
  // `mkdemo`: the test program's RVA2_MKDEMO_PATH.
  explicit DemoHome(const char* mkdemo);
  // The demo builder ended with 0; else builder_errors() holds its standard
  // error.
  bool built() const { return built_; }
  const std::string& builder_errors() const { return builder_errors_; }
  const std::string& game() const { return game_.path(); }
  const std::string& home() const { return home_.path(); }

 private:
  TempDir game_, home_;
  std::string builder_errors_;
  bool built_;
  ScopedEnv home_env_, config_env_, run_env_;
  ScopedChdir in_game_;
};
