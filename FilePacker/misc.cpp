/*
 * Gives the pack layer and the game their file-system calls: queries, folder creation, renames,
 * temporary files and replacement of a file by a finished copy. Functions taking game paths
 * convert them with path_to_host first; the host variants use the string as given. A replacement
 * sweeps old temporary files, makes a new one beside the target, fills it, then sets its mode,
 * flushes it and renames it over the target, so the old contents stay until the new ones are
 * complete. Names of temporary files made here go into a set under a mutex, which the sweep
 * consults before deleting. Two test settings make writes fail with a chosen errno.
 */
#include "FilePacker/misc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "core/etrace.h"
#include "core/path.h"

namespace {

// stat follows links, so a link to a folder counts as a folder and a dangling link as missing.
// Code that must see the link itself calls lstat instead.
bool stat_host(const std::string& host, struct stat* st) { return stat(host.c_str(), st) == 0; }

struct stat stat_or_fatal(const char* path) {
  struct stat st;
  if (!stat_host(path_to_host(path), &st))
    ETRACE_FATAL("Error: unable to get info on file: '%s'\n", path);
  return st;
}

// The process's umask without changing it (Linux reports it in
// /proc/self/status; 022 when that line is missing).
mode_t current_umask() {
  // umask() can report the old mask only by setting a new one for the whole process, which would
  // affect files another thread creates at that moment.
  FILE* f = std::fopen("/proc/self/status", "r");
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      // The value is octal text, so a line ending in 0022 parses to 022; strtoul skips the blank
      // before it.
      mask = mode_t(std::strtoul(line + 6, nullptr, 8));
      break;
    }
  }
  std::fclose(f);
  return mask;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Declared ahead because the temporary-file maker below comes before the set it has to fill.
void remember_own_temp(const std::string& path);

}  // namespace

