/*
 * Handles what the operator types and reads: the command line, the settings file, the setup and
 * password prompts, the log and the console commands. Start options become a CommandLine, and the
 * settings file and the prompts fill a ServerSettings record. The prompts reach the terminal only
 * through the callbacks of a Console, so another source can stand in for it. Log lines from any
 * thread pass through shell_log_line to the trace, the history file and the output. Text for
 * standard output ends in one bounded queue that a single thread empties, which keeps a slow
 * reader from holding up the callers.
 */
#include "Server/console.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "Server/transport.h"
#include "core/etrace.h"
#include "platform/process.h"
#include "platform/settings_file.h"
#include "platform/sysdirs.h"

namespace server {

// The position in this list is the location number that the setup, the -location option and the
// settings file use, so entries must keep their places.
const char* const kLocations[kLocationCount] = {
    "None Specified",
    "Southeast US",
    "Western US",
    "Midwest US",
    "Northwest US, West Canada",
    "Northeast US, East Canada",
    "United Kingdom",
    "Continental Europe",
    "Central Asia, Middle East",
    "Southeast Asia, Pacific",
    "Africa",
    "Australia/NZ/Pacific",
    "Central, South America",
};

namespace {

// The limits cut a text rather than refuse it, except for the password minimum. kNameChars serves
// both the server's name and its comment.
constexpr size_t kNameChars = 20;
constexpr size_t kAddressChars = 15;
constexpr size_t kPasswordChars = 10;
constexpr size_t kMinPasswordChars = 3;
constexpr size_t kChatChars = 199;

// Takes a text only if the whole of it is a number. "12x", "", " 12" and "+12" give nothing, as
// does a value too large for a long, so callers trim blanks first.
std::optional<long> whole_number(const std::string& text) {
  long n = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
  return n;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The machine's IPv4 addresses, loopback last.
std::vector<std::string> machine_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    out.emplace_back(text);
  }
  // The list belongs to the caller of getifaddrs; the texts collected above are copies and outlive
  // it.
  freeifaddrs(list);
  return out;
}

// The log's ends, set by the program (main thread) and used by every thread
// that logs, under `lock`.
struct LogEnds {
  std::mutex lock;
  std::function<void(const std::string&)> out;
  bool history = false;
  std::string history_path;
};
LogEnds g_log;
// Standard output is written by a thread of its own from a bounded queue:
// a reader that stops reading never holds up the server. Lines that find
// the queue full are dropped and their count is written when it has room
// again. Once the reader has gone (a closed pipe or terminal) nothing more
// is written and the server runs without a console.
class ConsoleWriter {
 public:
  // Counts the bytes waiting in the queue; a text already taken out by the thread is no longer
  // included.
  static constexpr size_t kQueueBytes = 256 * 1024;
  // At the end the queue gets this long to reach a slow reader.
  static constexpr int kDrainMs = 2000;

  // The thread has to be joined before its std::thread member is destroyed, or the program would
  // be terminated.
  ~ConsoleWriter() { close(kDrainMs); }

  // Only queues the text, so the caller never waits for the reader. `gone_` is atomic and can be
  // tested before the lock is taken.
  void write(const std::string& text) {
    if (gone_ || text.empty()) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    // With 262,100 of the 262,144 bytes used, a line of 100 is counted as dropped, while a later
    // line of 40 still fits.
    if (queued_ + text.size() > kQueueBytes) {
      ++dropped_;
      return;
    }
    // The thread starts with the first text accepted, so a program that prints nothing never has
    // one.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    queue_.push_back(text);
    queued_ += text.size();
    wake_.notify_all();
  }

  // Gives the queue up to `drain_ms` to be written, then ends the thread.
  void close(int drain_ms) {
    // Waits first and sets `closed_` afterwards, so lines may still be queued during the wait. The
    // lock must be released before the join because run() needs it to finish. A second call finds
    // no thread to join and returns at once.
    std::unique_lock<std::mutex> hold(lock_);
    if (!thread_.joinable()) return;
    // An empty queue is not enough: the thread may have taken the last text and still be writing
    // it, which `writing_` shows.
    drained_.wait_for(hold, std::chrono::milliseconds(drain_ms),
                      [&] { return (queue_.empty() && !writing_) || gone_; });
    closed_ = true;
    wake_.notify_all();
    hold.unlock();
    thread_.join();
  }

