/*
 * Runs fatal error reports end to end and checks what they leave behind: the dump file, the
 * clean-up callbacks, the message box and the exit code. Process exit is turned into an exception,
 * so a test can go on after a fatal error. Within a test a second fatal error counts as a nested
 * report unless etrace_test_reset comes between. Other cases cover the bounded line queue, the
 * trace log and message formatting.
 */
#include "core/etrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/cleanup.h"
#include "tests/support/fatal.h"

namespace {

std::string g_log;
void first() { g_log += "1"; }
void second() { g_log += "2"; }
void fails_again() {
  g_log += "F";
  ETRACE_FATAL("second failure");
}

// Runs the real report with the log folder in a scratch home.
struct EtraceReport : ::testing::Test {
  // Declared first because env_home takes its path from it; members are destroyed in reverse, so
  // the folder object also outlives that setting.
  TempDir home;
  ScopedEnv env_home{"HOME", home.path().c_str()};
  ScopedEnv env_config{"XDG_CONFIG_HOME", nullptr};
  MsgBoxCapture boxes;
  ExitAsException exits;

  void SetUp() override {
    cleanup_run_all();
    g_log.clear();
    // The members already exist here, so these paths are worked out while HOME points at the
    // scratch folder.
    etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
  }
  void TearDown() override { cleanup_run_all(); }

  // Returns the exit code, or -1 if the body came back without exiting. The plain function pointer
  // accepts only lambdas that capture nothing.
  int run_fatal(void (*body)()) {
    try {
      body();
    } catch (const ProcessExit& e) {
      return e.code;
    }
    return -1;
  }
};

}  // namespace

TEST_F(EtraceReport, LogPathsLiveInTheDocumentsFolder) {
  EXPECT_EQ(std::string(etrace_get_dump_path()), home.path() + "/Documents/error.log");
  EXPECT_EQ(std::string(etrace_get_crash_log_path()), home.path() + "/Documents/errorlog.txt");
  EXPECT_EQ(std::string(etrace_get_trace_log_path()), home.path() + "/Documents/logfile.txt");
}

TEST_F(EtraceReport, WritesTheDumpRunsCleanupNewestFirstAndShowsTheBox) {
  cleanup_push_frame();
  cleanup_register(first);
  cleanup_register(second);
  int code = run_fatal([] {
    etrace_set_location("/src/core/some_module.cpp", 42);
    // The argument itself contains %s. It has to come out unchanged in the box and the dump, which
    // fails if the finished message is used as a format again.
    etrace_fatal("Couldn't open data file %s", "x%sy.qs2");
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(g_log, "21");
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].title, "ERROR!");
  EXPECT_EQ(boxes.boxes()[0].text, "Couldn't open data file x%sy.qs2");

  std::string dump = read_file_text(etrace_get_dump_path());
  ASSERT_EQ(dump.rfind("** START DUMP: ", 0), 0u) << dump;
  // The first line carries a date that varies, so only its prefix is checked; the rest is compared
  // exactly.
  size_t date_end = dump.find('\n');
  EXPECT_EQ(dump.substr(date_end + 1),
            "\n** Error Information\n"
            "etrace: Couldn't open data file x%sy.qs2\n"
            "Module: some_module.cpp\n"
            "Line:   42\n\n");
}

TEST_F(EtraceReport, QueueKeepsOnlyTheNewestLinesFromAnyThreadAndTheTraceLogHasThemAll) {
  etrace_free_lines();
  etrace_write_trace_log(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 5000; ++i)
        etrace_queue_line("thread %d line %d of some length to fill the queue", t, i);
    });
  for (std::thread& t : threads) t.join();
  etrace_queue_line("the last line");
  etrace_write_trace_log(0);
  // Lines are at least 48 characters, so the 20000 from the threads come to over 900 KB and the
  // queue has to drop most of them.
  EXPECT_LE(etrace_queued_bytes(), 128u * 1024u);
  EXPECT_GT(etrace_queued_bytes(), 0u);
  const std::string log = read_file_text(etrace_get_trace_log_path());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 20001);
  // The fatal dump carries the newest lines.
  run_fatal([] { ETRACE_FATAL("full"); });
  const std::string dump = read_file_text(etrace_get_dump_path());
  EXPECT_NE(dump.find("the last line\n"), std::string::npos);
  EXPECT_EQ(dump.find("line 0 of"), std::string::npos);
}