// Answers by opening the file, so one that exists but may not be read counts as missing.
int misc_file_exists(const char* path) {
  FILE* f = std::fopen(path_to_host(path).c_str(), "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

int misc_file_size(const char* path) {
  struct stat st = stat_or_fatal(path);
  // The size is capped at what an int can hold: a file of 3 GiB is reported as 2147483647.
  return st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : int(st.st_size);
}

int misc_compare_file_times(const char* a, const char* b) {
  struct stat sa = stat_or_fatal(a);
  struct stat sb = stat_or_fatal(b);
  // Pairs compare by seconds first and nanoseconds second, so two files written within one second
  // are still ordered.
  auto key = [](const struct stat& s) {
    return std::pair<long long, long>(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
  };
  if (key(sa) < key(sb)) return -1;
  if (key(sb) < key(sa)) return 1;
  return 0;
}

// mkstemp chooses the name and creates the file in one step, so two processes cannot be given the
// same one. The empty file stays on disk and the caller has to rename or remove it. On failure
// errno is left as mkstemp set it, and misc_host_write_replace reads it as the cause.
std::string misc_host_try_temp_in(const std::string& host_folder) {
  std::string pattern = host_folder.empty() ? std::string(".") : host_folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += "powXXXXXX";
  // mkstemp writes the chosen characters over the X's, so it needs a writable buffer with its own
  // NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return {};
  close(fd);
  remember_own_temp(buf.data());
  return buf.data();
}

namespace {

// A TMPDIR that is set but empty counts as unset.
std::string system_temp_folder() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

}  // namespace

std::string misc_make_temp_name() {
  std::string folder = system_temp_folder();
  // The folder is tested first so that a missing folder and a folder that refuses new files end
  // with different messages.
  if (!misc_host_is_folder(folder)) ETRACE_FATAL("Call to GetTempPath() failed");
  std::string name = misc_host_try_temp_in(folder);
  if (name.empty()) ETRACE_FATAL("Call to GetTempFileName() failed");
  return name;
}

std::string misc_host_try_temp() { return misc_host_try_temp_in(system_temp_folder()); }

std::string misc_make_temp_name_in(const char* folder) {
  std::string host = *folder ? path_to_host(folder) : std::string(".");
  std::string name = misc_host_try_temp_in(host);
  if (name.empty()) ETRACE_FATAL("Call to GetTempFileName() failed");
  return name;
}

int misc_dir_exists(const char* path) {
  std::string host = path_to_host(path);
  // chdir would succeed exactly for a folder we may search.
  return misc_host_is_folder(host) && access(host.c_str(), X_OK) == 0 ? 1 : 0;
}

// The text after the last separator is taken as a file name and not created: "a\b\c.txt" makes a
// and a/b, and so does "a\b\". A path without a separator needs nothing made and gives 1.
int misc_make_path(const char* path) {
  std::string p = path;
  size_t end = p.find_last_of("\\/");
  if (end == std::string::npos) return 1;
  // Each level in turn, "a", "a\b", "a\b\c": the prefix before each
  // separator that ends a component (a leading separator is the root).
  for (size_t i = 1; i <= end; ++i) {
    // In a run of separators only the first one ends a component, so "a\\b" does not ask for "a"
    // twice.
    if (!is_separator(p[i]) || is_separator(p[i - 1])) continue;
    std::string host = path_to_host(p.substr(0, i));
    if (misc_host_is_folder(host)) continue;
    // Another process may create the folder between the test and mkdir; the second look accepts
    // that as success.
    if (mkdir(host.c_str(), 0777) != 0 && !misc_host_is_folder(host)) return 0;
  }
  return 1;
}

int misc_make_dir(const char* path) {
  const std::string host = path_to_host(path);
  return mkdir(host.c_str(), 0777) == 0 ? 1 : 0;
}

int misc_remove_dir(const char* path) {
  const std::string host = path_to_host(path);
  return misc_host_is_folder(host) && rmdir(host.c_str()) == 0 ? 1 : 0;
}

int misc_rename(const char* from, const char* to) {
  const std::string source = path_to_host(from), target = path_to_host(to);
  // A rename never replaces: the player's other set-ups and folders stay.
  struct stat st;
  // lstat also finds a dangling link at the target, which stat would report as missing and rename
  // would then replace.
  if (lstat(target.c_str(), &st) == 0) return 0;
  return std::rename(source.c_str(), target.c_str()) == 0 ? 1 : 0;
}

// tm_mon counts from 0 and tm_year from 1900, and only the year is adjusted: 31 December 1999
// gives 31, 11 and 1999.
int misc_file_date(const char* path, int* day, int* month, int* year) {
  struct stat st;
  if (!stat_host(path_to_host(path), &st)) return 0;
  time_t t = st.st_mtim.tv_sec;
  struct tm local;
  localtime_r(&t, &local);
  *day = local.tm_mday;
  *month = local.tm_mon;
  *year = local.tm_year + 1900;
  return 1;
}

// "data\\x.txt" gives the component "data" and leaves "x.txt"; a leading separator gives an empty
// component. Without a separator the whole text moves over and path becomes empty, which is what
// ends a caller's loop.
void misc_split_path_head(std::string& path, std::string& component) {
  size_t sep = path.find_first_of("\\/");
  if (sep == std::string::npos) {
    component = path;
    path.clear();
    return;
  }
  component = path.substr(0, sep);
  size_t rest = path.find_first_not_of("\\/", sep);
  // When nothing but separators follows, path is emptied, so "data\" does not yield an extra empty
  // component later.
  path.erase(0, rest == std::string::npos ? path.size() : rest);
}

// The result is never empty: "saves/x" gives "saves", "x" gives "." and "/x" gives "/".
std::string misc_host_folder_of(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

// The order matters: mode and contents reach the disk before the rename, as a crash after an
// earlier rename could leave the target's name on incomplete contents. Both paths must be on one
// file system, which is why callers make the temporary file beside the target.
bool misc_host_replace(const std::string& temp, const std::string& target) {
  int fd = open(temp.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // mkstemp creates files readable and writable by their owner alone, so without this the target
  // would lose its access rights. With a umask of 022 a new file gets 0666 & ~022 = 0644.
  mode_t mode = stat_host(target, &st) ? (st.st_mode & 07777) : (0666 & ~current_umask());
  bool ok = fchmod(fd, mode) == 0 && fsync(fd) == 0;
  close(fd);
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) return false;
  // Make the rename itself durable.
  int dir = open(misc_host_folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or flush the folder does not change the answer, since the target has been
  // replaced by then.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void misc_host_start_writeback(FILE* stream, uint64_t offset, uint64_t length) {
  // The flush comes first because sync_file_range works on the descriptor and cannot see bytes
  // still in the stdio buffer. A length of 0 would mean "to the end of the file" to it, so it is
  // stopped here.
  if (std::fflush(stream) != 0 || length == 0) return;
  sync_file_range(fileno(stream), off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

namespace {

// Temporary files this process has made: a sweep leaves them alone, as
// one of them may be being written on another thread.
std::mutex g_own_lock;
// Guarded by g_own_lock. A name stays listed after its file has been renamed or removed.
std::set<std::string> g_own_temps;
// An errno value, 0 for none; atomic because writes on other threads read it.
std::atomic<int> g_write_fault{0};
std::string g_full_folder;  // test only: a folder with no room; set while no write runs

// Whether the host path lies below the test's full folder.
bool in_full_folder(const std::string& host_path) {
  if (g_full_folder.empty()) return false;
  char real[PATH_MAX];
  const std::string folder = misc_host_folder_of(host_path);
  // The folder is resolved rather than the file, as the target of a write may not exist yet.
  if (!realpath(folder.c_str(), real)) return false;
  // The closing slash on both sides makes the prefix end at a whole name: with "/t/full/" as the
  // full folder, "/t/full/sub/" matches and "/t/full2/" does not.
  const std::string here = std::string(real) + "/";
  return here.compare(0, g_full_folder.size(), g_full_folder) == 0;
}

// The injected fault for a write to `host_path` (0: none).
int write_fault_for(const std::string& host_path) {
  // The process-wide fault takes precedence over the full folder.
  if (const int fault = g_write_fault.load()) return fault;
  return in_full_folder(host_path) ? ENOSPC : 0;
}

// The host path of an open stream, "" when the system does not say.
std::string stream_path(FILE* stream) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  // readlink adds no NUL, so the string is built from the returned length.
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

void remember_own_temp(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_own_lock);
  g_own_temps.insert(path);
}

// The cause of a failed step, kept across the clean-up after it.
int fail_with(int code, int cause, const std::string& temp) {
  if (!temp.empty()) std::remove(temp.c_str());
  // The removal above may change errno, so the cause is stored after it. A cause of 0, from a step
  // that failed without setting errno, becomes EIO.
  errno = cause ? cause : EIO;
  return code;
}

// Nine characters are "pow" and the six that mkstemp fills in. "powA1b2C3" passes, while
// "power.txt", also nine long, fails at its dot.
bool is_temp_name(const std::string& name) {
  if (name.size() != 9 || name.compare(0, 3, "pow") != 0) return false;
  for (size_t i = 3; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

int misc_host_write_replace(const std::string& target, const void* data, size_t size) {
  const std::string folder = misc_host_folder_of(target);
  misc_host_remove_stale_temps(folder);
  std::string temp = misc_host_try_temp_in(folder);
  // There is no file to clean up yet, hence the empty name.
  if (temp.empty()) return fail_with(1, errno, "");
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return fail_with(1, errno, temp);
  // Cleared so that a value left by an earlier call is not reported as the cause of this write.
  errno = 0;
  bool wrote = (size == 0 || std::fwrite(data, 1, size, f) == size);
  int cause = wrote ? 0 : errno;
  // fclose writes out the last buffered bytes, so a full disk may show up only here. If the write
  // had failed already, its own cause is kept.
  if (std::fclose(f) != 0 && wrote) {
    wrote = false;
    cause = errno;
  }
  // The injected fault is applied after the real write, so a test runs the same clean-up with a
  // filled temporary file on disk.
  if (wrote && write_fault_for(target) != 0) {
    wrote = false;
    cause = write_fault_for(target);
  }
  if (!wrote) return fail_with(2, cause, temp);
  errno = 0;
  if (!misc_host_replace(temp, target)) return fail_with(3, errno, temp);
  return 0;
}

// "a\nb\r\n" becomes "a\r\nb\r\n". A CR LF pair is left alone, so converting a text twice changes
// nothing more.
std::string misc_text_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

const char* misc_write_failure_words(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "the disk is full";
    case EACCES:
    case EPERM:
    case EROFS: return "the game has no permission to write there";
    case ENOENT:
    case ENOTDIR: return "the folder is missing";
    default: return "the file could not be written";
  }
}

// Names the same three values as the first group in misc_write_failure_words; the two lists have
// to change together.
bool misc_write_failure_is_full_disk(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

std::string misc_write_failure_notice(const std::string& file, int error_number) {
  const char* words = misc_write_failure_words(error_number);
  if (misc_write_failure_is_full_disk(error_number))
    return "The disk is full: settings and saves cannot be kept.\nThe old files are kept, and "
           "the game goes on.";
  return "The file " + file + " could not be saved: " + words + ".\nThe old file is kept.";
}

bool misc_host_fwrite(const void* data, size_t size, FILE* stream) {
  // The stream's path is looked up through /proc only while a full folder is set, which spares
  // ordinary writes that cost.
  const int fault = g_write_fault.load()    ? g_write_fault.load()
                    : g_full_folder.empty() ? 0
                                            : write_fault_for(stream_path(stream));
  if (fault) {
    errno = fault;
    return false;
  }
  errno = 0;
  // True means that stdio took the bytes. Some may still be buffered, so a caller also has to
  // check fclose.
  if (std::fwrite(data, 1, size, stream) == size) return true;
  if (!errno) errno = EIO;
  return false;
}

void misc_test_set_write_fault(int error_number) { g_write_fault = error_number; }
int misc_test_write_fault() { return g_write_fault.load(); }

int misc_test_write_fault_for(const std::string& host_path) { return write_fault_for(host_path); }

void misc_test_set_full_folder(const std::string& host_folder) {
  char real[PATH_MAX];
  // Cleared first, so a folder that cannot be resolved leaves the setting off instead of keeping
  // the previous one.
  g_full_folder.clear();
  if (!host_folder.empty() && realpath(host_folder.c_str(), real))
    g_full_folder = std::string(real) + "/";
}

int misc_host_remove_stale_temps(const std::string& host_folder) {
  const std::string folder = host_folder.empty() ? std::string(".") : host_folder;
  // The system's temporary folder is every program's: a file of ours there
  // may be another running game's or test's pack update, never a leftover
  // to clear.
  struct stat here, temp;
  // Device and inode are compared instead of text, so another spelling of the temporary folder, or
  // a link to it, is recognised too.
  if (stat(folder.c_str(), &here) == 0 && stat(system_temp_folder().c_str(), &temp) == 0 &&
      here.st_dev == temp.st_dev && here.st_ino == temp.st_ino)
    return 0;
  std::vector<MiscDirEntry> entries;
  if (!misc_host_list_dir(host_folder, entries)) return 0;
  int removed = 0;
  for (const MiscDirEntry& e : entries) {
    if (e.is_folder || !is_temp_name(e.name)) continue;
    const std::string path = folder + "/" + e.name;
    struct stat st;
    // Only plain files: a link of that name is not the game's.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    {
      // The lock covers just the lookup and is released before the file is removed.
      std::lock_guard<std::mutex> hold(g_own_lock);
      if (g_own_temps.count(path)) continue;
    }
    if (std::remove(path.c_str()) == 0) ++removed;
  }
  return removed;
}

bool misc_host_size(const std::string& host_path, uint64_t* size) {
  struct stat st;
  if (!stat_host(host_path, &st)) return false;
  *size = uint64_t(st.st_size);
  return true;
}

bool misc_host_is_folder(const std::string& host_path) {
  struct stat st;
  return stat_host(host_path, &st) && S_ISDIR(st.st_mode);
}

bool misc_host_inside(const std::string& host_folder, const std::string& host_path) {
  char* folder = realpath(host_folder.empty() ? "." : host_folder.c_str(), nullptr);
  char* path = realpath(host_path.c_str(), nullptr);
  bool inside = false;
  if (folder && path) {
    const std::string f = folder, p = path;
    // The length test excludes the folder itself and keeps p[f.size()] in range. The slash test
    // stops at whole names: for folder "/g/data", "/g/data/x" is inside and "/g/data2/x" is not.
    // The root already ends in a slash and needs no second one.
    inside = p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
             (f.back() == '/' || p[f.size()] == '/');
  }
  // realpath allocates its result when given no buffer; free accepts the null of a path that could
  // not be resolved.
  std::free(folder);
  std::free(path);
  return inside;
}

bool misc_host_is_file(const std::string& host_path) {
  struct stat st;
  return stat_host(host_path, &st) && S_ISREG(st.st_mode);
}

bool misc_host_list_dir(const std::string& host_folder, std::vector<MiscDirEntry>& out,
                        uint64_t id[2]) {
  std::string folder = host_folder.empty() ? std::string(".") : host_folder;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  if (id) {
    struct stat st;
    // Taken from the open folder's descriptor, so the id belongs to the folder being read even if
    // its path is renamed meanwhile.
    if (fstat(dirfd(dir), &st) == 0) {
      id[0] = uint64_t(st.st_dev);
      id[1] = uint64_t(st.st_ino);
    } else {
      id[0] = id[1] = 0;
    }
  }
  out.clear();
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.push_back({e->d_name, misc_host_is_folder(folder + "/" + e->d_name)});
  }
  closedir(dir);
  // readdir returns entries in no fixed order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end(),
            [](const MiscDirEntry& a, const MiscDirEntry& b) { return a.name < b.name; });
  return true;
}