  bool gone() const { return gone_; }

 private:
  // Holds the lock except while a text is being written. Each round takes one text, writes it and
  // reports back to close().
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return closed_ || !queue_.empty() || dropped_ > 0; });
      // Once closed, whatever is still queued is left unwritten; close() has already given it its
      // time.
      if (closed_ || gone_) break;
      std::string text;
      if (!queue_.empty()) {
        text = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= text.size();
      }
      // The note about dropped lines waits until the queue is empty, so it appears after the lines
      // that were queued. It is joined to the last of them, or stands alone if there is none.
      if (queue_.empty() && dropped_ > 0) {
        text += std::to_string(dropped_) + " console lines were left out: nobody read them\n";
        dropped_ = 0;
      }
      writing_ = true;
      // Released for the write, so that write() can go on queueing while put() waits for a slow
      // reader.
      hold.unlock();
      const bool ok = put(text);
      hold.lock();
      writing_ = false;
      if (!ok) {
        // The queue is emptied because nobody will read it, and the news goes to the trace because
        // the console can no longer show it.
        gone_ = true;
        queue_.clear();
        queued_ = 0;
        etrace_queue_line("standard output is closed: no console from now on\n");
      }
      drained_.notify_all();
    }
    drained_.notify_all();
  }

  // Writes the text in pieces a pipe takes whole once it says it has room;
  // false when the reader has gone. Waits no longer than a poll at a time,
  // so that the end of the program is never held up by more than that.
  bool put(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) return false;
      // After a timeout or a signal the wait goes on unless the writer was closed. In that case
      // true is returned although text is left, since the reader has not gone; run() then sees
      // `closed_` and ends.
      if (ready <= 0) {
        std::lock_guard<std::mutex> hold(lock_);
        if (closed_) return true;
        continue;
      }
      if (p.revents & (POLLERR | POLLNVAL)) return false;
      // A pipe that reports room takes up to PIPE_BUF bytes without blocking, whereas a larger
      // write could hang here. A text of 10,000 bytes with a PIPE_BUF of 4096 goes out as 4096,
      // 4096 and 1808.
      const size_t piece = std::min<size_t>(text.size() - done, PIPE_BUF);
      const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, piece);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      done += size_t(n);
    }
    return true;
  }

  // Guards the queue, its byte count, the dropped count and the two plain flags. `gone_` is atomic
  // because write() and gone() read it without the lock.
  std::mutex lock_;
  std::condition_variable wake_, drained_;
  std::deque<std::string> queue_;
  size_t queued_ = 0;
  uint64_t dropped_ = 0;
  bool closed_ = false;
  bool writing_ = false;
  std::atomic<bool> gone_{false};
  std::thread thread_;
};

// Built at the first use, whichever thread comes first, and destroyed at program exit, where the
// destructor gives the queue its last chance.
ConsoleWriter& console_writer() {
  static ConsoleWriter writer;
  return writer;
}

}  // namespace

void shell_console_write(const std::string& text) { console_writer().write(text); }

void shell_console_close() { console_writer().close(ConsoleWriter::kDrainMs); }

bool shell_console_gone() { return console_writer().gone(); }