TEST_F(EtraceReport, EarlierDumpsStayInTheFile) {
  run_fatal([] { ETRACE_FATAL("one"); });
  etrace_test_reset();
  run_fatal([] { ETRACE_FATAL("two"); });
  std::string dump = read_file_text(etrace_get_dump_path());
  EXPECT_NE(dump.find("etrace: one\n"), std::string::npos);
  EXPECT_NE(dump.find("etrace: two\n"), std::string::npos);
}

TEST_F(EtraceReport, FatalInsideTheReportShowsMultipleEtrace) {
  cleanup_push_frame();
  cleanup_register(first);
  // Registered last, so it runs first and raises the nested error before the other callback can
  // log its 1.
  cleanup_register(fails_again);
  int code = run_fatal([] { ETRACE_FATAL("first failure"); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(g_log, "F");  // the report stopped inside the clean-up
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Multiple etrace!");
}

TEST_F(EtraceReport, NoFrameStillShowsTheBox) {
  EXPECT_EQ(run_fatal([] { ETRACE_FATAL("early"); }), 1);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "early");
}

TEST_F(EtraceReport, UnopenableDumpFileSkipsTheDumpAndKeepsTheMessage) {
  ScopedEnv no_home("HOME", "/nonexistent/rva2-no-such-home");
  etrace_set_log_paths("logfile.txt", "error.log", "errorlog.txt");
  // The documents folder cannot be made there, so the working folder is
  // used; point the dump into a folder that does not exist instead.
  TempDir other;
  {
    ScopedChdir cd(other.path());
    etrace_set_log_paths("logfile.txt", "missing-folder/error.log", "errorlog.txt");
  }
  // The dump cannot be opened in the missing folder, yet the clean-up and the box must still
  // happen.
  cleanup_register(first);
  EXPECT_EQ(run_fatal([] { ETRACE_FATAL("kept"); }), 1);
  EXPECT_EQ(g_log, "1");
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "kept");
}

TEST_F(EtraceReport, FatalOnAnotherThreadRunsTheCleanupOnce) {
  cleanup_register(first);
  int code = -1;
  std::thread worker([&] {
    // An exception that leaves a thread's function ends the whole process, so it is caught inside
    // the worker and the code is read after the join.
    try {
      ETRACE_FATAL("from a worker");
    } catch (const ProcessExit& e) {
      code = e.code;
    }
  });
  worker.join();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(g_log, "1");
  // A later fatal error anywhere is a second report.
  EXPECT_EQ(run_fatal([] { ETRACE_FATAL("again"); }), 1);
  EXPECT_EQ(boxes.boxes().back().text, "Multiple etrace!");
}

TEST(EtraceHook, TurnsFatalErrorsIntoExceptionsWithModuleAndLine) {
  try {
    // Both kinds of slash separate folders, so the module is c.cpp.
    etrace_set_location("a/b\\c.cpp", 7);
    etrace_fatal("value %d", 5);
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "value 5");
    EXPECT_EQ(e.module, "c.cpp");
    EXPECT_EQ(e.line, 7);
  }
}

TEST(FormatStatic, CutsAt999Characters) {
  std::string long_text(1500, 'x');
  EXPECT_EQ(std::string(format_static("%s", long_text.c_str())).size(), 999u);
}

TEST_F(EtraceReport, AFullTraceLogIsKeptAsTheOneBeforeWhenItStartsAnew) {
  etrace_write_trace_log(1);
  // A line is 5 digits, a space, 800 filler characters and a newline, 807 bytes. 20900 of them
  // make 16,866,300 bytes against 16,777,216 in 16 MiB, which leaves roughly 110 lines for the new
  // log.
  const std::string filler(800, 'x');
  // A little over 16 MiB of lines, and a few more in the new log.
  for (int i = 0; i < 20900; ++i) etrace_queue_line("%05d %s", i, filler.c_str());
  etrace_queue_line("the last line");
  etrace_write_trace_log(0);
  const std::string path = etrace_get_trace_log_path();
  const std::string now = read_file_text(path);
  const std::string before = read_file_text(path + ".1");
  EXPECT_LT(now.size(), 1024u * 1024u);
  // The last line is 14 characters with its newline; the size test keeps the subtraction from
  // wrapping on a short file.
  EXPECT_TRUE(now.size() > 14 && now.substr(now.size() - 14) == "the last line\n");
  EXPECT_GT(before.size(), 16u * 1024u * 1024u);
  EXPECT_EQ(before.rfind("00000 ", 0), 0u);
  // Every line is in one of the two.
  EXPECT_EQ(
      std::count(before.begin(), before.end(), '\n') + std::count(now.begin(), now.end(), '\n'),
      20901);
}
