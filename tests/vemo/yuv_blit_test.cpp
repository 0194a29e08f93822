// YUV blits: geometry of every scaling mode, SIMD and portable paths, speed votes, scratch
// lines and concurrent use.
#include "tov_yuv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tov_memory.h"
#include "vemo/yuv_blit.h"
#include "yuv_model.h"

namespace {

using yuv_model::Blit;
using yuv_model::Planes;

constexpr uint8_t kSentinel = 0xA5;

uint32_t mode_flag(int mode) { return static_cast<uint32_t>(mode) << TOV_YUV_MODE_SHIFT; }

// Destination large enough for any blit of the tests, with a margin all round.
struct Destination {
  static constexpr int kPitch = 4 * 300 + 12;
  static constexpr int kLines = 80;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kPitch) * kLines, kSentinel);
};

// Runs b into a sentinel-filled destination and compares every byte with the model.
::testing::AssertionResult blit_matches_model(const Planes &planes, const Blit &b) {
  Destination got;
  Destination want;
  yuv_model::run(got.bytes, planes, b);
  yuv_model::render(want.bytes, planes, b);
  for (size_t i = 0; i < got.bytes.size(); ++i) {
    if (got.bytes[i] != want.bytes[i]) {
      return ::testing::AssertionFailure()
             << "byte " << i << " (line " << i / Destination::kPitch << ", x "
             << (i % Destination::kPitch) / 4 << "): got " << int(got.bytes[i]) << " want "
             << int(want.bytes[i]) << "; mode " << (b.flags >> TOV_YUV_MODE_SHIFT) << " flags "
             << std::hex << b.flags << std::dec << " sx " << b.sx << " sy " << b.sy << " w " << b.w
             << " h " << b.h << " dx " << b.dx << " alpha " << b.with_alpha;
    }
  }
  return ::testing::AssertionSuccess();
}

// Pins every speed vote of both converter tables to a settled choice.
void settle_votes(uint32_t alignment, uint32_t doubling) {
  for (bool alpha : {false, true}) {
    tov::YUVConverterTable &table = tov::yuv::converter_table(alpha);
    for (int i = 0; i < 8; ++i) {
      table.timing[tov::yuv::kDoublingState + i].store(doubling);
      table.timing[tov::yuv::kAlignmentState + i].store(alignment);
    }
  }
}

class YuvBlit : public ::testing::Test {
 protected:
  void SetUp() override {
    YUV_init(3);
    rng_.seed(7);
  }
  void TearDown() override {
    tov::yuv::force_timestamp_state(0);
    settle_votes(0, 0);
  }
  std::mt19937 rng_;
};

// Every mode on a sentinel-filled destination writes exactly its scaled rectangle: odd and
// even first rows, odd x, widths around the edge handlers and the SIMD block size, a
// rectangle that ends on an even row, one row, and empty ones.
TEST_F(YuvBlit, EveryModeWritesExactlyItsRectangle) {
  Planes planes(80, 26);
  planes.randomise(rng_);
  struct Geometry {
    int sx, sy, w, h, dx, dy;
  } const geometries[] = {
      {0, 0, 16, 4, 0, 0},  {1, 1, 37, 7, 3, 2},  {2, 3, 5, 6, 1, 1},   {3, 2, 1, 5, 2, 0},
      {0, 5, 2, 1, 0, 3},   {7, 0, 64, 9, 1, 1},  {1, 4, 3, 2, 0, 0},   {4, 1, 0, 5, 0, 0},
      {4, 1, 6, 0, 0, 0},   {9, 3, 70, 12, 2, 1},
  };
  const uint32_t variants[] = {0, TOV_YUV_GREY, TOV_YUV_EXCHANGE_RED_BLUE,
                               TOV_YUV_GREY | TOV_YUV_EXCHANGE_RED_BLUE};
  for (int mode = 0; mode < 8; ++mode) {
    for (const Geometry &g : geometries) {
      for (uint32_t variant : variants) {
        for (uint32_t path : {0u, TOV_YUV_NO_SIMD}) {
          for (bool alpha : {false, true}) {
            const Blit b{g.dx, g.dy, Destination::kPitch, g.sx, g.sy, g.w, g.h,
                         mode_flag(mode) | variant | path, alpha};
            ASSERT_TRUE(blit_matches_model(planes, b));
          }
        }
      }
    }
  }
}