// Walks the words once and stops at the first error or at the end. Words it does not know are
// collected in `ignored` instead of being refused.
CommandLine parse_command_line(const std::vector<std::string>& words) {
  CommandLine line;
  // Moves the caller's index onto the value, so the loop does not read it again as an option. The
  // next word is taken whatever it looks like: "-name -port" sets the name to "-port".
  auto value = [&](size_t* i, const char* option) -> std::optional<std::string> {
    if (*i + 1 >= words.size()) {
      line.error = std::string("\"") + option + "\" needs a value";
      return std::nullopt;
    }
    return words[++*i];
  };
  // Kept aside until the loop ends, because it counts only with -gamespy and the two may come in
  // either order. "-location 5 -gamespy" gives 5, and 99 leaves the location unset.
  std::optional<long> location;
  for (size_t i = 0; i < words.size() && line.error.empty(); ++i) {
    const std::string& w = words[i];
    if (w == "--help" || w == "-help" || w == "-h") {
      line.help = true;
    } else if (w == "-clientspawn") {
      line.client_spawn = true;
    } else if (w == "-gamespy") {
      line.gamespy = true;
    } else if (w == "-nosetlimit") {
      line.nosetlimit = true;
    } else if (w == "-nokickban") {
      line.nokickban = true;
    } else if (w == "-loghistory") {
      line.loghistory = true;
    } else if (w == "-ip") {
      if (auto v = value(&i, "-ip")) line.ip = v->substr(0, kAddressChars);
    } else if (w == "-name") {
      if (auto v = value(&i, "-name")) line.name = clean_server_name(*v);
    } else if (w == "-comment") {
      if (auto v = value(&i, "-comment")) line.comment = clean_comment(*v);
    } else if (w == "-port") {
      if (auto v = value(&i, "-port")) {
        uint16_t port = 0;
        std::string refused = setup_check_port(*v, &port);
        if (!refused.empty())
          line.error = refused;
        else
          line.port = port;
      }
    } else if (w == "-location") {
      // A value that is no whole number counts as 0, the first entry of kLocations.
      if (auto v = value(&i, "-location")) location = whole_number(*v).value_or(0);
    } else {
      line.ignored.push_back(w);
    }
  }
  if (line.gamespy && location && *location >= 0 && *location < kLocationCount)
    line.location = int(*location);
  return line;
}

// The limits are written out in the text, so a change to kNameChars, kLocationCount or the port
// range has to be repeated here.
std::string command_line_usage() {
  return "usage: server [options]\n"
         "  -name NAME       server name (at most 20 characters); skips the setup prompts\n"
         "  -comment TEXT    server comment (at most 20 characters)\n"
         "  -port N          accept port, 1024 to 65535 (default 32240)\n"
         "  -ip ADDRESS      bind to this interface address only\n"
         "  -gamespy         announce the server to the master server\n"
         "  -location N      location 0 to 12 sent to the master server (with -gamespy)\n"
         "  -clientspawn     started by a game: no setup, quit when the client in slot 0 leaves\n"
         "  -nosetlimit      the host cannot change the player limit\n"
         "  -nokickban       kickban and clearing the ban list are refused\n"
         "  -loghistory      append every log line to history.txt (emptied at start)\n"
         "  --help           this text\n"
         "Console commands once running: type /help.\n";
}

// Replaces a backslash where setup_check_name would refuse it, since there is nobody to ask again
// on this road: "A\B" becomes "A/B".
std::string clean_server_name(const std::string& text) {
  std::string s = printable(text).substr(0, kNameChars);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string clean_comment(const std::string& text) { return printable(text).substr(0, kNameChars); }

// Drops control bytes and DEL and keeps bytes from 0x80 up. The loop variable must be unsigned,
// because a signed char would make those high bytes negative and lose them. As line breaks go too,
// the result is a single line.
std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7F) out += char(c);
  return out;
}

// Returns the text to show the operator, or an empty string when the name is accepted; the port
// and password checks answer in the same way.
std::string setup_check_name(const std::string& name) {
  if (name.empty()) return "Please enter a name for your server";
  if (name.find('\\') != std::string::npos) return "Server Name cannot contain the \\ character";
  return {};
}

// `*port` is written only when the number is accepted, so after a refusal the caller still has its
// old value.
std::string setup_check_port(const std::string& port_text, uint16_t* port) {
  std::optional<long> n = whole_number(trim(port_text));
  if (!n || *n < 1024 || *n > 65535) return "Please enter a port number between 1024 and 65535";
  *port = uint16_t(*n);
  return {};
}

// All typed passwords are cut to 10 characters before they are compared, as the stored one was, so
// differences after the tenth do not count. The old password is checked first, and only if one is
// set.
std::string password_check(const std::string& current, const std::string& old_typed,
                           const std::string& new_typed, const std::string& retyped) {
  if (!current.empty() && old_typed.substr(0, kPasswordChars) != current)
    return "Old password does not match!";
  std::string typed = new_typed.substr(0, kPasswordChars);
  if (typed.size() < kMinPasswordChars)
    return "New password must be at least " + std::to_string(kMinPasswordChars) + " letters long";
  if (typed.find_first_of(" \t") != std::string::npos) return "Password cannot contain spaces";
  if (retyped.substr(0, kPasswordChars) != typed) return "New password verify failed";
  return {};
}

