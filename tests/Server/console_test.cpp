/*
 * Checks the race server's command line, its setup and password prompts, its settings file, its
 * console commands and its results display against fixed inputs and expected texts. The dialogs
 * run without a terminal: a scripted console hands out queued answers and records what was written
 * and how echo was switched. The settings tests work on real files in temporary folders, and the
 * stored byte strings near the middle serve both as the writer's expected output and as the
 * reader's input. Settings are written first and then read by two calls into one record, so a test
 * can compare a full cycle field by field.
 */
#include "Server/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using server::CommandLine;
using server::parse_command_line;

// One command line and the whole result expected from it, so a row also pins the options it does
// not mention.
struct LineCase {
  const char* label;
  // The words start with the first option; no program name stands in front of them.
  std::vector<std::string> words;
  bool setup;
  // In these three fields nullopt means the option gave no usable value, while an empty string is
  // a value: the first row passes -comment with "" and expects "" back, not nullopt.
  std::optional<std::string> name;
  std::optional<std::string> comment;
  std::optional<long> port;
  bool gamespy;
  int location;
  // Empty when the line is accepted. An error does not by itself lead to setup: a port of 1023
  // with a name given sets this text, yet setup stays false.
  std::string error;
};

// Runs each row through the parser and compares the parsed fields. The value after an option is
// taken as it stands, even if it looks like options itself.
TEST(ServerCommandLine, TakesOptionsAsWholeWordsWithTheirValues) {
  // Limits pinned by the rows: a location counts only together with -gamespy and within its list,
  // so 13, or 3 without -gamespy, gives 0 and no error. The 27-character name has its backslash
  // turned into a slash and is cut to 20 characters. A port of "12ab" is refused whole, not read
  // as 12.
  const LineCase cases[] = {
      {"game_spawn",
       {"-clientspawn", "-port", "40123", "-name", "Fast Lane", "-comment", ""},
       false,
       "Fast Lane",
       "",
       40123,
       false,
       0,
       ""},
      {"gamespy_location",
       {"-name", "X", "-port", "40124", "-gamespy", "-location", "3"},
       false,
       "X",
       std::nullopt,
       40124,
       true,
       3,
       ""},
      {"location_out_of_list",
       {"-name", "X", "-gamespy", "-location", "13"},
       false,
       "X",
       std::nullopt,
       std::nullopt,
       true,
       0,
       ""},
      {"location_without_gamespy",
       {"-name", "X", "-location", "3"},
       false,
       "X",
       std::nullopt,
       std::nullopt,
       false,
       0,
       ""},
      {"name_holding_option_words",
       {"-name", "-gamespy -port 1", "-comment", "-nokickban"},
       false,
       "-gamespy -port 1",
       "-nokickban",
       std::nullopt,
       false,
       0,
       ""},
      {"name_cut_and_backslash",
       {"-name", "a\\b123456789012345678901234"},
       false,
       "a/b12345678901234567",
       std::nullopt,
       std::nullopt,
       false,
       0,
       ""},
      {"nothing_runs_setup", {}, true, std::nullopt, std::nullopt, std::nullopt, false, 0, ""},
      {"port_below_range",
       {"-name", "X", "-port", "1023"},
       false,
       "X",
       std::nullopt,
       std::nullopt,
       false,
       0,
       "Please enter a port number between 1024 and 65535"},
      {"port_not_number",
       {"-name", "X", "-port", "12ab"},
       false,
       "X",
       std::nullopt,
       std::nullopt,
       false,
       0,
       "Please enter a port number between 1024 and 65535"},
      {"name_without_value",
       {"-name"},
       true,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       false,
       0,
       "\"-name\" needs a value"},
  };
  for (const LineCase& c : cases) {
    // Puts the row's label into any failure message, since the checks below are shared by all the
    // rows.
    SCOPED_TRACE(c.label);
    CommandLine line = parse_command_line(c.words);
    EXPECT_EQ(line.runs_setup(), c.setup);
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.comment, c.comment);
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.gamespy, c.gamespy);
    EXPECT_EQ(line.location, c.location);
    EXPECT_EQ(line.error, c.error);
    // No row switches this on. It matters for the row whose comment is the text "-nokickban": a
    // parser that searched the line for option words would set the flag there.
    EXPECT_FALSE(line.nokickban);
  }
}

