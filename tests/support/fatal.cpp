/*
 * Turns process-wide effects into things a test can catch or undo. Fatal errors and exits become
 * exceptions through hooks, message boxes go into a shared list, and the folder, directory and
 * environment classes restore the old state in their destructors. The hooks and the list are
 * global, so objects that use them affect the whole test program.
 */
#include "tests/support/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/etrace.h"
#include "platform/msgbox.h"
#include "platform/process.h"

namespace {

void throwing_hook(const char* message, const char* module, int line) {
  throw FatalError(message, module, line);
}

void throwing_exit(int code) { throw ProcessExit{code}; }

std::mutex g_box_lock;
std::vector<MsgBoxCapture::Box> g_boxes;

bool capture_box(const char* title, const char* text, plat::MsgBoxIcon) {
  std::lock_guard<std::mutex> hold(g_box_lock);
  g_boxes.push_back({title, text});
  return true;
}

}  // namespace

void install_fatal_hook() { etrace_set_fatal_hook(throwing_hook); }

ExitAsException::ExitAsException() {
  // With no hook the real fatal report runs, and its exit then arrives as ProcessExit.
  etrace_set_fatal_hook(nullptr);
  etrace_test_reset();
  plat::process_set_exit_hook(throwing_exit);
}

ExitAsException::~ExitAsException() {
  plat::process_set_exit_hook(nullptr);
  etrace_test_reset();
  install_fatal_hook();
}

MsgBoxCapture::MsgBoxCapture() {
  // The list outlives each capture, so boxes from an earlier one are dropped before recording
  // starts.
  clear();
  plat::msgbox_set_capture(capture_box);
}
MsgBoxCapture::~MsgBoxCapture() { plat::msgbox_set_capture(nullptr); }
const std::vector<MsgBoxCapture::Box>& MsgBoxCapture::boxes() const { return g_boxes; }
void MsgBoxCapture::clear() {
  std::lock_guard<std::mutex> hold(g_box_lock);
  g_boxes.clear();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rva2-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedChdir::ScopedChdir(const std::string& path) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}
ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* v = std::getenv(name)) {
    // Tells a variable that was set but empty from one that was not set, which the destructor must
    // unset again. The value is copied before setenv can replace it.
    had_ = true;
    old_ = v;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}
ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held; the folder must already exist, as none is made here.
void write_file_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}
