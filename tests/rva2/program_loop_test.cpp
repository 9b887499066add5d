/*
 * Checks the shell behind the main loop: the stack of frame callbacks, the stack of
 * window-procedure hooks, activation, the message loop and the parsing of the command text. Small
 * functions pushed on the stacks record that they ran, and the tests compare that record after
 * calling shell_window_proc or shell_message_loop. A loop test ends because a frame or the
 * replaced wait function posts a quit message, whose code the loop returns. The option tests need
 * no fixture: they pass text to the parsers and compare the fields that come back.
 */
#include "rva2/program_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cleanup.h"
#include "store/main_store.h"
#include "store/store.h"
#include "tests/support/case_names.h"
#include "tests/support/fatal.h"

namespace {

// Shared record of calls: the order of the characters is the order in which callbacks and hooks
// ran.
std::string g_log;
void f1() { g_log += "1"; }
void f2() { g_log += "2"; }
void d1() { g_log += "d1"; }
void d2() { g_log += "d2"; }
void a1() { g_log += "a1"; }

// The stacks outlive a test, so they are reset on both sides of it; one test leaves its stack
// full. The tests also rely on the reset leaving the shell active, since most loop tests expect
// frames without setting shell_active. The counters g_frames and g_sleeps are not reset here; each
// test that uses them sets them.
struct ShellStacks : ::testing::Test {
  void SetUp() override {
    shell_test_reset();
    g_log.clear();
  }
  void TearDown() override { shell_test_reset(); }
};

}  // namespace

TEST_F(ShellStacks, CallbackStackOverflowsAtTheEleventhEntry) {
  for (int i = 0; i < kCallbackStackMax; ++i) shell_callback_push(f1, nullptr, nullptr);
  EXPECT_FATAL(shell_callback_push(f2, nullptr, nullptr), "callback stack overflow!");
  EXPECT_EQ(shell_callback_count(), kCallbackStackMax);
}

TEST_F(ShellStacks, RemovingAFramePushedTwiceRemovesBothAndKeepsOrder) {
  shell_callback_push(f1, nullptr, nullptr);
  shell_callback_push(f2, nullptr, nullptr);
  shell_callback_push(f1, nullptr, nullptr);
  // Removal goes by the frame function and takes out all entries that match, so f1, f2, f1 becomes
  // f2 alone.
  shell_callback_remove(f1);
  ASSERT_EQ(shell_callback_count(), 1);
  EXPECT_EQ(shell_callback_entry(0).frame, f2);
  shell_callback_remove(f1);  // absent: nothing changes
  EXPECT_EQ(shell_callback_count(), 1);
}

namespace {
// Leaves the handled flag alone, so its 5 must be dropped and the message passed on.
intptr_t hook_pass(plat::Window*, uint32_t, uintptr_t, intptr_t, int*) {
  g_log += "p";
  return 5;
}
// Sets the handled flag, which makes its 7 the result of shell_window_proc and stops the walk.
intptr_t hook_claim(plat::Window*, uint32_t, uintptr_t, intptr_t, int* handled) {
  g_log += "c";
  *handled = 1;
  return 7;
}
}  // namespace

TEST_F(ShellStacks, HooksRunOldestFirstUntilOneClaimsTheMessage) {
  shell_wndproc_push(hook_pass);
  shell_wndproc_push(hook_claim);
  shell_wndproc_push(hook_pass);
  EXPECT_EQ(shell_window_proc(nullptr, plat::MSG_USER, 0, 0), 7);
  // The second hook_pass, pushed after hook_claim, was not reached; otherwise the record would be
  // "pcp".
  EXPECT_EQ(g_log, "pc");
  shell_wndproc_remove(hook_claim);
  g_log.clear();
  EXPECT_EQ(shell_window_proc(nullptr, plat::MSG_USER, 0, 0), 0);  // default procedure
  EXPECT_EQ(g_log, "pp");
  // Two hooks are left after the removal, so filling starts from the current count rather than
  // from zero.
  for (int i = shell_wndproc_count(); i < kWndProcStackMax; ++i) shell_wndproc_push(hook_pass);
  EXPECT_FATAL(shell_wndproc_push(hook_pass), "Window Proc stack overflow!");
}

