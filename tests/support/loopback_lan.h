// The game's LAN search in a test: sent to 127.0.0.1, at a UDP port of this
// test program's own, never to the local network's broadcast (the game's
// default). Every test that starts the game's networking (its network
// pages, "-connect", "-host", a benchmark of them) points the game there
// through these, in memory or in a built game's store pack, before the
// network start reads the settings.
//
// The port is a free one the system handed this process (taken once per
// process: every case of a normal build's test program runs in a process
// of its own), so two runs at once never answer each other's searches. A server of the test that
// should answer the search takes `loopback_lan_server_setting()` into its settings file.
//
// Main thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct Store;
class DemoHome;

// The search's port: a free loopback UDP port, the same for the whole process.
uint16_t loopback_lan_port();
// "comms settings" of `store`: "lan search address" 127.0.0.1 and "lan
// search port" loopback_lan_port().
void loopback_lan_settings(Store* store);
// The same two keys as lines of a store file (CR LF), for a "[comms
// settings]" section.
std::string loopback_lan_store_lines();
// The server's settings-file line that answers the search on that port.
std::string loopback_lan_server_setting();
// Writes the server's settings file (`settings`, its lines) where a server
// whose XDG_CONFIG_HOME is `config_home` reads it ("rva2/server.conf"). It
// answers no LAN search unless `settings` names a "lan port": other tests'
// searches run beside it.
void loopback_lan_server_settings(const std::string& config_home, const std::string& settings = "");
// The game store ("data\rva2.str" in "store.pf") of the built game in the
// folder `game` gets a "[comms settings]" section of the search's keys and
// `more` (store lines, CR LF). `packtool`: the test's RVA2_PACKTOOL_PATH.
// False, with the step that failed in `*error`, when it cannot.
bool loopback_lan_game_store(const std::string& game, const char* packtool, const std::string& more,
                             std::string* error);
// A road's demo game ready for a network start: built (else the builder's
// errors) and its game store's search on loopback (else the step that failed).
::testing::AssertionResult loopback_lan_demo_home(const DemoHome& demo, const char* packtool);