// The address given has 18 characters; cutting it to 15 drops ":99" and leaves a plain dotted
// address. An unknown word is collected and does not stop the options before it from taking
// effect.
TEST(ServerCommandLine, KeepsAtMostFifteenCharactersOfTheAddressAndNamesUnknownWords) {
  CommandLine line = parse_command_line({"-ip", "192.168.100.100:99", "-loghistory", "-x"});
  EXPECT_EQ(line.ip, "192.168.100.100");
  EXPECT_TRUE(line.loghistory);
  EXPECT_EQ(line.ignored, std::vector<std::string>{"-x"});
}

// The check functions return an empty string for a good value and the text to show otherwise.
TEST(ServerSetup, ChecksNamePortAndPasswordWithTheSetupsTexts) {
  uint16_t port = 0;
  EXPECT_EQ(server::setup_check_port("1023", &port),
            "Please enter a port number between 1024 and 65535");
  // One past the top of the range, which would wrap to 0 if it were put into the 16-bit result
  // before being checked.
  EXPECT_NE(server::setup_check_port("65536", &port), "");
  EXPECT_EQ(server::setup_check_port("1024", &port), "");
  // An accepted port is also delivered through the pointer, so callers need not convert the text
  // again.
  EXPECT_EQ(port, 1024);
  EXPECT_EQ(server::setup_check_port("65535", &port), "");
  EXPECT_EQ(port, 65535);
  EXPECT_EQ(server::setup_check_name(""), "Please enter a name for your server");
  EXPECT_EQ(server::setup_check_name("a\\b"), "Server Name cannot contain the \\ character");
  EXPECT_EQ(server::setup_check_name("ok"), "");

  // The arguments are the current password, the old one as typed, the new one and its repetition.
  // With no current password the old one is not compared. "ab" is too short by one letter.
  EXPECT_EQ(server::password_check("", "", "ab", "ab"),
            "New password must be at least 3 letters long");
  // Three characters long, so it gets past the length rule and fails on the space alone.
  EXPECT_EQ(server::password_check("", "", "a b", "a b"), "Password cannot contain spaces");
  EXPECT_EQ(server::password_check("", "", "abc", "abd"), "New password verify failed");
  EXPECT_EQ(server::password_check("", "", "abc", "abc"), "");
  // The new password and its repetition are fine here, so the refusal can come only from "abd" not
  // matching "abc".
  EXPECT_EQ(server::password_check("abc", "abd", "xyz", "xyz"), "Old password does not match!");
  EXPECT_EQ(server::password_check("abc", "abc", "xyz", "xyz"), "");
}

// A console fed from a script of answers, recording what it was told.
struct ScriptConsole {
  // Taken from the front, one for each line read. Once it is empty, reading reports end of input.
  std::deque<std::string> answers;
  std::string shown;
  // Each switch in order, true for echo on, so a test can see that echo came back after a hidden
  // answer.
  std::vector<bool> echo;
  // The callbacks hold a pointer to this object, so it must outlive the returned console and stay
  // where it is in memory.
  server::Console console() {
    server::Console c;
    c.read_line = [this]() -> std::optional<std::string> {
      if (answers.empty()) return std::nullopt;
      // Copied before the pop, because popping destroys the element that front() refers to.
      std::string a = answers.front();
      answers.pop_front();
      return a;
    };
    c.write = [this](const std::string& t) { shown += t; };
    c.echo = [this](bool on) { echo.push_back(on); };
    return c;
  }
};

