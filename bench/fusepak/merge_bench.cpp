// The merge tool as a whole on sixteen 1024 x 1024 pictures (eight ".jtx"
// textures without alpha, eight 24-bit ".jtg" pictures; 4:2:0 baseline JPEG,
// quality 90), against a pipeline that reads the same JPEG streams from the
// same pack, decodes them with libjpeg-turbo (SIMD on, fast upsampling like
// JXP's) and writes the same output bytes to one file. The two are run
// interleaved, repetition by repetition, so load on the machine hits both.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FilePacker/pack.h"
#include "fusepak/compress.h"
#include "fusepak/fusepak.h"

namespace {

constexpr int kSize = 1024;
constexpr int kPictures = 16;
constexpr size_t kJtxHeader = 28;  // alpha format 0: the JPEG follows
constexpr size_t kJtgHeader = 4;   // 24 bits: the JPEG follows

// A texture-like picture, a little different for each seed.
std::vector<uint8_t> make_picture(int seed) {
  std::vector<uint8_t> px(size_t(kSize) * kSize * 3);
  uint32_t state = 12345u + uint32_t(seed);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      state = state * 214013u + 2531011u;
      const int noise = int((state >> 16) & 15) - 8;
      const double shade = 0.5 + 0.5 * std::sin(x * 0.02 + seed) * std::cos(y * 0.015);
      const bool stripe = (x / (20 + seed) + y / 40) % 4 == 0;
      uint8_t* p = &px[(size_t(y) * kSize + size_t(x)) * 3];
      p[0] = uint8_t(std::clamp(int(60 + 120 * shade) + noise, 0, 255));
      p[1] = uint8_t(std::clamp(int(40 + 160 * shade) + (stripe ? 50 : 0) + noise, 0, 255));
      p[2] = uint8_t(std::clamp(int(200 - 150 * shade) + noise, 0, 255));
    }
  }
  return px;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& px) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj, px.data(), kSize, 0, kSize, TJPF_BGR, &out, &size, TJSAMP_420, 90, 0) != 0) {
    std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(tj));
    std::exit(1);
  }
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

bool is_jtx(int i) { return i % 2 == 0; }
std::string entry_name(int i) {
  return "data\\textures\\p" + std::to_string(i) + (is_jtx(i) ? ".jtx" : ".jtg");
}

// A scratch folder holding compress.pf, data.pf and the pipeline's output,
// removed at exit.
struct Scratch {
  std::string folder;
  std::string pipeline_out;

  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rva2-merge-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    pipeline_out = folder + "/pipeline.out";
    std::string compress = folder + "/compress.pf";
    pack_create(compress.c_str());
    Pack* pack = pack_open(compress.c_str());
    for (int i = 0; i < kPictures; ++i) {
      std::vector<uint8_t> jpeg = encode(make_picture(i));
      std::vector<uint8_t> entry =
          is_jtx(i) ? compress_jtx(0, JtxHeaderFields{}, jpeg, {}) : compress_jtg(24, jpeg, {});
      pack_add_data(pack, entry.data(), entry.size(), entry_name(i).c_str(), 0);
    }
    pack_write_index(pack);
    pack_free(pack);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void BM_MergeTool(benchmark::State& state) {
  Scratch& s = scratch();
  std::string data = s.folder + "/data.pf";
  std::string arg0 = "fusepak";
  char* argv[] = {arg0.data(), s.folder.data(), nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    pack_create(data.c_str());
    state.ResumeTiming();
    if (fusepak_main(2, argv) != 0) state.SkipWithError("merge failed");
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}

// Appends the ".tex" or ".tga" bytes the merge would write for one picture.
void write_output(FILE* out, bool jtx, const uint8_t* bgr, std::vector<uint8_t>& bytes) {
  const size_t pixels = size_t(kSize) * kSize;
  if (jtx) {
    bytes.resize(32 + pixels * 2);
    std::memset(bytes.data(), 0, 32);
    uint8_t* o = bytes.data() + 32;
    for (size_t i = 0; i < pixels; ++i, bgr += 3) {
      const uint16_t v = uint16_t((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | (bgr[0] >> 3));
      o[2 * i] = uint8_t(v);
      o[2 * i + 1] = uint8_t(v >> 8);
    }
  } else {
    bytes.resize(18 + pixels * 3);
    std::memset(bytes.data(), 0, 18);
    std::memcpy(bytes.data() + 18, bgr, pixels * 3);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::abort();
}

void BM_LibjpegTurboPipeline(benchmark::State& state) {
  Scratch& s = scratch();
  std::string compress = s.folder + "/compress.pf";
  Pack* pack = pack_open(compress.c_str());
  std::vector<PackNode*> entries;
  for (int i = 0; i < kPictures; ++i)
    entries.push_back(pack_find_file(pack, entry_name(i).c_str()));
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> input, bgr(size_t(kSize) * kSize * 3), output;
  for (auto _ : state) {
    FILE* in = std::fopen(compress.c_str(), "rb");
    FILE* out = std::fopen(s.pipeline_out.c_str(), "wb");
    for (int i = 0; i < kPictures; ++i) {
      const PackNode* e = entries[size_t(i)];
      input.resize(e->length);
      std::fseek(in, long(e->data_offset), SEEK_SET);
      if (std::fread(input.data(), 1, input.size(), in) != input.size()) std::abort();
      const size_t header = is_jtx(i) ? kJtxHeader : kJtgHeader;
      if (tjDecompress2(tj, input.data() + header, input.size() - header, bgr.data(), kSize, 0,
                        kSize, TJPF_BGR, TJFLAG_FASTUPSAMPLE) != 0) {
        state.SkipWithError(tjGetErrorStr2(tj));
        break;
      }
      write_output(out, is_jtx(i), bgr.data(), output);
    }
    std::fclose(in);
    std::fclose(out);
  }
  tjDestroy(tj);
  pack_free(pack);
  state.SetItemsProcessed(state.iterations() * kPictures);
}

}  // namespace

// Interleaved repetitions: merge, pipeline, merge, pipeline, ...
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int r = 0; r < 5; ++r) {
    benchmark::RegisterBenchmark("merge_16x1024/merge_tool", BM_MergeTool)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4);
    benchmark::RegisterBenchmark("merge_16x1024/libjpeg_turbo_pipeline", BM_LibjpegTurboPipeline)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