// An empty result means that there is no usable folder; the functions that read and write settings
// take it as no file.
std::string settings_path() {
  std::string folder = plat::config_folder();
  if (folder.empty()) return {};
  folder += "rva2/";
  if (!plat::make_folders(folder)) return {};
  return folder + "server.conf";
}

namespace {

// Which road reads a key of the settings file.
enum class SettingsUse {
  kSetup,       // the setup's answers: read as its first answers, written when it ends with OK
  kEveryStart,  // set by hand, read at every start and never written (a save keeps them)
};

// One key of the settings file: the field it fills, a number's range, and
// how a text is kept. A value missing, or a number that is not whole or
// lies outside its range, leaves the field as it is (its default in a
// fresh record).
struct SettingsKey {
  const char* name;
  // Decides which of settings_read and settings_read_master fills the field, and whether
  // settings_write touches the key.
  SettingsUse use;
  // Pointers to members let one table serve reading, checking and writing; std::visit then picks
  // the code for the field's type. A field of a new type needs its own entry in this variant.
  std::variant<std::string ServerSettings::*, uint16_t ServerSettings::*, int ServerSettings::*,
               bool ServerSettings::*>
      field;
  // Both ends belong to the range. A text key must leave them at 0, which settings_ranges_fit
  // insists on.
  int64_t lo = 0, hi = 0;                              // numbers
  std::string (*clean)(const std::string&) = nullptr;  // texts; nullptr: as written
};

// In the order a new file gets them; the setup's keys must stay first and
// in this order, so that files written before read and write alike.
constexpr SettingsKey kSettingsKeys[] = {
    {"server name", SettingsUse::kSetup, &ServerSettings::name, 0, 0, clean_server_name},
    {"server comment", SettingsUse::kSetup, &ServerSettings::comment, 0, 0, clean_comment},
    {"server port", SettingsUse::kSetup, &ServerSettings::accept_port, 1024, 65535},
    {"gamespy", SettingsUse::kSetup, &ServerSettings::gamespy, 0, 1},
    {"location", SettingsUse::kSetup, &ServerSettings::location, 0, kLocationCount - 1},
    {"master host", SettingsUse::kEveryStart, &ServerSettings::master_host},
    {"master heartbeat port", SettingsUse::kEveryStart, &ServerSettings::master_port, 1, 65535},
    {"secret key", SettingsUse::kEveryStart, &ServerSettings::secret_key},
    {"lan port", SettingsUse::kEveryStart, &ServerSettings::lan_port, 0, 65535},
};

template <typename T>
constexpr bool kIsText = std::is_same_v<T, std::string>;

// Each number's range fits its field.
constexpr bool settings_ranges_fit() {
  // Runs while compiling, so a bad entry stops the build: 65535 fits a uint16_t, 65536 would not.
  // The cast in read_keys relies on this.
  for (const SettingsKey& k : kSettingsKeys) {
    const bool fits = std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(std::declval<ServerSettings&>().*member)>;
          if constexpr (kIsText<T>)
            return k.lo == 0 && k.hi == 0;
          else
            return k.lo <= k.hi && k.lo >= int64_t(std::numeric_limits<T>::min()) &&
                   k.hi <= int64_t(std::numeric_limits<T>::max());
        },
        k.field);
    if (!fits) return false;
  }
  return true;
}
static_assert(settings_ranges_fit(), "a settings key's range does not fit its field");

// The settings file is a few lines: a longer one, or one that is no
// regular file (a folder, a device, a link to one), is not read at all.
constexpr long long kSettingsFileMaxBytes = 64 * 1024;

// Why the file is not read, or "" when it may be (a missing file reads as
// no values).
std::string settings_file_refusal(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file is accepted. A path that cannot be examined
  // gives no refusal here and is left to the later attempt to open it.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file: none of its settings are read";
  if (st.st_size > kSettingsFileMaxBytes)
    return path + " is longer than " + std::to_string(kSettingsFileMaxBytes / 1024) +
           " KiB: none of its settings are read";
  return {};
}

const SettingsKey* settings_key(const std::string& name) {
  for (const SettingsKey& k : kSettingsKeys)
    if (name == k.name) return &k;
  return nullptr;
}

