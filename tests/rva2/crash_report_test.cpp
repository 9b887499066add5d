/*
 * Runs the crashing child program to its end in a temporary home folder, then checks its exit
 * status and the error log it left under Documents. The log is read only after the wait, when the
 * child can write no more.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/child.h"
#include "tests/support/fatal.h"

TEST(CrashReport, AFaultWritesTheReportAndReachesTheSystem) {
  TempDir home;
  // With handle_segv=0 the address sanitizer installs no handler of its own for the fault, so the
  // program's handler gets it.
  ChildProcess child(RVA2_CRASH_CHILD_PATH, {}, home.path(),
                     {{"HOME", home.path()},
                      {"XDG_CONFIG_HOME", home.path() + "/.config"},
                      {"ASAN_OPTIONS", "handle_segv=0:detect_leaks=0"}});
  int code = child.wait(20000);
  // On Linux SIGSEGV is 11, which makes 139.
  EXPECT_EQ(code, 128 + SIGSEGV);  // the fault goes on to the system afterwards
  std::string report = read_file_text(home.path() + "/Documents/errorlog.txt");
  ASSERT_FALSE(report.empty());
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(report.rfind("\r\n\r\n\r\nRVA2 1.00\r\n", 0), 0u);
  for (const char* expected :
       {"crash_child caused an Access Violation in module crash_child at ",
        "Exception handler called in main thread.\r\n", "Error occurred at ",
        " processor(s), type ", " MBytes physical memory.\r\n",
        "Write to location 00000010 caused an access violation.\r\n", "\r\nRegisters:\r\n",
        "Bytes at CS:EIP:\r\n", "\r\nStack dump:\r\n",
        "\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n",
        ", loaded at 0x"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  // Every line ends in CR LF.
  for (size_t i = report.find('\n'); i != std::string::npos; i = report.find('\n', i + 1))
    ASSERT_EQ(report[i - 1], '\r') << "at " << i;
}
