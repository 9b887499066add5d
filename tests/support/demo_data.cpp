/*
 * Builds the demo data once and copies it into each folder a test asks for. The first call runs
 * the builder as a child process into a temporary folder held in `g_built`; later calls with the
 * same program only copy from there.
 */
#include "tests/support/demo_data.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "tests/support/child.h"
#include "tests/support/fatal.h"

namespace fs = std::filesystem;

namespace {

// The sanitized builder on a machine busy with a full parallel test run.
constexpr int kBuildDeadlineMs = 300000;

struct BuiltData {
  std::string program;
  std::unique_ptr<TempDir> folder;  // null until built
};
BuiltData g_built;

}  // namespace

::testing::AssertionResult write_demo_data(const char* mkdemo, const std::string& folder) {
  if (!g_built.folder || g_built.program != mkdemo) {
    auto built = std::make_unique<TempDir>();
    ChildProcess child(mkdemo, {built->path()}, built->path(), {});
    const int code = child.wait(kBuildDeadlineMs);
    if (code != 0)
      return ::testing::AssertionFailure() << mkdemo << " ended with " << code << ":\n"
                                           << child.stderr_text();
    // Stored only after success, so a failed build is tried again on the next call. `child` keeps
    // its stderr file in the built folder and deletes it when this block ends, before the copying
    // starts.
    g_built.program = mkdemo;
    g_built.folder = std::move(built);
  }
  const fs::path from = g_built.folder->path();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(from, ec)) {
    const fs::path to = fs::path(folder) / fs::relative(e.path(), from, ec);
    // Each step runs only while `ec` is clear, so the message below reports the first failure.
    if (!ec) {
      if (e.is_directory()) {
        fs::create_directories(to, ec);
      } else {
        fs::create_directories(to.parent_path(), ec);
        if (!ec) fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing, ec);
        // A copied file gets a fresh time, so the built file's time is put back on it.
        if (!ec) fs::last_write_time(to, e.last_write_time(), ec);
      }
    }
    if (ec) return ::testing::AssertionFailure() << "copying " << e.path() << ": " << ec.message();
  }
  if (ec) return ::testing::AssertionFailure() << "listing " << from << ": " << ec.message();
  return ::testing::AssertionSuccess();
}