TEST_F(ShellStacks, ActivationRunsDeactivateFunctionsOnceAndWaitsForTheDevice) {
  shell_callback_push(f1, d1, a1);
  shell_callback_push(f2, d2, nullptr);
  shell_window_proc(nullptr, plat::MSG_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(shell_active, 0);
  shell_window_proc(nullptr, plat::MSG_ACTIVATEAPP, 0, 0);  // same state: nothing
  EXPECT_EQ(g_log, "d1d2");
  g_log.clear();
  // The flag works for one message: the activation it swallows also clears it, and the next one is
  // treated normally.
  shell_ignore_next_activation = 1;
  shell_window_proc(nullptr, plat::MSG_ACTIVATEAPP, 1, 0);  // swallowed
  EXPECT_EQ(shell_active, 0);
  EXPECT_EQ(shell_ignore_next_activation, 0);
  // No renderer device exists here: the program stays inactive and no
  // activate function runs until the device can be used.
  shell_window_proc(nullptr, plat::MSG_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(shell_active, 0);
  EXPECT_EQ(g_log, "");
}

TEST_F(ShellStacks, ScreenSaverAndMonitorPowerAreRefused) {
  EXPECT_EQ(shell_window_proc(nullptr, plat::MSG_SYSCOMMAND, plat::SC_SCREENSAVE, 0), 1);
  EXPECT_EQ(shell_window_proc(nullptr, plat::MSG_SYSCOMMAND, plat::SC_MONITORPOWER, 0), 1);
  // Another command code is not claimed and gives the default result 0.
  EXPECT_EQ(shell_window_proc(nullptr, plat::MSG_SYSCOMMAND, 0xF020, 0), 0);
}

TEST(ShellCommandText, CloTxtComesFirstWithOneBlankAndWhitespaceBecomesBlanks) {
  TempDir dir;
  // Declared after dir, so it is destroyed before it.
  ScopedChdir cd(dir.path());
  EXPECT_EQ(shell_build_command_text("-a\t-b"), "-a -b");
  write_file_text("clo.txt", "-nointro");
  EXPECT_EQ(shell_build_command_text(""), "-nointro ");
  write_file_text("clo.txt", "-x\r\n-y\n");
  // Each whitespace character becomes its own blank: \r\n gives two after -x, and the final \n
  // plus the separator give two after -y.
  EXPECT_EQ(shell_build_command_text("-z"), "-x  -y  -z");
  write_file_text("clo.txt", std::string(64 * 1024 + 1, 'a'));
  EXPECT_FATAL(shell_build_command_text(""), "file clo.txt exists but can't be opened?");
}

TEST(ShellOptions, NetworkNameGoesToTheCommsSettingsAsWritten) {
  Store* saved = main_store;
  // The test works on its own store and puts the program's pointer back at the end. The checks
  // between are EXPECTs, so the restore runs even when one fails; an ASSERT would return early and
  // skip it.
  main_store = store_create();
  shell_store_network_name(shell_parse_network_options("-connect 10.0.0.5"));
  store_push_section(main_store, "comms settings");
  // Without -name no key is written, so the null default comes back.
  EXPECT_EQ(store_get_string(main_store, "player name", nullptr), nullptr);
  store_pop_section(main_store);
  shell_store_network_name(
      shell_parse_network_options("-connect 10.0.0.5 -name \"Big Bob  Jr.\" -nointro"));
  store_push_section(main_store, "comms settings");
  EXPECT_STREQ(store_get_string(main_store, "player name", nullptr), "Big Bob  Jr.");
  store_pop_section(main_store);
  store_free(main_store);
  main_store = saved;
}

TEST(ShellOptions, IntroAndCreditsMatching) {
  EXPECT_TRUE(shell_text_has_nointro("-NoIntro"));
  EXPECT_TRUE(shell_text_has_nointro("x -nointro"));
  // An option that starts 255 characters into the text is not found.
  EXPECT_FALSE(shell_text_has_nointro(std::string(255, ' ') + "-nointro"));
}

struct ConnectCase {
  const char* text;
  bool connect;
  const char* address;
  int port;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// ConnectCase.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << case_identifier(c.text); }

class ShellConnect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ShellConnect, AddressAndPort) {
  const ConnectCase& c = GetParam();
  NetworkOptions o = shell_parse_network_options(c.text);
  EXPECT_EQ(o.connect, c.connect);
  EXPECT_STREQ(o.connect_address, c.address);
  EXPECT_EQ(o.connect_port, c.port);
}

// A port of 0, 70000 or -3 is outside the valid range and falls back to 32240 while the address is
// kept. The long host name is cut to 21 characters before its colon, so port 99 is lost with the
// rest and the default applies.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellConnect,
    ::testing::Values(ConnectCase{"-connect 10.0.0.5:2000", true, "10.0.0.5", 2000},
                      ConnectCase{"-connect 10.0.0.5", true, "10.0.0.5", 32240},
                      ConnectCase{"-connect \"10.0.0.5\"", true, "10.0.0.5", 32240},
                      ConnectCase{"-connect \"10.0.0.5:2001\"", true, "10.0.0.5", 2001},
                      ConnectCase{"-connect 10.0.0.5 -name bob", true, "10.0.0.5", 32240},
                      ConnectCase{"-connect 10.0.0.5:0", true, "10.0.0.5", 32240},
                      ConnectCase{"-connect 10.0.0.5:70000", true, "10.0.0.5", 32240},
                      ConnectCase{"-connect 10.0.0.5:-3", true, "10.0.0.5", 32240},
                      ConnectCase{"-connect a.very.long.host.name.example:99", true,
                                  "a.very.long.host.name", 32240},
                      ConnectCase{"-nointro", false, "", 32240}),
    case_text);

struct HostCase {
  const char* text;
  bool host;
  const char* address;
  int port;
  const char* server_name;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << case_identifier(c.text); }

class ShellHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ShellHost, AddressPortAndName) {
  const HostCase& c = GetParam();
  NetworkOptions o = shell_parse_network_options(c.text);
  EXPECT_EQ(o.host, c.host);
  EXPECT_STREQ(o.host_address, c.address);
  EXPECT_EQ(o.host_port, c.port);
  EXPECT_STREQ(o.server_name, c.server_name);
}

