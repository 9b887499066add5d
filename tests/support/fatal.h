// Test support: fatal errors as exceptions, captured message boxes and
// scratch folders.
//
// The test main installs a fatal hook that throws FatalError, so any
// `etrace_fatal` in code under test becomes an exception carrying the exact
// message text, module and line. EXPECT_FATAL asserts the message.
//
// Leaks: in the game a fatal error ends the process, so what the failing call
// had allocated is never freed. EXPECT_FATAL runs its statement with leak
// tracking paused on this thread (LeaksOfFatalPathIgnored), so that memory
// is not reported; a test that catches a fatal error by hand does the same.
#pragma once
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define RVA2_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RVA2_LEAK_CHECKS 1
#endif
#endif
#ifdef RVA2_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

#include <stdexcept>
#include <string>
#include <vector>

struct FatalError : std::runtime_error {
  FatalError(const std::string& message, const std::string& module_name, int line_number)
      : std::runtime_error(message), module(module_name), line(line_number) {}
  std::string module;
  int line;
};

// Thrown by the exit hook that `ExitAsException` installs.
struct ProcessExit {
  int code;
};

// Installs the throwing fatal hook (the test main does this once).
void install_fatal_hook();

// For tests of the real fatal report: removes the fatal hook and makes
// process exits throw ProcessExit; restores both on destruction.
class ExitAsException {
 public:
  ExitAsException();
  ~ExitAsException();
};

// Records every message box while alive.
class MsgBoxCapture {
 public:
  struct Box {
    std::string title, text;
  };
  MsgBoxCapture();
  ~MsgBoxCapture();
  const std::vector<Box>& boxes() const;
  void clear();
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the working folder for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& path);
  ~ScopedChdir();

 private:
  std::string old_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_, old_;
  bool had_ = false;
};

// While alive, what this thread allocates is not reported as a leak (a no-op
// without the leak checker).
class LeaksOfFatalPathIgnored {
 public:
#ifdef RVA2_LEAK_CHECKS
  LeaksOfFatalPathIgnored() { __lsan_disable(); }
  ~LeaksOfFatalPathIgnored() { __lsan_enable(); }
#else
  LeaksOfFatalPathIgnored() {}
  ~LeaksOfFatalPathIgnored() {}
#endif
  LeaksOfFatalPathIgnored(const LeaksOfFatalPathIgnored&) = delete;
  LeaksOfFatalPathIgnored& operator=(const LeaksOfFatalPathIgnored&) = delete;
};

std::string read_file_text(const std::string& path);
void write_file_text(const std::string& path, const std::string& text);

#define EXPECT_FATAL(statement, expected_message)                           \
  do {                                                                      \
    try {                                                                   \
      LeaksOfFatalPathIgnored fatal_path_;                                  \
      statement;                                                            \
      ADD_FAILURE() << "expected the fatal error: " << (expected_message);  \
    } catch (const FatalError& fatal_) {                                    \
      EXPECT_EQ(std::string(fatal_.what()), std::string(expected_message)); \
    }                                                                       \
  } while (0)
