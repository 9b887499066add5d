// The server program around its session: settings, command line, the setup
// prompts that stand where the setup dialog was, the password prompts, the
// console commands that stand where the main dialog's menu and send line
// were, and the log.
//
// Prefix `shell_`: this is the shell of the server program around its
// session (the part that stood in its window), as the game's program loop
// is the shell of the game; the session modules keep their own prefixes.
//
// Main thread only, except `shell_log_line`, which the transport's threads
// never call either (they post to the main thread).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace server {

inline constexpr int kLocationCount = 13;
// The locations in the order of the setup's list, with the numbers sent to
// the master server.
extern const char* const kLocations[kLocationCount];

struct ServerSettings {
  std::string name;     // at most 20 characters, no backslash
  std::string comment;  // at most 20 characters
  uint16_t accept_port = 32240;
  bool gamespy = false;      // register with the master server
  int location = 0;          // 0..12
  std::string bind_address;  // at most 15 characters; empty = every interface
  bool client_spawned = false;
  bool limits_settable = true;
  bool kickban_allowed = true;
  bool history_log = false;
  bool results_log = false;
  std::string host_password;  // held in memory only, never written
  uint32_t dejitter_rate = 0;
  bool setup_done = false;
  // The server-list master and the game's key for it: settings only, read
  // at every start; the key is never logged or shown.
  std::string master_host;
  uint16_t master_port = 27900;
  std::string secret_key;
  // The port the LAN search asks on; 0: the server gives no LAN answers.
  uint16_t lan_port = 32230;
};

// The command line, taken word by word: an option is a whole word, and its
// value is the word after it, so a server name or comment that holds an
// option's text ("-gamespy fun") is only a name.
struct CommandLine {
  bool help = false;
  bool client_spawn = false;
  std::optional<std::string> ip;
  std::optional<std::string> name;
  std::optional<std::string> comment;
  std::optional<long> port;
  bool gamespy = false;
  int location = 0;  // read only together with "-gamespy"
  bool nosetlimit = false;
  bool nokickban = false;
  bool loghistory = false;
  std::string error;                 // not empty: the line is refused with this text
  std::vector<std::string> ignored;  // words that are no option
  // The setup prompts run unless the line names the server or comes from a game.
  bool runs_setup() const { return !client_spawn && !name; }
};

CommandLine parse_command_line(const std::vector<std::string>& words);
// The options, one per line, for "--help".
std::string command_line_usage();

// Texts cut and cleaned as the settings keep them.
std::string clean_server_name(const std::string& text);  // 20 characters, "\" -> "/"
std::string clean_comment(const std::string& text);      // 20 characters
// A name from a peer or a file as the log prints it: control bytes removed.
std::string printable(const std::string& text);

// The setup's checks; each returns the warning text, or "" when accepted.
std::string setup_check_name(const std::string& name);
std::string setup_check_port(const std::string& port_text, uint16_t* port);
// The password's checks (old password as set, or empty when none is set).
std::string password_check(const std::string& current, const std::string& old_typed,
                           const std::string& new_typed, const std::string& retyped);

// The settings file that stands where the registry key was. Its keys are
// one table in console.cpp (name, field, range), walked by the readers and
// the writer alike: "server name", "server comment", "server port",
// "gamespy" and "location" are the setup's; "master host", "master
// heartbeat port", "secret key" and "lan port" are set by hand.
std::string settings_path();
// Initial values of the setup from the settings file (a value missing or
// out of its range leaves the field as it is).
void settings_read(const std::string& path, ServerSettings* settings);
// What is wrong with the settings file, one line each for the operator (at
// most 8 and a count): a file that is no regular file or longer than 64 KiB
// (which is not read at all), lines that are not "name = value", names
// that are no setting, numbers out of their range. Empty when it is sound
// or missing.
std::vector<std::string> settings_problems(const std::string& path);
// The setup's values into the file; the file's other keys stay as they are.
bool settings_write(const std::string& path, const ServerSettings& settings);
// The master server's host and port, the secret key and the LAN port, read
// at every start.
void settings_read_master(const std::string& path, ServerSettings* settings);
// The names of the table's keys in its order: the setup's (`written`), or
// the ones set by hand.
std::vector<std::string> settings_keys(bool written);

// Terminal input and output of the prompts; tests give their own.
struct Console {
  std::function<std::optional<std::string>()> read_line;  // nothing at end of input
  std::function<void(const std::string&)> write;
  std::function<void(bool)> echo;  // turns the terminal's echo on or off
};
Console terminal_console();

// The setup prompts: name, comment, port, master-server registration and
// location, interface. Each answer is checked as the setup checks it and
// asked again when refused. True on OK; false at end of input (Cancel).
bool SetupDialogProc(Console& console, const CommandLine& line, ServerSettings* settings);
// The password prompts with echo off. True when a new password was set.
bool PasswordDialogProc(Console& console, ServerSettings* settings);

// The log: traces the line, appends it to "history.txt" when the history log
// is on, and prints it to standard output.
void shell_set_log_output(std::function<void(const std::string&)> out);
void shell_set_history(bool on, const std::string& path);
void shell_log_line(const std::string& text);
// Writes to standard output without ever waiting on it: a bounded queue
// that a thread of its own writes; what finds it full is dropped and
// counted. Once the reader has gone, nothing more is written (the server
// goes on without a console).
void shell_console_write(const std::string& text);
// Gives the queue a bounded time to be written and ends its thread (at the
// end of the program; also done at exit).
void shell_console_close();
bool shell_console_gone();

// Console commands typed on standard input.
enum class ConsoleCommand {
  kChat,        // any text that is no command: sent to the chatting clients
  kList,        // "/list": the client list
  kPassword,    // "/password"
  kResultsLog,  // "/results log": toggles the results log
  kResultsOn,
  kResultsOff,
  kResultsClear,
  kResultsShow,
  kQuit,  // "/quit"
  kHelp,  // "/help"
  kUnknown,
  kEmpty,
};
struct ConsoleInput {
  ConsoleCommand command = ConsoleCommand::kEmpty;
  std::string text;  // the chat text, at most 199 characters
};
ConsoleInput parse_console_line(const std::string& line);
// What "/results show" prints of the results log: its last
// kResultsShowMaxBytes, or why there is nothing to show (missing, a folder,
// unreadable).
inline constexpr long long kResultsShowMaxBytes = 64 * 1024;
std::string results_show_text(const std::string& path);
std::string console_help();

}  // namespace server
