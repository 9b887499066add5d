/*
 * Keeps a test's LAN search on the loopback address by writing one port number into each place
 * that needs it: a store in memory, the store file inside a built game's pack, and a server's
 * settings file. Each of them takes the number from loopback_lan_port(), so the searching game and
 * the answering server agree. The pack is changed by running the pack tool as a child process, and
 * a failed step comes back as text for the test to show.
 */
#include "tests/support/loopback_lan.h"

#include <filesystem>

#include "platform/net.h"
#include "store/store.h"
#include "tests/support/child.h"
#include "tests/support/demo_home.h"
#include "tests/support/fatal.h"

namespace {

constexpr int kToolMs = 60000;  // a pack tool run, on a loaded machine

// Binds port 0 so that the system picks a free port, then closes the socket and keeps just the
// number, which a server can then bind itself. A result of 0 means that no socket could be opened.
uint16_t take_free_port() {
  plat::NetAddr bound;
  const int s = plat::net_udp_open({plat::kIpLoopback, 0}, plat::UdpOptions{}, &bound);
  if (s == plat::kNoSocket) return 0;
  plat::net_close(s);
  return bound.port;
}

bool run_tool(const char* packtool, const std::vector<std::string>& args, const std::string& cwd,
              std::string* error) {
  ChildProcess tool(packtool, args, cwd, {});
  if (tool.wait(kToolMs) == 0) return true;
  *error = "packtool " + args[0] + ": " + tool.stderr_text();
  return false;
}

}  // namespace

uint16_t loopback_lan_port() {
  // Set on the first call and kept, even when it is 0; a fresh port on each call would give the
  // game and the server different numbers.
  static const uint16_t port = take_free_port();
  return port;
}

void loopback_lan_settings(Store* store) {
  store_push_section(store, "comms settings");
  store_set_string(store, "lan search address", "127.0.0.1");
  store_set_int(store, "lan search port", loopback_lan_port());
  store_pop_section(store);
}

std::string loopback_lan_store_lines() {
  return "lan search address = \"127.0.0.1\"\r\nlan search port = " +
         std::to_string(loopback_lan_port()) + "\r\n";
}

std::string loopback_lan_server_setting() {
  return "lan port = " + std::to_string(loopback_lan_port()) + "\n";
}

void loopback_lan_server_settings(const std::string& config_home, const std::string& settings) {
  std::filesystem::create_directories(config_home + "/rva2");
  // The default line goes in only when the text "lan port" appears nowhere in `settings`. Empty
  // settings give a file with the single line "lan port = 0".
  write_file_text(
      config_home + "/rva2/server.conf",
      (settings.find("lan port") == std::string::npos ? "lan port = 0\n" : "") + settings);
}

bool loopback_lan_game_store(const std::string& game, const char* packtool, const std::string& more,
                             std::string* error) {
  const std::string folder = game + "/loopback_lan_store";
  if (!run_tool(packtool, {"extract", "store.pf", folder}, game, error)) return false;
  std::string store_path;
  // The store's place inside the extracted tree is not assumed: the whole tree is searched for the
  // file name.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().filename() == "rva2.str") store_path = e.path().string();
  if (store_path.empty()) {
    *error = "no rva2.str in store.pf";
    return false;
  }
  // The text must be read before the folder is removed, since store_path lies inside it. The
  // leading CR LF keeps the section header off the store's last line if that line has no ending of
  // its own.
  const std::string text = read_file_text(store_path) + "\r\n[comms settings]\r\n\r\n" +
                           loopback_lan_store_lines() + more;
  std::filesystem::remove_all(folder);
  write_file_text(game + "/rva2.str", text);
  // The result is held until the loose copy is deleted, so the copy goes whether or not the tool
  // succeeded.
  const bool added = run_tool(
      packtool, {"add", "store.pf", "--scramble", "data\\rva2.str", "rva2.str"}, game, error);
  std::filesystem::remove(game + "/rva2.str");
  return added;
}

::testing::AssertionResult loopback_lan_demo_home(const DemoHome& demo, const char* packtool) {
  if (!demo.built())
    return ::testing::AssertionFailure() << "the demo builder failed: " << demo.builder_errors();
  std::string error;
  if (!loopback_lan_game_store(demo.game(), packtool, "", &error))
    return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}
