// The menu shell on the demo data, wired as the program wires it and drawn
// on the headless OpenGL device (see demo_driver_fixture.h): the program's
// and the shell's state afresh, the demo folder, and after start_shell the
// engine and the shell's wiring. Subclasses add their own neighbours.
#pragma once
#include <string>
#include <vector>

#include "tests/support/demo_driver_fixture.h"

class DemoShellTest : public DemoDriverTest {
 protected:
  // `mkdemo`: the test program's RVA2_MKDEMO_PATH.
  explicit DemoShellTest(const char* mkdemo) : mkdemo_(mkdemo) {}
  void SetUp() override;
  // Shuts the shell down when it runs, stops the engine, resets the shell
  // and the program's stacks, frees the subclass's state, leaves the folder.
  void TearDown() override;
  // What the subclass set up around the shell (catalogues, stores), freed
  // after the shell and before the pack layer stops.
  virtual void free_program_state() {}

  // The engine (start_engine) and the program's wiring of the shell.
  void start_shell();
  // Starts the shell on `page`; false, with why, when the machine has no
  // headless OpenGL device (the test then skips). Other faults propagate.
  bool open_shell(const char* page, std::string* why);
  // Runs one shell frame and reads its picture back into rgb_ (written as
  // `name`.ppm when RVA2_TEST_FRAMES asks), then begins the next scene.
  void draw(const std::string& name);
  Rgb at(int x, int y) const { return probe(rgb_, width_, x, y); }
  // True when some pixel of the row span is text: blue on a button, black
  // in a title.
  bool has_text(int x0, int x1, int y) const;

  std::vector<char> rgb_;

 private:
  const char* mkdemo_;
};
