// The frame coder on a synthetic clip: what the decoder shows is the coder's
// reconstruction at every rate, a large share codes losslessly, the output does not
// depend on the thread count or on memory contents, and failed allocations fail cleanly.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "tov_memory.h"
#include "support/synthetic_clip.h"
#include "support/vemo_frame_coder.h"
#include "vemo/vemo_plane_test_util.h"
#include "vemomake/vemo_code_frame.h"
#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_plane_writer.h"
#include "vemomake/vemo_rate_control.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

constexpr unsigned kFrames = 30;

// The main picture size (not a multiple of 16: edge blocks outside every 16x16 block) and
// a small one for the runs that only compare outputs.
struct Size {
  uint32_t width, height;
  bool operator<(const Size &o) const { return width != o.width ? width < o.width : height < o.height; }
};
constexpr Size kMain{84, 60}, kSmall{40, 32};

// BGRA frames of the shared synthetic clip; the cut to a new picture is frame 28.
std::vector<std::vector<uint8_t>> synthetic_clip(const Size size) {
  std::vector<std::vector<uint8_t>> frames;
  for (unsigned f = 0; f < kFrames; ++f) frames.push_back(test::synthetic_clip_frame(size.width, size.height, f, kFrames, 7));
  return frames;
}

const std::vector<std::vector<uint8_t>> &clip(const Size size = kMain) {
  static std::map<Size, std::vector<std::vector<uint8_t>>> clips;
  auto found = clips.find(size);
  if (found == clips.end()) found = clips.emplace(size, synthetic_clip(size)).first;
  return found->second;
}

// Codes one frame and checks each plane's error against the reconstruction.
bool code(test::VemoTestCoder &coder, const std::vector<uint8_t> &pixels, bool key, uint32_t share,
          std::vector<uint8_t> &stream, uint32_t sizes[4]) {
  uint64_t errors[4];
  if (!coder.code(pixels, key, share, stream, sizes, errors)) return false;
  for (unsigned p = 0; p < 4; ++p) {
    const uint8_t *recon = coder.reconstruction(p);
    const std::vector<uint8_t> &source = coder.source(p);
    uint64_t expected = 0;
    for (size_t i = 0; i < source.size(); ++i) expected += static_cast<uint64_t>(std::abs(recon[i] - source[i]));
    EXPECT_EQ(errors[p], coder.state().geometry.coded(p) ? expected : 0);
  }
  return true;
}

// Decodes the planes of one frame (in stream at offset) onto the decoder's own planes.
class Decoder {
 public:
  explicit Decoder(const VemoFrameGeometry &g) : geometry_(g), bundles_(g.padded_width) {
    for (unsigned p = 0; p < 4; ++p) {
      for (auto &set : planes_) set[p].assign(g.plane_bytes(p), 0);
    }
  }
  void decode(const std::vector<uint8_t> &stream, size_t &offset, const uint32_t sizes[4]) {
    for (unsigned p = 0; p < 4; ++p) {
      if (!geometry_.coded(p)) continue;
      const size_t end = VemoDecodePlane(planes_[1 - set_][p].data(), planes_[set_][p].data(), geometry_.plane_width(p),
                                         geometry_.plane_height(p), geometry_.plane_width(p),
                                         std::span(stream.data() + offset, sizes[p]), bundles_.buffers(), 0);
      EXPECT_EQ(end, sizes[p]);
      offset += sizes[p];
    }
    set_ = 1 - set_;
  }
  const std::vector<uint8_t> &plane(unsigned p) const { return planes_[set_][p]; }

 private:
  VemoFrameGeometry geometry_;
  test::BundleMemory bundles_;
  std::vector<uint8_t> planes_[2][4];
  unsigned set_ = 0;
};

struct ClipResult {
  std::vector<uint8_t> stream;
  uint32_t type_counts[16] = {};
};

// Codes the clip (key frames at 0 and at the cut) at share bytes per frame, decoding as it
// goes: the decoded planes must equal the reconstruction, or the source when lossless.
struct ClipOptions {
  Size size = kMain;
  bool lossless = false;
  bool chroma = true, alpha = true;
};

ClipResult code_clip(uint32_t share, const ClipOptions &options = {}) {
  const bool lossless = options.lossless;
  test::VemoTestCoder coder(options.size.width, options.size.height, options.chroma, options.alpha);
  Decoder decoder(coder.state().geometry);
  ClipResult result;
  size_t offset = 0;
  for (unsigned f = 0; f < kFrames; ++f) {
    uint32_t sizes[4];
    // Frame 0 is not marked: the coder makes the first frame a key frame itself.
    EXPECT_TRUE(code(coder, clip(options.size)[f], f == 28, share, result.stream, sizes));
    EXPECT_EQ(coder.state().coded_key, f == 0 || f == 28);
    decoder.decode(result.stream, offset, sizes);
    for (unsigned p = 0; p < 4; ++p) {
      if (!coder.state().geometry.coded(p)) {
        EXPECT_EQ(sizes[p], 0u);
        continue;
      }
      const std::vector<uint8_t> &expected = lossless ? coder.source(p) : std::vector<uint8_t>(
          coder.reconstruction(p), coder.reconstruction(p) + coder.source(p).size());
      EXPECT_EQ(decoder.plane(p), expected) << "frame " << f << " plane " << p;
    }
    for (size_t t = 0; t < 16; ++t) result.type_counts[t] += coder.state().type_counts[t];
  }
  return result;
}