TEST(ServerSetup, PromptsAskAgainUntilAnswersPassAndEndOfInputCancels) {
  ScriptConsole script;
  // The first two names are refused and "Oval Night" is taken; "dirt" is the comment; port 80 is
  // refused before 40125; "y" turns gamespy on; location 99 is refused before 7. A refused answer
  // repeats its own question, so the queue must hold one entry per attempt, in the order of the
  // questions.
  script.answers = {"", "bad\\name", "Oval Night", "dirt", "80", "40125", "y", "99", "7", "y"};
  server::Console c = script.console();
  server::ServerSettings s;
  ASSERT_TRUE(server::SetupDialogProc(c, CommandLine{}, &s));
  EXPECT_EQ(s.name, "Oval Night");
  EXPECT_EQ(s.comment, "dirt");
  EXPECT_EQ(s.accept_port, 40125);
  EXPECT_TRUE(s.gamespy);
  EXPECT_EQ(s.location, 7);
  // None of the answers gives an address to bind to, so the field has to stay empty.
  EXPECT_TRUE(s.bind_address.empty());
  EXPECT_TRUE(s.setup_done);
  EXPECT_NE(script.shown.find("Please enter a name for your server"), std::string::npos);
  EXPECT_NE(script.shown.find("Server Name cannot contain the \\ character"), std::string::npos);
  EXPECT_NE(script.shown.find("between 1024 and 65535"), std::string::npos);

  ScriptConsole cancel;
  // The queue runs dry after the name. End of input must make the dialog return false with
  // setup_done unset, not ask for ever.
  cancel.answers = {"Name only"};
  server::Console c2 = cancel.console();
  server::ServerSettings s2;
  EXPECT_FALSE(server::SetupDialogProc(c2, CommandLine{}, &s2));
  EXPECT_FALSE(s2.setup_done);
}

TEST(ServerSetup, PasswordIsAskedWithEchoOffAndKeptInMemoryOnly) {
  // Sends log output to a function that drops it while the dialog runs; the matching call with
  // nullptr at the end takes that function out again, so later tests do not inherit it.
  server::shell_set_log_output([](const std::string&) {});
  ScriptConsole script;
  // With no password set yet the old one is not asked for, so two answers are enough: the new
  // password and its repetition.
  script.answers = {"abcdefghij", "abcdefghij"};
  server::Console c = script.console();
  server::ServerSettings s;
  ASSERT_TRUE(server::PasswordDialogProc(c, &s));
  EXPECT_EQ(s.host_password, "abcdefghij");
  // Two hidden questions, each switching echo off and then on again. A missing true would leave
  // the operator typing blind.
  EXPECT_EQ(script.echo, (std::vector<bool>{false, true, false, true}));
  // The password must not appear in anything written to the console either.
  EXPECT_EQ(script.shown.find("abcdefghij"), std::string::npos);

  ScriptConsole wrong;
  // The same settings record is used again, so a password now exists and three answers are needed,
  // the old one first. The wrong "nope" must leave the stored password unchanged.
  wrong.answers = {"nope", "xyz", "xyz"};
  server::Console c2 = wrong.console();
  EXPECT_FALSE(server::PasswordDialogProc(c2, &s));
  EXPECT_EQ(s.host_password, "abcdefghij");
  EXPECT_NE(wrong.shown.find("Old password does not match!"), std::string::npos);
  server::shell_set_log_output(nullptr);
}