// Mode 6 takes every other source row: y 3 and height 4 become rows 1 and 2 of the planes
// seen with twice the pitch, i.e. Y rows 2 and 4 with chroma rows 0 and 2, on lines dy and
// dy + 2. Each row is checked against its own source row, not against the model. The plane
// height is not a multiple of 4, so halving it must not move the second chroma plane.
TEST_F(YuvBlit, EveryOtherLineModeReadsAlternateRows) {
  constexpr int kPitch = 8;
  constexpr int kHeight = 10;
  Planes planes(kPitch, kHeight);
  std::memset(planes.data.data(), 128, planes.data.size());
  for (int row = 0; row < kHeight; ++row) std::memset(&planes.data[size_t(row) * kPitch], 20 + 20 * row, kPitch);
  uint8_t *cr = planes.data.data() + kPitch * kHeight;
  for (int k = 0; k < kHeight / 2; ++k) std::memset(cr + k * (kPitch / 2), 60 * k, kPitch / 2);
  for (uint32_t path : {0u, TOV_YUV_NO_SIMD}) {
    Destination dest;
    YUV_blit_32bpp(dest.bytes.data(), 0, 1, Destination::kPitch, planes.data.data(), 0, 3, 8, 4,
                   kPitch, kHeight, mode_flag(6) | path);
    auto line = [&](int n) { return dest.bytes.data() + size_t(n) * Destination::kPitch; };
    uint32_t first, second;
    std::memcpy(&first, line(1), 4);
    std::memcpy(&second, line(3), 4);
    EXPECT_EQ(first, yuv_model::colour(60, 128, 0));
    EXPECT_EQ(second, yuv_model::colour(100, 128, 120));
    for (int n : {0, 2, 4}) EXPECT_EQ(line(n)[0], kSentinel) << "line " << n;
  }
}

// The SIMD converters write what the portable ones write over random planes: every width
// from 0 past several SIMD blocks, every start x and destination alignment (so the lead
// runs from none to beyond the width), odd first and last rows, every mode, grey, alpha
// and the red/blue exchange.
TEST_F(YuvBlit, SimdAndPortablePathsWriteIdenticalPixels) {
  Planes planes(96, 12);
  planes.randomise(rng_);
  int compared = 0;
  for (int mode = 0; mode < 8; ++mode) {
    for (int w = 0; w <= 70; ++w) {
      for (int sx = 0; sx < 4; ++sx) {
        for (int dx = 0; dx < 4; ++dx) {
          const uint32_t variant = (w + sx + dx) % 2 ? TOV_YUV_EXCHANGE_RED_BLUE : 0;
          for (uint32_t grey : {0u, TOV_YUV_GREY}) {
            const bool alpha = (w + dx) % 2 == 0;
            Blit simd{dx, 1, Destination::kPitch, sx, 1, w, 8, mode_flag(mode) | variant | grey, alpha};
            Blit portable = simd;
            portable.flags |= TOV_YUV_NO_SIMD;
            Destination a;
            Destination b;
            yuv_model::run(a.bytes, planes, simd);
            yuv_model::run(b.bytes, planes, portable);
            ASSERT_EQ(a.bytes, b.bytes) << "mode " << mode << " w " << w << " sx " << sx << " dx "
                                        << dx << " flags " << std::hex << simd.flags;
            ++compared;
          }
        }
      }
    }
  }
  // One wide frame through the whole row, against the model.
  Planes wide(640, 6);
  wide.randomise(rng_);
  for (uint32_t flags : {0u, TOV_YUV_NO_SIMD, TOV_YUV_GREY}) {
    Blit b{0, 0, 4 * 640, 1, 1, 638, 5, flags, true};
    std::vector<uint8_t> got(size_t(4) * 640 * 6, kSentinel);
    std::vector<uint8_t> want = got;
    yuv_model::run(got, wide, b);
    yuv_model::render(want, wide, b);
    EXPECT_EQ(got, want) << std::hex << flags;
  }
  EXPECT_GT(compared, 0);
}