// Bytes per frame of the main size; the small size takes a quarter.
constexpr uint32_t kMiddleShare = 900;

// Two threads, as on the CI machines, unless a test asks for others.
class TwoThreads : public ::testing::Environment {
 public:
  void SetUp() override { VemoSetThreadCount(2); }
};
const auto *const g_two_threads = ::testing::AddGlobalTestEnvironment(new TwoThreads);

TEST(VemoCodeFrame, DecodedEqualsReconstructionAtEveryRate) {
  size_t previous_size = 0;
  for (const uint32_t share : {150u, kMiddleShare, 6000u}) {
    const ClipResult result = code_clip(share);
    EXPECT_GT(result.stream.size(), previous_size) << share;
    previous_size = result.stream.size();
    if (share != kMiddleShare) continue;
    // A middle rate puts every block type to use.
    for (unsigned type = 0; type <= 9; ++type) EXPECT_GT(result.type_counts[type], 0u) << "type " << type;
  }
}

TEST(VemoCodeFrame, LargeShareIsLossless) { code_clip(1u << 24, {.lossless = true}); }

TEST(VemoCodeFrame, FrameWithoutChromaOrAlphaCodesLumaOnly) {
  code_clip(kMiddleShare / 4, {.size = kSmall, .chroma = false, .alpha = false});
}

// Memory handed out by the hooks is filled with garbage, so that anything read before it
// is written shows up as a difference.
void *garbage_alloc(uint32_t size) {
  void *block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0xA7, size);
  return block;
}
int plain_free(void *block) {
  std::free(block);
  return 1;
}

TEST(VemoCodeFrame, OutputIndependentOfThreadsAndMemory) {
  const uint32_t before = VemoSetThreadCount(1);
  const ClipOptions small{.size = kSmall};
  const ClipResult reference = code_clip(kMiddleShare / 4, small);
  for (const uint32_t threads : {2u, 7u, 32u}) {
    VemoSetThreadCount(threads);
    EXPECT_EQ(code_clip(kMiddleShare / 4, small).stream, reference.stream) << threads << " threads";
  }
  mallopt(M_PERTURB, 0x5C);
  TOVSetMemory(garbage_alloc, plain_free);
  const ClipResult perturbed = code_clip(kMiddleShare / 4, small);
  TOVSetMemory(nullptr, nullptr);
  mallopt(M_PERTURB, 0);
  EXPECT_EQ(perturbed.stream, reference.stream);
  VemoSetThreadCount(before);
}

// A picture tall enough for three or more bands per plane at 8 threads. The first frame
// is coded losslessly; the second changes only the top and bottom rows, to flat squares,
// so that the bands between them hold nothing but skips.
TEST(VemoCodeFrame, BandsOfALargeFrameGiveTheOneThreadOutput) {
  constexpr uint32_t kWidth = 640, kHeight = 480;
  const std::vector<uint8_t> first = test::synthetic_clip_frame(kWidth, kHeight, 0, kFrames, 7);
  std::vector<uint8_t> second = first;
  for (uint32_t y = 0; y < kHeight; ++y) {
    if (y >= 160 && y < 400) continue;
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t *pixel = &second[(size_t{y} * kWidth + x) * 4];
      std::fill(pixel, pixel + 3, static_cast<uint8_t>(40 + 30 * ((x / 32 + y / 32) % 6)));
      pixel[3] = 255;
    }
  }
  const uint32_t before = VemoSetThreadCount(1);
  std::vector<uint8_t> streams[2];
  for (const uint32_t threads : {1u, 8u}) {
    VemoSetThreadCount(threads);
    test::VemoTestCoder coder(kWidth, kHeight);
    std::vector<uint8_t> &stream = streams[threads == 8];
    uint32_t sizes[4];
    ASSERT_TRUE(code(coder, first, true, 1u << 24, stream, sizes));
    ASSERT_TRUE(code(coder, second, false, 20000, stream, sizes));
  }
  EXPECT_TRUE(streams[1] == streams[0]);
  VemoSetThreadCount(before);
}

// An allocation hook that fails every call after the first n.
int g_calls_left = 0;
void *failing_alloc(uint32_t size) {
  if (g_calls_left <= 0) return reinterpret_cast<void *>(~uintptr_t{0});
  --g_calls_left;
  return std::malloc(size);
}

TEST(VemoCodeFrame, FailedAllocationFailsTheFrameCleanly) {
  std::vector<uint8_t> stream;
  uint32_t sizes[4];
  bool succeeded = false;
  for (int n = 0; n < 20 && !succeeded; ++n) {
    test::VemoTestCoder coder(kMain.width, kMain.height);
    ASSERT_TRUE(code(coder, clip()[0], true, kMiddleShare, stream, sizes));
    g_calls_left = n;
    TOVSetMemory(failing_alloc, plain_free);
    succeeded = code(coder, clip()[1], false, kMiddleShare, stream, sizes);
    TOVSetMemory(nullptr, nullptr);
    // The coder is still usable after a failed frame.
    EXPECT_TRUE(code(coder, clip()[2], false, kMiddleShare, stream, sizes)) << n;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace tov::vemomake