// A folder of its own for a settings file, removed afterwards.
struct SettingsFolder {
  // The process id in the folder name keeps test processes running at the same time apart. Within
  // one process the name repeats, so two objects with the same name must not be alive together.
  explicit SettingsFolder(const char* name)
      : dir(std::filesystem::temp_directory_path() /
            (std::string(name) + "_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
  }
  // Runs at the end of each loop pass in the table tests, so the next row starts with no file left
  // by the one before.
  ~SettingsFolder() { std::filesystem::remove_all(dir); }
  std::string file() const { return (dir / "server.conf").string(); }
  // Returns the whole file as one string, or an empty string if it cannot be opened.
  std::string text() const {
    std::ifstream in(file());
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::filesystem::path dir;
};

// The setup's answers of the stored files below, none of them a default.
server::ServerSettings stored_answers() {
  // The fields not set here keep their defaults, which lets the writer test show that hand-set
  // values in the file are not overwritten from the record.
  server::ServerSettings s;
  s.name = "Night Oval";
  s.comment = "all welcome";
  s.accept_port = 40000;
  s.gamespy = true;
  s.location = 12;
  return s;
}

// Settings files as the server wrote them before their keys were put in
// one table: a new one, and one over a file with the keys set by hand
// (which stay, in their places, and keep their values). Existing
// server.conf files rely on these bytes.
constexpr const char* kHandSet =
    "# mine\n"
    "master host = m.example\n"
    "server port = 5000\n"
    "lan port = 0\n"
    "secret key = abc\n"
    "master heartbeat port = 27901\n";
// The five setup keys in table order, below the two heading lines.
constexpr const char* kStoredNew =
    "# Settings of the race server, written when its setup ends with OK.\n"
    "# The host password is never stored here.\n"
    "server name = Night Oval\n"
    "server comment = all welcome\n"
    "server port = 40000\n"
    "gamespy = 1\n"
    "location = 12\n";
// Expected from the hand-set text: "# mine" gives way to the heading, "server port" changes from
// 5000 to 40000 in its old place, and the four setup keys that were absent are added at the end.
constexpr const char* kStoredOverHandSet =
    "# Settings of the race server, written when its setup ends with OK.\n"
    "# The host password is never stored here.\n"
    "master host = m.example\n"
    "server port = 40000\n"
    "lan port = 0\n"
    "secret key = abc\n"
    "master heartbeat port = 27901\n"
    "server name = Night Oval\n"
    "server comment = all welcome\n"
    "gamespy = 1\n"
    "location = 12\n";

TEST(ServerSettingsFile, TheWriterWritesTheStoredBytes) {
  struct Case {
    const char* label;
    const char* before;  // nullptr: no file
    const char* after;
  } cases[] = {{"new_file", nullptr, kStoredNew}, {"over_hand_set", kHandSet, kStoredOverHandSet}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsFolder folder("server_settings_bytes");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // writer opens the file.
    if (c.before) std::ofstream(folder.file()) << c.before;
    ASSERT_TRUE(server::settings_write(folder.file(), stored_answers()));
    EXPECT_EQ(folder.text(), c.after);
  }
}

TEST(ServerSettingsFile, AStoredFileReadsBackFieldForField) {
  SettingsFolder folder("server_settings_read");
  std::ofstream(folder.file()) << kStoredOverHandSet;
  server::ServerSettings in;
  // Both readers fill the same record, so the second must leave alone what the first has taken.
  server::settings_read(folder.file(), &in);
  server::settings_read_master(folder.file(), &in);
  const server::ServerSettings want = stored_answers();
  EXPECT_EQ(in.name, want.name);
  EXPECT_EQ(in.comment, want.comment);
  EXPECT_EQ(in.accept_port, want.accept_port);
  EXPECT_EQ(in.gamespy, want.gamespy);
  EXPECT_EQ(in.location, want.location);
  EXPECT_EQ(in.master_host, "m.example");
  EXPECT_EQ(in.master_port, 27901);
  EXPECT_EQ(in.secret_key, "abc");
  EXPECT_EQ(in.lan_port, 0);
}

// A new file holds exactly the setup's keys of the table, in its order;
// the keys set by hand are the table's others.
TEST(ServerSettingsFile, TheWriterWritesEveryKeyOfTheTable) {
  // Collects the key names of a settings text in file order, skipping blank and comment lines:
  // "server port = 40000" gives "server port".
  auto names = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#') out.push_back(line.substr(0, line.find(" = ")));
    return out;
  };
  SettingsFolder folder("server_settings_keys");
  ASSERT_TRUE(server::settings_write(folder.file(), stored_answers()));
  EXPECT_EQ(names(folder.text()), server::settings_keys(true));
  std::vector<std::string> by_hand = names(kHandSet);
  // The hand-set text also holds this setup key, which must go before comparing with the other
  // group. The erase relies on the key being present in that text.
  by_hand.erase(std::find(by_hand.begin(), by_hand.end(), "server port"));
  std::vector<std::string> table = server::settings_keys(false);
  // Both lists are sorted because a file edited by hand may hold its keys in another order than
  // the table.
  std::sort(by_hand.begin(), by_hand.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(by_hand, table);
}

// Each number at the ends of its range and one past them; a value refused
// leaves the field as the record had it (each set apart from its default).
TEST(ServerSettingsFile, NumbersAreTakenWithinTheirRangeOnly) {
  // Values one step from the defaults where these are known, such as 32241 against 32240. A reader
  // that fell back to the default on a bad value, instead of keeping the field, would be caught.
  server::ServerSettings given;
  given.accept_port = 32241;
  given.location = 1;
  given.gamespy = true;
  given.master_port = 27901;
  given.lan_port = 32231;
  struct Row {
    const char* label;
    const char* line;
    // The complete record expected after reading the one line, so a row also shows that no other
    // field moved. gamespy is an int here to be compared as 0 or 1.
    int port, location, gamespy, master_port, lan_port;
  } rows[] = {
      {"port_low", "server port = 1024", 1024, 1, 1, 27901, 32231},
      {"port_below", "server port = 1023", 32241, 1, 1, 27901, 32231},
      {"port_high", "server port = 65535", 65535, 1, 1, 27901, 32231},
      {"port_above", "server port = 65536", 32241, 1, 1, 27901, 32231},
      {"port_not_whole", "server port = 4e4", 32241, 1, 1, 27901, 32231},
      {"location_low", "location = 0", 32241, 0, 1, 27901, 32231},
      {"location_below", "location = -1", 32241, 1, 1, 27901, 32231},
      {"location_high", "location = 12", 32241, 12, 1, 27901, 32231},
      {"location_above", "location = 13", 32241, 1, 1, 27901, 32231},
      {"gamespy_off", "gamespy = 0", 32241, 1, 0, 27901, 32231},
      {"gamespy_above", "gamespy = 2", 32241, 1, 1, 27901, 32231},
      {"master_port_low", "master heartbeat port = 1", 32241, 1, 1, 1, 32231},
      {"master_port_below", "master heartbeat port = 0", 32241, 1, 1, 27901, 32231},
      {"lan_port_off", "lan port = 0", 32241, 1, 1, 27901, 0},
      {"lan_port_above", "lan port = 65536", 32241, 1, 1, 27901, 32231},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    SettingsFolder folder("server_settings_range");
    std::ofstream(folder.file()) << r.line << "\n";
    // A fresh copy for each row, so a value accepted in one row cannot hide a failure in the next.
    server::ServerSettings in = given;
    server::settings_read(folder.file(), &in);
    server::settings_read_master(folder.file(), &in);
    EXPECT_EQ(in.accept_port, r.port);
    EXPECT_EQ(in.location, r.location);
    EXPECT_EQ(int(in.gamespy), r.gamespy);
    EXPECT_EQ(in.master_port, r.master_port);
    EXPECT_EQ(in.lan_port, r.lan_port);
  }
}

TEST(ServerSettingsFile, RoundTripsTheSetupValuesAndRefusesOutOfRangeOnes) {
  auto dir =
      std::filesystem::temp_directory_path() / ("server_settings_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "server.conf").string();
  server::ServerSettings out;
  out.name = "Night Oval";
  out.comment = "all welcome";
  out.accept_port = 40000;
  out.gamespy = true;
  out.location = 12;
  // Set so that the search for it in the written file has something to find if the writer ever
  // stored it.
  out.host_password = "secret1";
  ASSERT_TRUE(server::settings_write(path, out));
  server::ServerSettings in;
  server::settings_read(path, &in);
  EXPECT_EQ(in.name, out.name);
  EXPECT_EQ(in.comment, out.comment);
  EXPECT_EQ(in.accept_port, 40000);
  EXPECT_TRUE(in.gamespy);
  EXPECT_EQ(in.location, 12);
  std::ifstream text(path);
  std::string all((std::istreambuf_iterator<char>(text)), {});
  EXPECT_EQ(all.find("secret1"), std::string::npos);

  // Opening the stream this way empties the file first, so the good values written above cannot be
  // read back. Each of the three new lines lies outside its range and the record must keep its
  // defaults.
  std::ofstream(path) << "server port = 80\nlocation = 13\ngamespy = 2\n";
  server::ServerSettings defaults;
  server::settings_read(path, &defaults);
  EXPECT_EQ(defaults.accept_port, 32240);
  EXPECT_EQ(defaults.location, 0);
  EXPECT_FALSE(defaults.gamespy);
  std::filesystem::remove_all(dir);
}

TEST(ServerConsole, ParsesCommandsAndTakesOtherLinesAsChat) {
  using server::ConsoleCommand;
  // The text is filled for chat alone; commands and blank lines leave it empty. "/results" without
  // a word after it is unknown, and a control character such as the bell is dropped from chat
  // while the rest of the line stays.
  struct Case {
    const char* line;
    ConsoleCommand command;
    const char* text;
  } cases[] = {
      {"hello all", ConsoleCommand::kChat, "hello all"},
      {"  ", ConsoleCommand::kEmpty, ""},
      {"/list", ConsoleCommand::kList, ""},
      {"/results log", ConsoleCommand::kResultsLog, ""},
      {"/results on", ConsoleCommand::kResultsOn, ""},
      {"/results off", ConsoleCommand::kResultsOff, ""},
      {"/results clear", ConsoleCommand::kResultsClear, ""},
      {"/results show", ConsoleCommand::kResultsShow, ""},
      {"/results", ConsoleCommand::kUnknown, ""},
      {"/quit", ConsoleCommand::kQuit, ""},
      {"/password", ConsoleCommand::kPassword, ""},
      {"/frobnicate", ConsoleCommand::kUnknown, ""},
      {"bell\a here", ConsoleCommand::kChat, "bell here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    server::ConsoleInput in = server::parse_console_line(c.line);
    EXPECT_EQ(in.command, c.command);
    EXPECT_EQ(in.text, c.text);
  }
  // Chat text is cut to 199 characters, here from 300.
  EXPECT_EQ(server::parse_console_line(std::string(300, 'x')).text.size(), 199u);
}

}  // namespace

namespace {

// A settings file that is no regular file or too long is not read at all
// (a link to an endless device would otherwise be read for ever), and the
// operator is told why.
TEST(ServerSettingsFile, AFileTooLongOrNoRegularFileIsNotReadAndIsTold) {
  struct Case {
    const char* name;
    // Creates the unusual thing at the path where the settings file is expected; the folder around
    // it already exists.
    std::function<void(const std::string& path)> make;
    const char* told;
  } cases[] = {
      {"longer_than_64_kib",
       [](const std::string& path) {
         std::ofstream out(path);
         // Two valid settings at the very top. A reader that took the first part of an overlong
         // file would pick up 4000 and 7, and the default checks below would fail.
         out << "server port = 4000\nlan port = 7\n";
         // 5000 lines of 33 bytes make 165000 bytes, well above the 65536 allowed.
         for (int i = 0; i < 5000; ++i) out << "# " << std::string(30, 'x') << "\n";
       },
       "is longer than 64 KiB"},
      {"a_folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "is not a regular file"},
      {"a_link_to_an_endless_device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFolder folder("server_settings_bounded");
    c.make(folder.file());
    server::ServerSettings s;
    server::settings_read(folder.file(), &s);
    server::settings_read_master(folder.file(), &s);
    EXPECT_EQ(s.accept_port, 32240);
    EXPECT_EQ(s.lan_port, 32230);
    const std::vector<std::string> problems = server::settings_problems(folder.file());
    // Stops the test here unless there is exactly one message, because the next line indexes it.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.told), std::string::npos) << problems[0];
  }
}

TEST(ServerSettingsFile, DamagedLinesAreToldWithTheirNumbersAndTheSoundOnesRead) {
  SettingsFolder folder("server_settings_damaged");
  std::ofstream(folder.file()) << "# mine\n"
                                  "server port = 99999999\n"
                                  "this line has no sign\n"
                                  "lan port = 4100\n"
                                  "colour = blue\n"
                                  "location = x\n"
                                  "server name = \x01\x02\n"
                                  "\n";
  server::ServerSettings s;
  server::settings_read(folder.file(), &s);
  server::settings_read_master(folder.file(), &s);
  EXPECT_EQ(s.accept_port, 32240);
  EXPECT_EQ(s.lan_port, 4100);
  const std::vector<std::string> problems = server::settings_problems(folder.file());
  // Must hold before the loop below indexes five entries.
  ASSERT_EQ(problems.size(), 5u);
  const char* const lines[] = {" line 2: \"server port\" must be a whole number from 1024 to 65535",
                               " line 3: is not \"name = value\"",
                               " line 5: \"colour\" is no setting of this server",
                               " line 6: \"location\" must be a whole number from 0 to 12",
                               " line 7: holds bytes that are no text"};
  for (size_t i = 0; i < 5; ++i) EXPECT_NE(problems[i].find(lines[i]), std::string::npos) << i;
  // A sound file tells nothing.
  std::ofstream(folder.file()) << "server port = 4000\nlan port = 0\n";
  EXPECT_TRUE(server::settings_problems(folder.file()).empty());
}

// "/results show" prints at most the log's last 64 KiB, and only says why
// when the log is missing or no file.
TEST(ServerResultsShow, ShowsTheLastPartOfALongLogAndTellsWhatIsNoFile) {
  SettingsFolder folder("server_results_show");
  const std::string path = (folder.dir / "results.txt").string();
  EXPECT_NE(server::results_show_text(path).find("does not exist"), std::string::npos);
  {
    // 100 MB, most of it a hole: cheap to make, too long to read whole.
    std::ofstream out(path);
    // The enclosing block closes the stream, so this text is in the file before it is resized.
    out << "first race\n";
  }
  std::filesystem::resize_file(path, 100u * 1024 * 1024);
  // Appending puts this line after the hole, at the true end of the file, where the shown part has
  // to finish.
  std::ofstream(path, std::ios::app) << "last race\n";
  const std::string shown = server::results_show_text(path);
  // The extra 200 bytes leave room for the notice that earlier text was left out.
  EXPECT_LE(shown.size(), size_t(server::kResultsShowMaxBytes) + 200);
  EXPECT_NE(shown.find("are left out"), std::string::npos);
  // "last race" with its line break is 10 bytes, so this compares the very end of the output.
  EXPECT_EQ(shown.substr(shown.size() - 10), "last race\n");
  // The log has to go first, since a folder cannot be created where a regular file stands.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_NE(server::results_show_text(path).find("is not a regular file"), std::string::npos);
}

}  // namespace

namespace {

// The sample settings file names every key of the settings table (set or
// shown commented out), names nothing else, and reads without a problem.
TEST(ServerSettingsFile, TheSampleDocumentsEveryKeyOfTheTableAndNoOther) {
  // The path comes from a macro, and the test stops at once if that file cannot be opened.
  std::ifstream in(RVA2_SERVER_CONF_SAMPLE);
  ASSERT_TRUE(in) << RVA2_SERVER_CONF_SAMPLE;
  std::vector<std::string> named;
  std::string line;
  while (std::getline(in, line)) {
    // A key shown commented out counts as named.
    const size_t start = line.find_first_not_of("# ");
    if (start == std::string::npos) continue;
    const std::string t = line.substr(start);
    // Searching for " =" without a space after it also accepts a key with an empty value. "# lan
    // port = 0" starts at "lan" and yields "lan port". A sentence in the sample containing " ="
    // would be taken for a key too and fail the check below.
    const size_t eq = t.find(" =");
    if (eq == std::string::npos || eq == 0) continue;
    named.push_back(t.substr(0, eq));
  }
  std::vector<std::string> keys = server::settings_keys(true);
  for (const std::string& k : server::settings_keys(false)) keys.push_back(k);
  // Five setup keys and four set by hand. Adding a key to the table means changing this number and
  // naming the key in the sample.
  EXPECT_EQ(keys.size(), 9u);
  for (const std::string& k : keys)
    EXPECT_NE(std::find(named.begin(), named.end(), k), named.end()) << "not in the sample: " << k;
  // The other direction: a name in the sample that the table lacks, such as a misspelt or dropped
  // key, fails here.
  for (const std::string& n : named)
    EXPECT_NE(std::find(keys.begin(), keys.end(), n), keys.end()) << "no setting: " << n;
  // Compared with an empty list instead of testing empty(), so a failure prints the problems
  // themselves.
  EXPECT_EQ(server::settings_problems(RVA2_SERVER_CONF_SAMPLE), std::vector<std::string>{});
}

}  // namespace
