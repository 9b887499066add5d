// Shared parts of the fuzz targets and their seed writers.
//
// In a fuzz target a fatal error is the sound answer to a damaged file: the
// hook turns it into an exception that `fuzz_refusable` catches, so only a
// crash, a sanitizer report or a hang counts as a finding.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/etrace.h"

struct FuzzFatal {};

inline void fuzz_throwing_hook(const char*, const char*, int) { throw FuzzFatal{}; }

// Runs the read; a fatal error raised inside it ends only this input.
template <typename Read>
void fuzz_refusable(Read&& read) {
  etrace_set_fatal_hook(fuzz_throwing_hook);
  try {
    read();
  } catch (const FuzzFatal&) {
    etrace_test_reset();
  }
}

// A scratch file of this process holding the input, for readers that open a
// path. The name ends in `extension`.
inline std::string fuzz_scratch_file(const uint8_t* data, size_t size, const char* extension) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("rva2_fuzz_" + std::to_string(getpid()) + extension))
                               .string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
  std::fclose(f);
  return path;
}

// The seed writer's folder: <folder>/seeds filled, <folder>/corpus emptied.
class SeedFolder {
 public:
  SeedFolder(int argc, char** argv) {
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
      std::exit(2);
    }
    root_ = argv[1];
    std::filesystem::remove_all(root_ / "corpus");
    std::filesystem::remove_all(root_ / "seeds");
    std::filesystem::create_directories(root_ / "corpus");
    std::filesystem::create_directories(root_ / "seeds");
  }
  void write(const std::string& kind, const std::string& bytes) {
    std::ofstream out(root_ / "seeds" / (kind + std::to_string(count_++)), std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  void write(const std::string& kind, const std::vector<uint8_t>& bytes) {
    write(kind, std::string(bytes.begin(), bytes.end()));
  }
  int done() const {
    std::printf("%d seeds in %s\n", count_, (root_ / "seeds").c_str());
    return count_ > 0 ? 0 : 1;
  }

 private:
  std::filesystem::path root_;
  int count_ = 0;
};

// Runs code whose fatal errors are findings: the hook stops the process at
// once, so libFuzzer keeps the input that raised it.
inline void fuzz_trapping_hook(const char*, const char*, int) { __builtin_trap(); }
template <typename Read>
void fuzz_never_fatal(Read&& read) {
  etrace_set_fatal_hook(fuzz_trapping_hook);
  read();
}