// Fills just the fields whose keys have the given use. The refusal is tested before the load, so a
// device or an oversized file is never opened for its values.
void read_keys(const std::string& path, SettingsUse use, ServerSettings* s) {
  plat::SettingsFile file;
  if (path.empty() || !settings_file_refusal(path).empty() || !file.load(path)) return;
  for (const SettingsKey& k : kSettingsKeys) {
    if (k.use != use) continue;
    std::visit(
        [&](auto member) {
          auto& field = s->*member;
          using T = std::remove_reference_t<decltype(field)>;
          if constexpr (kIsText<T>) {
            // A text is cleaned on the way in, so a name edited by hand keeps to the same rules as
            // one from the command line.
            if (auto v = file.get(k.name)) field = k.clean ? k.clean(*v) : *v;
          } else {
            // No result, whether the key is missing or its number is out of range, leaves the
            // field alone: "server port = 80" keeps the port that was there.
            if (auto v = file.get_int(k.name, k.lo, k.hi)) field = T(*v);
          }
        },
        k.field);
  }
}

}  // namespace

void settings_read(const std::string& path, ServerSettings* s) {
  read_keys(path, SettingsUse::kSetup, s);
}

// Takes each key marked kEveryStart, which includes the LAN port besides the master server's
// values.
void settings_read_master(const std::string& path, ServerSettings* s) {
  read_keys(path, SettingsUse::kEveryStart, s);
}

// Goes through the file a second time only to report on it; no setting is changed. The line
// numbers start at 1 and count blank and comment lines too, so they match what an editor shows.
std::vector<std::string> settings_problems(const std::string& path) {
  std::vector<std::string> out;
  const std::string refusal = settings_file_refusal(path);
  if (!refusal.empty()) return {refusal};
  std::ifstream in(path);
  if (!in) {
    // A missing file is normal and gives no message; one that is there but cannot be opened does.
    if (::access(path.c_str(), F_OK) == 0) out.push_back(path + " cannot be read");
    return out;
  }
  constexpr size_t kMostTold = 8;
  size_t found = 0;
  auto tell = [&](int line, const std::string& what) {
    // Counts each problem but words only the first eight. With eleven bad lines the operator sees
    // eight messages and then "3 more lines like these".
    if (++found <= kMostTold) out.push_back(path + " line " + std::to_string(line) + ": " + what);
  };
  std::string raw;
  for (int n = 1; std::getline(in, raw); ++n) {
    const std::string t = trim(raw);
    if (t.empty() || t[0] == '#') continue;
    if (printable(t) != t) {
      tell(n, "holds bytes that are no text; left out");
      continue;
    }
    // Splits at the first equals sign, so a value may itself contain one.
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      tell(n, "is not \"name = value\"; left out");
      continue;
    }
    const std::string name = trim(t.substr(0, eq));
    const std::string value = trim(t.substr(eq + 1));
    const SettingsKey* k = settings_key(name);
    if (!k) {
      tell(n, "\"" + name.substr(0, 40) + "\" is no setting of this server; left out");
      continue;
    }
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(std::declval<ServerSettings&>().*member)>;
          if constexpr (!kIsText<T>) {
            // The value is tried through the same get_int that read_keys uses, so the report and
            // the real reading agree on what is a valid number. Text keys accept any printable
            // value.
            plat::SettingsFile one;
            one.set(name, value);
            if (!one.get_int(name, k->lo, k->hi))
              tell(n, "\"" + name + "\" must be a whole number from " + std::to_string(k->lo) +
                          " to " + std::to_string(k->hi) + "; left out");
          }
        },
        k->field);
  }
  if (found > kMostTold)
    out.push_back(path + ": " + std::to_string(found - kMostTold) + " more lines like these");
  return out;
}

bool settings_write(const std::string& path, const ServerSettings& s) {
  if (path.empty()) return false;
  plat::SettingsFile file;
  // The file's other keys are kept, when it may be read at all.
  if (settings_file_refusal(path).empty()) file.load(path);
  file.set_header(
      "Settings of the race server, written when its setup ends with OK.\n"
      "The host password is never stored here.");
  for (const SettingsKey& k : kSettingsKeys) {
    // Hand-set keys are passed over, so they stay as they were loaded above and a save cannot
    // replace them with this record's values.
    if (k.use != SettingsUse::kSetup) continue;
    std::visit(
        [&](auto member) {
          const auto& field = s.*member;
          using T = std::remove_cvref_t<decltype(field)>;
          if constexpr (kIsText<T>)
            file.set(k.name, field);
          else
            file.set_int(k.name, int64_t(field));
        },
        k.field);
  }
  return file.save(path);
}

