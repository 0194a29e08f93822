// The compressor's rate control through VemoMake against a model of its budget: each
// frame's complexity from its pictures, the window budget, the complexity left, the
// expected sound, each frame's share with its floors and cap, and the bank, frame by frame
// over clips with a look-ahead, key frames, a sound track, runs of identical frames and
// frames capped by their maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/temp_dir.h"
#include "support/synthetic_clip.h"
#include "tov_vemomake.h"
#include "vemo/vemo_format.h"
#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_make_observer.h"

namespace tov::vemomake {
namespace {

constexpr uint32_t kWidth = 48, kHeight = 32, kRate = 15;
// The length of the synthetic clip the pictures come from.
constexpr uint32_t kStoryFrames = 26;
// 16x16 plus 8x8 blocks of the 48x32 luma and alpha planes and of the 24x16 chroma planes.
constexpr uint32_t kLumaBlocks = 6 + 24, kChromaBlocks = 1 + 6;
constexpr uint32_t kBytesPerSecond = 11025 * 2;
constexpr uint32_t kNoCallerKey = UINT32_MAX;

std::vector<VemoRateTrace> g_traces;
void keep_trace(const VemoRateTrace &trace) { g_traces.push_back(trace); }

// A clip: its length, key interval, look-ahead and the one frame the caller marks key;
// per frame the target, the maximum and the picture (a frame of the synthetic clip).
struct Clip {
  const char *what;
  uint32_t frames, key_interval, look_ahead, caller_key;
  uint32_t (*target_of)(uint32_t n);
  uint32_t (*maximum_of)(uint32_t n);
  uint32_t (*picture_of)(uint32_t n);
};

const Clip kClips[] = {
    // Frames 8 to 13 are one picture; frames 18 to 20 ask for very little.
    {"every branch of the budget", 26, 7, 4, 16,
     [](uint32_t n) { return n >= 18 && n <= 20 ? 30u : 250 + 40 * (n % 5); },
     [](uint32_t n) { return n % 6 == 3 ? 40u : 6000u; }, [](uint32_t n) { return n >= 8 && n <= 13 ? 8u : n; }},
    // The last call codes frames 7 to 11, of which 9 to 11 repeat 8: from the third of them
    // on, no complexity is left and the rest is split by the frames of the window.
    {"identical frames end the last window", 12, 0, 5, kNoCallerKey, [](uint32_t) { return 3000u; },
     [](uint32_t) { return 20000u; }, [](uint32_t n) { return std::min(n, 8u); }},
};

// Entropy in bytes of the counted values: each costs min(32, -log2(its share)) bits.
uint32_t entropy(const std::array<uint32_t, 256> &counts) {
  double total = 0, bits = 0;
  for (const uint32_t n : counts) total += n;
  for (const uint32_t n : counts)
    if (n != 0) bits += n * std::min(32.0, -std::log2(n / total));
  return static_cast<uint32_t>(std::nearbyint(bits / 8));
}

using FramePlanes = std::array<std::vector<uint8_t>, 4>;

FramePlanes planes_of(const std::vector<uint8_t> &pixels) {
  const VemoFrameGeometry g = VemoMakeGeometry(kWidth, kHeight, true, true);
  FramePlanes p;
  for (unsigned i = 0; i < 4; ++i) p[i].resize(g.plane_bytes(i));
  VemoConvertFrame(p[3].data(), p[0].data(), p[1].data(), p[2].data(), pixels.data(), kWidth * 4, kWidth, kHeight);
  return p;
}

// A key frame's complexity: the entropy of its four planes, times 3, halved; any other
// frame's: the entropy of the samples that moved by more than 2 from the frame before.
uint32_t complexity_of(const FramePlanes &planes, const FramePlanes *before) {
  uint32_t sum = 0;
  for (unsigned p = 0; p < 4; ++p) {
    std::array<uint32_t, 256> counts{};
    for (size_t i = 0; i < planes[p].size(); ++i)
      if (before == nullptr || std::abs(planes[p][i] - (*before)[p][i]) > 2) ++counts[planes[p][i]];
    sum += entropy(counts);
  }
  return before == nullptr ? sum * 3 / 2 : sum;
}

uint32_t tone(void *, uintptr_t, void *buffer, uint32_t bytes) {
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i) out[i] = static_cast<int16_t>((i * 97) % 9000 - 4500);
  return bytes;
}

TEST(VemoRateModel, SharesFollowTheBudget) {
  test::TempDir dir;
  const VemoMakeTrack track{1, 11025, 16, 1, 50, 0, tone};
  bool saw_no_complexity = false, saw_none_left_within_a_call = false, saw_sound_over_budget = false,
       saw_cap = false, saw_floor = false;
  for (const Clip &clip : kClips) {
    SCOPED_TRACE(clip.what);
    VemoMakeHandle *h = VemoMake(dir.file("rate.vmo").c_str(), kWidth * 4, kWidth, kHeight, clip.frames,
                                 clip.key_interval, 1000, kRate, 1, 1, &track, clip.look_ahead, nullptr);
    ASSERT_NE(h, nullptr);
    g_traces.clear();
    g_vemo_rate_observer = keep_trace;
    std::vector<FramePlanes> pictures;
    for (uint32_t n = 0; n < clip.frames; ++n) {
      const std::vector<uint8_t> pixels =
          test::synthetic_clip_frame(kWidth, kHeight, clip.picture_of(n), kStoryFrames, 4);
      pictures.push_back(planes_of(pixels));
      VemoMakePutVideo(h, clip.target_of(n), clip.maximum_of(n), n == clip.caller_key, pixels.data());
    }
    // The last frame had every queued frame coded; the index tells the key frames.
    std::vector<uint32_t> complexity;
    for (uint32_t n = 0; n < clip.frames; ++n) {
      const bool key = n == 0 || (h->frame_index[n] & kVemoIndexKey) != 0;
      complexity.push_back(complexity_of(pictures[n], key ? nullptr : &pictures[n - 1]));
    }
    EXPECT_GT(VemoMakeClose(h, 0), 0u);
    g_vemo_rate_observer = nullptr;
    ASSERT_EQ(g_traces.size(), size_t{clip.frames});

    int64_t window = 0, bank = 0, targets = 0;
    uint64_t left = 0;
    for (size_t i = 0; i < g_traces.size(); ++i) {
      const VemoRateTrace &t = g_traces[i];
      ASSERT_EQ(t.frame, i);
      EXPECT_EQ(t.complexity, complexity[t.frame]) << i;
      if (t.step == 0) {
        // A new call: the window holds the queued frames, the bank was clamped after the
        // call before.
        targets = 0;
        left = 0;
        for (uint32_t f = t.frame; f < t.frame + t.queued; ++f) {
          targets += clip.target_of(f);
          left += complexity[f];
        }
        window = bank + targets;
        saw_no_complexity |= left == 0;
      } else {
        saw_none_left_within_a_call |= left == 0;
      }
      EXPECT_EQ(t.window, window) << i;
      EXPECT_EQ(t.total_complexity, left) << i;
      const uint64_t due = uint64_t{kBytesPerSecond} * (t.queued - t.step) / kRate;
      const uint64_t sound = std::min<uint64_t>(due, t.remaining) * t.coded_tally / t.raw_tally;
      EXPECT_EQ(t.sound, sound) << i;
      const int64_t budget = window - static_cast<int64_t>(sound);
      // With no complexity left the budget is split by the frames queued at the call's start.
      uint64_t share = budget < 0 ? 0 : left != 0 ? budget * complexity[t.frame] / left : budget / t.queued;
      saw_sound_over_budget |= budget < 0;
      share = std::max<uint64_t>(share, clip.target_of(t.frame) / 10);
      const uint32_t luma = (t.block_type[0] + t.block_type[3]) * kLumaBlocks;
      const uint32_t chroma = (t.block_type[1] + t.block_type[2]) * kChromaBlocks;
      const uint32_t floor = (2 * (luma + chroma)) >> 11;
      saw_floor |= floor > share;
      share = std::max<uint64_t>(share, floor);
      saw_cap |= share > clip.maximum_of(t.frame);
      share = std::min<uint64_t>(share, clip.maximum_of(t.frame));
      EXPECT_EQ(t.share, share) << i;

      window -= t.size;
      left -= complexity[t.frame];
      bank += clip.target_of(t.frame) - t.size;
      EXPECT_EQ(t.bank, bank) << i;
      if (i + 1 == g_traces.size() || g_traces[i + 1].step == 0) bank = std::clamp(bank, -targets, targets);
    }
  }
  // The clips reach every branch of the budget.
  EXPECT_TRUE(saw_no_complexity);
  EXPECT_TRUE(saw_none_left_within_a_call);
  EXPECT_TRUE(saw_sound_over_budget);
  EXPECT_TRUE(saw_cap);
  EXPECT_TRUE(saw_floor);
}

}  // namespace
}  // namespace tov::vemomake
