// Writes the seed corpus of the JXP fuzz target into <folder>/seeds and
// empties <folder>/corpus, where the fuzzer keeps what it finds: small JPEGs
// of every sampling, with and without restart intervals, from our encoder and
// libjpeg-turbo (its own optimised Huffman tables), a hand-made one-block
// JPEG and a few masks.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fusepak/jxpenc.h"
#include "tests/fusepak/jxp_test_util.h"
#include "tests/fusepak/libjpeg_helpers.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path seeds = root / "seeds";
  std::filesystem::remove_all(root / "corpus");
  std::filesystem::create_directories(root / "corpus");
  std::filesystem::create_directories(seeds);

  int n = 0;
  auto name = [&](const char* kind) { return seeds / (std::string(kind) + std::to_string(n++)); };
  const JxpencSampling samplings[] = {JxpencSampling::k444, JxpencSampling::k422,
                                      JxpencSampling::k420};
  for (int size : {1, 9, 23}) {
    const std::vector<uint8_t> px = test_picture_bgr(size, size + 3, uint32_t(size));
    for (JxpencSampling s : samplings) {
      for (int restart : {0, 1, 3}) {
        JxpencOptions o;
        o.sampling = s;
        o.restart_interval = restart;
        o.quality = 50 + 15 * restart;
        write(name("jxpenc"), jxpenc_jpeg(px.data(), size, size + 3, o));
      }
    }
    LibjpegOptions lo;
    lo.optimize_coding = true;
    lo.restart_interval = 2;
    write(name("libjpeg"), libjpeg_encode(px.data(), size, size + 3, lo));
  }
  write(name("hand"), HandJpeg().build());
  const uint8_t mask_values[12] = {0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1};
  write(name("mask"), jxpenc_mask(mask_values, 4, 3));
  write(name("mask"), jxpenc_mask(mask_values, 12, 1));
  std::printf("%d seeds in %s\n", n, seeds.c_str());
  return 0;
}