// True gives the keys that settings_write stores, false those that are only set by hand; both come
// in table order.
std::vector<std::string> settings_keys(bool written) {
  std::vector<std::string> names;
  for (const SettingsKey& k : kSettingsKeys)
    if ((k.use == SettingsUse::kSetup) == written) names.emplace_back(k.name);
  return names;
}

Console terminal_console() {
  Console c;
  // Byte by byte from the descriptor, so that nothing typed after the line
  // stays in a buffer that the server's console loop would never see.
  c.read_line = []() -> std::optional<std::string> {
    std::string line;
    for (;;) {
      // SIGINT and SIGTERM at a prompt cancel it, as the quit road asks.
      if (plat::quit_signal_take()) return std::nullopt;
      // Waits at most 200 ms at a time, so a quit signal is noticed soon even when nobody types.
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&p, 1, 200);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      char ch = 0;
      ssize_t n = ::read(STDIN_FILENO, &ch, 1);
      if (n < 0 && errno == EINTR) continue;
      // At the end of input a last line without a line break is still handed over; the next call
      // then returns nothing, which the prompts take as cancelled.
      if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
      if (ch == '\n') return line;
      // Characters past 4096 are dropped while reading goes on to the line break, so the rest of a
      // long line does not turn up as the next answer.
      if (line.size() < 4096) line += ch;
    }
  };
  c.write = [](const std::string& text) { shell_console_write(text); };
  c.echo = [](bool on) {
    termios t;
    // Input from a pipe or a file has no echo to switch, so nothing is done then.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t) != 0) return;
    if (on)
      t.c_lflag |= ECHO;
    else
      t.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  };
  return c;
}

namespace {

// Asks one question with its current value; an empty answer keeps it.
std::optional<std::string> ask(Console& c, const std::string& question,
                               const std::string& current) {
  c.write(question + (current.empty() ? "" : " [" + current + "]") + ": ");
  std::optional<std::string> answer = c.read_line();
  // No value means cancelled or end of input, which differs from an empty answer. Since an empty
  // answer keeps the current value, a value already set cannot be blanked at the prompt.
  if (!answer) return std::nullopt;
  std::string t = trim(*answer);
  return t.empty() ? current : t;
}

// Asks until it gets one of the listed words or the input ends. An empty answer comes back from
// ask() as the current "y" or "n"; "Yes" with a capital is asked again.
std::optional<bool> ask_yes_no(Console& c, const std::string& question, bool current) {
  for (;;) {
    std::optional<std::string> a = ask(c, question + " (y/n)", current ? "y" : "n");
    if (!a) return std::nullopt;
    if (*a == "y" || *a == "Y" || *a == "yes") return true;
    if (*a == "n" || *a == "N" || *a == "no") return false;
  }
}

void warn(Console& c, const std::string& text) { c.write("Server Setup: " + text + "\n"); }

}  // namespace