// Whatever the alignment and line-doubling votes decide (or a time-stamp counter that
// cannot be read, or votes that start afresh and run during the blit), the pixels are
// the same.
TEST_F(YuvBlit, EveryVoteChoiceWritesTheSamePixels) {
  Planes planes(80, 24);
  planes.randomise(rng_);
  struct Choice {
    const char *name;
    int timestamp;  // forced time-stamp state
    uint32_t alignment, doubling;
  } const choices[] = {
      {"destination aligned, converted twice", 1, tov::yuv::kAlignSettledDestination,
       tov::yuv::kDoublingSettledTwice},
      {"source aligned, scratch copy", 1, tov::yuv::kAlignSettledSource,
       tov::yuv::kDoublingSettledScratch},
      {"source aligned, converted twice", 1, tov::yuv::kAlignSettledSource,
       tov::yuv::kDoublingSettledTwice},
      {"votes running", 1, 0, 0},
      {"no time-stamp counter", -1, 0, 0},
  };
  for (const Choice &choice : choices) {
    SCOPED_TRACE(choice.name);
    tov::yuv::force_timestamp_state(choice.timestamp);
    for (int mode : {0, 1, 3, 4}) {
      for (uint32_t flags : {0u, TOV_YUV_NO_SIMD, TOV_YUV_GREY, TOV_YUV_GREY | TOV_YUV_NO_SIMD}) {
        for (int sx : {0, 1}) {
          for (int dx : {0, 1, 2, 3}) {
            settle_votes(choice.alignment, choice.doubling);
            const Blit b{dx, 0, Destination::kPitch, sx, 1, 61, 21, mode_flag(mode) | flags, sx == 1};
            ASSERT_TRUE(blit_matches_model(planes, b));
          }
        }
      }
    }
  }
}

std::atomic<int> g_refused_allocations{0};
void *refuse_allocation(uint32_t) {
  ++g_refused_allocations;
  return reinterpret_cast<void *>(~uintptr_t{0});
}
int free_nothing(void *) { return 0; }

// Line doubling that has no scratch lines converts each row pair twice instead.
TEST_F(YuvBlit, DoublingWithoutScratchLinesConvertsTwice) {
  Planes planes(80, 24);
  planes.randomise(rng_);
  tov::YUVFreeScratch();
  tov::yuv::force_timestamp_state(1);
  TOVSetMemory(&refuse_allocation, &free_nothing);
  g_refused_allocations = 0;
  for (int mode : {1, 4}) {
    for (uint32_t flags : {0u, TOV_YUV_NO_SIMD}) {
      for (uint32_t doubling : {tov::yuv::kDoublingSettledScratch, 0u}) {
        settle_votes(tov::yuv::kAlignSettledDestination, doubling);
        const Blit b{1, 1, Destination::kPitch, 1, 1, 60, 9, mode_flag(mode) | flags, false};
        EXPECT_TRUE(blit_matches_model(planes, b));
      }
    }
  }
  tov::yuv::force_timestamp_state(-1);  // without a counter the scratch copy is the default
  const Blit b{0, 0, Destination::kPitch, 0, 0, 40, 8, mode_flag(4), true};
  EXPECT_TRUE(blit_matches_model(planes, b));
  TOVSetMemory(nullptr, nullptr);
  EXPECT_GT(g_refused_allocations.load(), 0);
}

// Two threads blitting at once (each with its own scratch lines and both moving the shared
// votes) write what one thread alone writes.
TEST_F(YuvBlit, ConcurrentBlitsDoNotDisturbEachOther) {
  Planes planes(80, 24);
  planes.randomise(rng_);
  const Blit blits[2] = {{0, 0, Destination::kPitch, 1, 1, 70, 19, mode_flag(4), true},
                         {3, 1, Destination::kPitch, 0, 2, 33, 11, mode_flag(1) | TOV_YUV_GREY, false}};
  std::vector<uint8_t> want[2];
  for (int t = 0; t < 2; ++t) {
    want[t] = Destination().bytes;
    yuv_model::render(want[t], planes, blits[t]);
  }
  std::atomic<int> mismatches{0};
  auto work = [&](int t) {
    for (int i = 0; i < 40; ++i) {
      Destination dest;
      yuv_model::run(dest.bytes, planes, blits[t]);
      if (dest.bytes != want[t]) ++mismatches;
    }
    tov::YUVFreeScratch();
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