// A bare number after -host is a port, and 65536 is one too high, so the default is used. An
// option that follows -host is not taken as its value, -hostname does not count as -host, and
// -connect wins over -host, whose port is then ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellHost,
    ::testing::Values(
        HostCase{"-host 2000", true, "127.0.0.1", 2000, "New Server"},
        HostCase{"-host", true, "127.0.0.1", 32240, "New Server"},
        HostCase{"-host -gamespy", true, "127.0.0.1", 32240, "New Server"},
        HostCase{"-host 192.168.0.2:3000", true, "192.168.0.2", 3000, "New Server"},
        HostCase{"-host 192.168.0.2", true, "192.168.0.2", 32240, "New Server"},
        HostCase{"-host 65536", true, "127.0.0.1", 32240, "New Server"},
        HostCase{"-hostname Fred", false, "127.0.0.1", 32240, "Fred"},
        HostCase{"-hostname \"My Place\" -host 2500", true, "127.0.0.1", 2500, "My Place"},
        HostCase{"-connect 1.2.3.4 -host 2000", false, "127.0.0.1", 32240, "New Server"}),
    case_text);

TEST(ShellOptions, NamesIpGamespyAndLocation) {
  NetworkOptions o = shell_parse_network_options(
      "-connect 1.2.3.4 -name \"Joe Bloggs\" -ip 192.168.1.10 -gamespy -location 7");
  EXPECT_STREQ(o.name, "Joe Bloggs");
  EXPECT_STREQ(o.bind_address, "192.168.1.10");
  EXPECT_TRUE(o.gamespy);
  EXPECT_EQ(o.location, 7);
  EXPECT_STREQ(shell_parse_network_options("-name Fred -x").name, "Fred");
  // Names are cut to 20 characters, here after the t; the bind address below is cut to 16.
  EXPECT_STREQ(shell_parse_network_options("-name abcdefghijklmnopqrstuvwxyz").name,
               "abcdefghijklmnopqrst");
  // Locations 13 and -1 are out of range and become 0, where 7 above is kept.
  EXPECT_EQ(shell_parse_network_options("-location 13").location, 0);
  EXPECT_EQ(shell_parse_network_options("-location -1").location, 0);
  EXPECT_STREQ(shell_parse_network_options("-ip 1234567890123456789").bind_address,
               "1234567890123456");
}

namespace {
int g_frames = 0;
int g_sleeps = 0;
// Posts the quit on exactly the third call. A count left over from an earlier test would step past
// 3 and the loop would never end, so g_frames must be zero beforehand.
void counting_frame() {
  if (++g_frames == 3) plat::msg_post_quit(9);
}
// Stands in for the loop's blocking wait. It returns at once and posts the quit on its second
// call, so g_sleeps must also start at zero.
bool count_wait(uint32_t ms) {
  EXPECT_EQ(ms, plat::kWaitForever);
  if (++g_sleeps == 2) plat::msg_post_quit(4);
  return true;
}
}  // namespace

