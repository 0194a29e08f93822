// The compressor's rate control through VemoMake against a model of its budget: the
// window budget, the complexity left, the expected sound, each frame's share with its
// floors and cap, and the bank, frame by frame over a clip with a look-ahead, a key
// interval, a sound track, a run of identical frames and frames capped by their maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/temp_dir.h"
#include "support/synthetic_clip.h"
#include "tov_vemomake.h"
#include "vemomake/vemo_make_observer.h"

namespace tov::vemomake {
namespace {

constexpr uint32_t kWidth = 48, kHeight = 32, kFrames = 26, kRate = 15;
// 16x16 plus 8x8 blocks of the 48x32 luma and alpha planes and of the 24x16 chroma planes.
constexpr uint32_t kLumaBlocks = 6 + 24, kChromaBlocks = 1 + 6;
constexpr uint32_t kBytesPerSecond = 11025 * 2;

std::vector<VemoRateTrace> g_traces;
void keep_trace(const VemoRateTrace &trace) { g_traces.push_back(trace); }

// Frames 8 to 13 are one picture; frames 18 to 20 ask for very little.
uint32_t target_of(uint32_t n) { return n >= 18 && n <= 20 ? 30 : 250 + 40 * (n % 5); }
uint32_t maximum_of(uint32_t n) { return n % 6 == 3 ? 40 : 6000; }
uint32_t picture_of(uint32_t n) { return n >= 8 && n <= 13 ? 8 : n; }

uint32_t tone(void *, uintptr_t, void *buffer, uint32_t bytes) {
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i) out[i] = static_cast<int16_t>((i * 97) % 9000 - 4500);
  return bytes;
}

TEST(VemoRateModel, SharesFollowTheBudget) {
  test::TempDir dir;
  const VemoMakeTrack track{1, 11025, 16, 1, 50, 0, tone};
  VemoMakeHandle *h = VemoMake(dir.file("rate.vmo").c_str(), kWidth * 4, kWidth, kHeight, kFrames, 7, 1000, kRate, 1,
                               1, &track, 4, nullptr);
  ASSERT_NE(h, nullptr);
  g_traces.clear();
  g_vemo_rate_observer = keep_trace;
  for (uint32_t n = 0; n < kFrames; ++n)
    VemoMakePutVideo(h, target_of(n), maximum_of(n), n == 16,
                     test::synthetic_clip_frame(kWidth, kHeight, picture_of(n), kFrames, 4).data());
  EXPECT_GT(VemoMakeClose(h, 0), 0u);
  g_vemo_rate_observer = nullptr;
  ASSERT_EQ(g_traces.size(), size_t{kFrames});

  // A frame's complexity is the same whichever call measures it.
  std::map<uint32_t, uint32_t> complexity;
  for (const VemoRateTrace &t : g_traces) complexity[t.frame] = t.complexity;

  int64_t window = 0, bank = 0, targets = 0;
  uint64_t left = 0;
  bool saw_no_complexity = false, saw_sound_over_budget = false, saw_cap = false, saw_floor = false;
  for (size_t i = 0; i < g_traces.size(); ++i) {
    const VemoRateTrace &t = g_traces[i];
    ASSERT_EQ(t.frame, i);
    if (t.step == 0) {
      // A new call: the window holds the queued frames, the bank was clamped after the
      // call before.
      targets = 0;
      left = 0;
      for (uint32_t f = t.frame; f < t.frame + t.queued; ++f) {
        targets += target_of(f);
        left += complexity[f];
      }
      window = bank + targets;
      saw_no_complexity |= left == 0;
    }
    EXPECT_EQ(t.window, window) << i;
    EXPECT_EQ(t.total_complexity, left) << i;
    const uint64_t due = uint64_t{kBytesPerSecond} * (t.queued - t.step) / kRate;
    const uint64_t sound = std::min<uint64_t>(due, t.remaining) * t.coded_tally / t.raw_tally;
    EXPECT_EQ(t.sound, sound) << i;
    const int64_t budget = window - static_cast<int64_t>(sound);
    uint64_t share = budget < 0 ? 0 : left != 0 ? budget * complexity[t.frame] / left : budget / t.queued;
    saw_sound_over_budget |= budget < 0;
    share = std::max<uint64_t>(share, target_of(t.frame) / 10);
    const uint32_t luma = (t.block_type[0] + t.block_type[3]) * kLumaBlocks;
    const uint32_t chroma = (t.block_type[1] + t.block_type[2]) * kChromaBlocks;
    const uint32_t floor = (2 * (luma + chroma)) >> 11;
    saw_floor |= floor > share;
    share = std::max<uint64_t>(share, floor);
    saw_cap |= share > maximum_of(t.frame);
    share = std::min<uint64_t>(share, maximum_of(t.frame));
    EXPECT_EQ(t.share, share) << i;

    window -= t.size;
    left -= complexity[t.frame];
    bank += target_of(t.frame) - t.size;
    EXPECT_EQ(t.bank, bank) << i;
    if (i + 1 == g_traces.size() || g_traces[i + 1].step == 0) bank = std::clamp(bank, -targets, targets);
  }
  // The clip reaches every branch of the budget.
  EXPECT_TRUE(saw_no_complexity);
  EXPECT_TRUE(saw_sound_over_budget);
  EXPECT_TRUE(saw_cap);
  EXPECT_TRUE(saw_floor);
}

}  // namespace
}  // namespace tov::vemomake