// Asks the questions in turn and stores each answer in `*s` at once. A cancel therefore returns
// false with the earlier answers already changed; `setup_done` is set only after the last
// question.
bool SetupDialogProc(Console& c, const CommandLine& line, ServerSettings* s) {
  c.write("RVA2 Demo Server Setup (end of input cancels)\n");
  for (;;) {
    std::optional<std::string> name = ask(c, "Server name", s->name);
    if (!name) return false;
    // The answer is checked before it is cut and cleaned, so a backslash anywhere in it brings the
    // question back instead of being replaced.
    std::string refused = setup_check_name(*name);
    if (refused.empty() && name->size() > kNameChars) name = name->substr(0, kNameChars);
    if (refused.empty()) {
      s->name = printable(*name);
      break;
    }
    warn(c, refused);
  }
  std::optional<std::string> comment = ask(c, "Server comment", s->comment);
  if (!comment) return false;
  s->comment = clean_comment(*comment);
  for (;;) {
    std::optional<std::string> port = ask(c, "Accept port", std::to_string(s->accept_port));
    if (!port) return false;
    std::string refused = setup_check_port(*port, &s->accept_port);
    if (refused.empty()) break;
    warn(c, refused);
  }
  std::optional<bool> gamespy = ask_yes_no(c, "Register with GameSpy", s->gamespy);
  if (!gamespy) return false;
  s->gamespy = *gamespy;
  // The location matters only to a registered server, so it is asked only then. A number outside
  // the list repeats the question without a warning.
  if (s->gamespy) {
    for (int i = 0; i < kLocationCount; ++i)
      c.write("  " + std::to_string(i) + " " + kLocations[i] + "\n");
    for (;;) {
      std::optional<std::string> loc = ask(c, "Location", std::to_string(s->location));
      if (!loc) return false;
      std::optional<long> n = whole_number(*loc);
      if (n && *n >= 0 && *n < kLocationCount) {
        s->location = int(*n);
        break;
      }
    }
  }
  // An address from the command line settles the matter, so the question is skipped and
  // `bind_address` is not touched here.
  if (line.ip) {
    c.write("Interface: set by command line (" + *line.ip + ")\n");
  } else {
    std::optional<bool> all = ask_yes_no(c, "All Interfaces", s->bind_address.empty());
    if (!all) return false;
    // An empty address stands for all interfaces, which is also how the question above derives its
    // default.
    s->bind_address.clear();
    if (!*all) {
      std::vector<std::string> addresses = machine_addresses();
      for (size_t i = 0; i < addresses.size(); ++i)
        c.write("  " + std::to_string(i) + " " + addresses[i] + "\n");
      for (;;) {
        std::optional<std::string> pick = ask(c, "Interface", "0");
        if (!pick) return false;
        std::optional<long> n = whole_number(*pick);
        if (n && *n >= 0 && size_t(*n) < addresses.size()) {
          s->bind_address = addresses[size_t(*n)];
          break;
        }
      }
    }
  }
  s->setup_done = true;
  return true;
}

// Asks for everything first and checks once at the end. A refusal is shown and returns false
// without another try, and the old password stays in force.
bool PasswordDialogProc(Console& c, ServerSettings* s) {
  c.write(
      "RVA2 Host Password: a player becomes host by typing \"/gethost <password>\" in the "
      "chat room.\n");
  // The echo is switched back on before the answer is looked at, so a cancelled prompt does not
  // leave the terminal silent. The line break is written by hand because the typed one was not
  // shown.
  auto secret = [&](const char* question) -> std::optional<std::string> {
    c.write(std::string(question) + " ");
    c.echo(false);
    std::optional<std::string> a = c.read_line();
    c.echo(true);
    c.write("\n");
    return a;
  };
  std::string old_typed;
  if (!s->host_password.empty()) {
    std::optional<std::string> a = secret("Old Password:");
    if (!a) return false;
    old_typed = *a;
  }
  std::optional<std::string> typed = secret("New Password:");
  if (!typed) return false;
  std::optional<std::string> retyped = secret("Retype New Password:");
  if (!retyped) return false;
  std::string refused = password_check(s->host_password, old_typed, *typed, *retyped);
  if (!refused.empty()) {
    c.write("RVA2 Server: " + refused + "\n");
    return false;
  }
  // Cut to the same length as in password_check, which compares later input with this stored form.
  s->host_password = typed->substr(0, kPasswordChars);
  shell_log_line("Password set");
  return true;
}

// The function is called with the log's lock held, so it must not log through shell_log_line
// itself: that would wait for its own lock. An empty function sends the lines to the console
// again.
void shell_set_log_output(std::function<void(const std::string&)> out) {
  std::lock_guard<std::mutex> hold(g_log.lock);
  g_log.out = std::move(out);
}

void shell_set_history(bool on, const std::string& path) {
  std::lock_guard<std::mutex> hold(g_log.lock);
  g_log.history = on;
  g_log.history_path = path;
  if (on) {
    // The history starts empty at every start.
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  }
}