TEST_F(ShellStacks, LoopCallsFramesWhileActiveAndReturnsTheQuitCode) {
  ASSERT_TRUE(plat::video_init());
  g_frames = 0;
  shell_callback_push(counting_frame, nullptr, nullptr);
  EXPECT_EQ(shell_message_loop(), 9);
  EXPECT_EQ(g_frames, 3);
}

// A frame that takes itself off the stack (as a finished scene does) in
// the middle of a pass: the entry after it still runs in that pass.
std::vector<char> g_order;
int g_passes = 0;
// Taken inside the last frame because the loop empties the stack before it returns; -1 means that
// frame was never reached.
int g_count_at_quit = -1;
void frame_a() { g_order.push_back('a'); }
void frame_b() {
  g_order.push_back('b');
  shell_callback_remove(frame_b);
}
void frame_c() {
  g_order.push_back('c');
  if (++g_passes == 2) {
    g_count_at_quit = shell_callback_count();
    plat::msg_post_quit(5);
  }
}

TEST_F(ShellStacks, AFrameRemovingItselfSkipsNoOtherEntry) {
  ASSERT_TRUE(plat::video_init());
  g_order.clear();
  g_passes = 0;
  g_count_at_quit = -1;
  shell_callback_push(frame_a, nullptr, nullptr);
  shell_callback_push(frame_b, nullptr, nullptr);
  shell_callback_push(frame_c, nullptr, nullptr);
  EXPECT_EQ(shell_message_loop(), 5);
  // The first pass gives a, b, c and the second a, c. Had the removal of b shifted c past the
  // loop's position, c would be missing from the first pass.
  EXPECT_EQ(std::string(g_order.begin(), g_order.end()), "abcac");
  EXPECT_EQ(g_count_at_quit, 2);
}

// A mode still running at the quit leaves its entries and its hook: the
// shutdown freed what they point at, so the loop leaves both stacks empty
// and a later start in this process finds nothing of them.
TEST_F(ShellStacks, TheQuitLeavesBothStacksEmpty) {
  ASSERT_TRUE(plat::video_init());
  g_frames = 0;
  shell_callback_push(f1, d1, a1);
  shell_callback_push(counting_frame, nullptr, nullptr);
  shell_wndproc_push(hook_pass);
  EXPECT_EQ(shell_message_loop(), 9);
  EXPECT_EQ(shell_callback_count(), 0);
  EXPECT_EQ(shell_wndproc_count(), 0);
  // Started again, the loop runs only what the new start pushes.
  g_frames = 0;
  // The first run logged f1's calls; clearing them lets the empty log below show that neither f1
  // nor hook_pass ran again.
  g_log.clear();
  shell_callback_push(counting_frame, nullptr, nullptr);
  EXPECT_EQ(shell_message_loop(), 9);
  EXPECT_EQ(g_frames, 3);
  EXPECT_EQ(g_log, "");
}

TEST_F(ShellStacks, LoopWaitsForMessagesWhileInactiveAndStillDispatches) {
  ASSERT_TRUE(plat::video_init());
  g_frames = 0;
  g_sleeps = 0;
  // Set directly rather than by a message, so no deactivate function is involved.
  shell_active = 0;
  shell_callback_push(counting_frame, nullptr, nullptr);
  shell_set_loop_wait(count_wait);
  EXPECT_EQ(shell_message_loop(), 4);
  // The wait function is global to the shell, so it is put back before the test ends.
  shell_set_loop_wait(nullptr);
  EXPECT_EQ(g_frames, 0);
  EXPECT_EQ(g_sleeps, 2);
}

// The shell is active here, but with no frame to run the loop must block for messages instead of
// spinning.
TEST_F(ShellStacks, LoopWaitsForMessagesWhileTheCallbackStackIsEmpty) {
  ASSERT_TRUE(plat::video_init());
  g_sleeps = 0;
  shell_set_loop_wait(count_wait);
  EXPECT_EQ(shell_message_loop(), 4);
  shell_set_loop_wait(nullptr);
  EXPECT_EQ(g_sleeps, 2);
}