// Cleans the text and sends it to the trace, then to the history file if that is on, and last to
// the output function or the console.
void shell_log_line(const std::string& text) {
  std::string line = printable(text);
  // A line a client's message causes is paid from that client's budget, as
  // dearly as this many messages: a client cannot fill the operator's screen.
  constexpr double kLogLineMessages = 20;
  ChargeCurrentCause(line.size(), kLogLineMessages);
  // The text is passed as an argument and not as the format, so a percent sign in a player's name
  // is printed as it stands.
  etrace_queue_line("%s\n", line.c_str());
  // Held over both the file and the output, so lines from several threads appear in the same order
  // in each.
  std::lock_guard<std::mutex> hold(g_log.lock);
  if (g_log.history) {
    // Opened and closed for each line, so what was logged is out of the program's buffers even if
    // the server ends abruptly. If the file cannot be opened, the line still reaches the output.
    if (FILE* f = std::fopen(g_log.history_path.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  if (g_log.out)
    g_log.out(line);
  else
    shell_console_write(line + "\n");
}

// Returns text fit to print in each case, an explanation included, so the caller needs no error
// path. Of a long file only the end is shown.
std::string results_show_text(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path + " does not exist yet\n";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file: nothing to show\n";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + " cannot be read\n";
  std::string head;
  long long skip = 0;
  // With a limit of 1000 bytes, a file of 1500 skips the first 500. The cut goes by bytes, so the
  // first line shown may be a partial one.
  if (st.st_size > kResultsShowMaxBytes) {
    skip = st.st_size - kResultsShowMaxBytes;
    in.seekg(std::streamoff(skip));
    head = "(the first " + std::to_string(skip) + " bytes of " + path + " are left out)\n";
  }
  std::string text(size_t(std::min<long long>(st.st_size - skip, kResultsShowMaxBytes)), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  // The file may have become shorter since its size was taken, so the text is cut to what was
  // really read.
  text.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
  // What a peer's name put there is shown as printable text only.
  std::string shown;
  shown.reserve(text.size());
  for (char ch : text)
    if (ch == '\n' || ch == '\t' || static_cast<unsigned char>(ch) >= 0x20) shown += ch;
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  return head + shown;
}

// Sorts a line into chat or a command. A blank line returns the record as it was constructed, and
// a chat text is cleaned and cut to 199 characters.
ConsoleInput parse_console_line(const std::string& raw) {
  ConsoleInput in;
  std::string line = trim(raw);
  if (line.empty()) return in;
  if (line[0] != '/') {
    in.command = ConsoleCommand::kChat;
    in.text = printable(line).substr(0, kChatChars);
    return in;
  }
  std::vector<std::string> words;
  // Starts behind the slash and skips blanks, so "/ list" is read like "/list".
  size_t pos = 1;
  while (pos < line.size()) {
    size_t b = line.find_first_not_of(" \t", pos);
    if (b == std::string::npos) break;
    size_t e = line.find_first_of(" \t", b);
    words.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
    pos = e == std::string::npos ? line.size() : e;
  }
  // Set before the comparisons, so whatever matches none of them stays unknown. The number of
  // words must fit as well: "/list now" and "/results" alone are both unknown.
  in.command = ConsoleCommand::kUnknown;
  if (words.empty()) return in;
  const std::string& w = words[0];
  const std::string arg = words.size() > 1 ? words[1] : "";
  if (words.size() == 1 && w == "list")
    in.command = ConsoleCommand::kList;
  else if (words.size() == 1 && w == "password")
    in.command = ConsoleCommand::kPassword;
  else if (words.size() == 1 && (w == "quit" || w == "exit"))
    in.command = ConsoleCommand::kQuit;
  else if (words.size() == 1 && w == "help")
    in.command = ConsoleCommand::kHelp;
  else if (w == "results" && words.size() == 2) {
    if (arg == "log")
      in.command = ConsoleCommand::kResultsLog;
    else if (arg == "on")
      in.command = ConsoleCommand::kResultsOn;
    else if (arg == "off")
      in.command = ConsoleCommand::kResultsOff;
    else if (arg == "clear")
      in.command = ConsoleCommand::kResultsClear;
    else if (arg == "show")
      in.command = ConsoleCommand::kResultsShow;
  }
  return in;
}

// Has to be kept in step with parse_console_line by hand. "/exit" works like "/quit" there but is
// not listed.
std::string console_help() {
  return "Type a line to send it to every chatting player, or a command:\n"
         "  /list             the connected clients\n"
         "  /password         set the host password (\"/gethost <password>\" in the chat)\n"
         "  /results log      toggle the results log (also /results on, /results off)\n"
         "  /results clear    empty results.txt\n"
         "  /results show     print results.txt\n"
         "  /quit             kill the server (asks when clients are connected)\n";
}

}  // namespace server
