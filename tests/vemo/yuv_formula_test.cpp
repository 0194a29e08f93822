// Colour arithmetic of the YUV blits against the pixel formula, over every input.
#include "tov_yuv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "yuv_model.h"

namespace {

using yuv_model::Planes;

// Full run in optimised builds; sanitizer builds check every 17th Cr value.
#ifdef NDEBUG
constexpr int kCrStep = 1;
#else
constexpr int kCrStep = 17;
#endif

// One frame per Cr value holds every (Y, Cb) pair: chroma sample j of chroma row k has
// Cb = j, and its 2x2 pixels have Y = 4k, 4k + 1, 4k + 2, 4k + 3.
constexpr int kWidth = 512;
constexpr int kHeight = 128;

Planes all_luma_and_cb(int cr) {
  Planes planes(kWidth, kHeight);
  uint8_t *y = planes.data.data();
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      y[row * kWidth + x] = static_cast<uint8_t>(4 * (row / 2) + 2 * (row & 1) + (x & 1));
    }
  }
  uint8_t *cr_plane = y + kWidth * kHeight;
  uint8_t *cb_plane = cr_plane + (kWidth / 2) * (kHeight / 2);
  for (int k = 0; k < kHeight / 2; ++k) {
    for (int j = 0; j < kWidth / 2; ++j) {
      cr_plane[k * (kWidth / 2) + j] = static_cast<uint8_t>(cr);
      cb_plane[k * (kWidth / 2) + j] = static_cast<uint8_t>(j);
    }
  }
  return planes;
}

void expect_every_input(uint32_t flags) {
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  for (int cr = 0; cr < 256; cr += kCrStep) {
    const Planes planes = all_luma_and_cb(cr);
    YUV_blit_32bpp(out.data(), 0, 0, kWidth * 4, planes.data.data(), 0, 0, kWidth, kHeight, kWidth,
                   kHeight, flags);
    int failures = 0;
    for (int row = 0; row < kHeight && failures < 5; ++row) {
      for (int x = 0; x < kWidth && failures < 5; ++x) {
        const int y = planes.data[size_t(row * kWidth + x)];
        const int cb = x / 2;
        const uint32_t want = yuv_model::pixel(y, cb, cr, 0, flags);
        const uint32_t got = out[size_t(row) * kWidth + x];
        if (got != want) {
          ++failures;
          ADD_FAILURE() << "Y " << y << " Cb " << cb << " Cr " << cr << ": got " << std::hex << got
                        << " want " << want;
        }
      }
    }
    if (failures > 0) return;
  }
}

TEST(YuvFormula, PortableColourMatchesFormulaForEveryInput) {
  YUV_init(3);
  expect_every_input(TOV_YUV_NO_SIMD);
}

TEST(YuvFormula, SimdColourMatchesFormulaForEveryInput) {
  YUV_init(3);
  expect_every_input(0);
}

TEST(YuvFormula, GreyMatchesFormulaForEveryLuma) {
  YUV_init(3);
  for (uint32_t flags : {TOV_YUV_GREY, TOV_YUV_GREY | TOV_YUV_NO_SIMD}) {
    const Planes planes = all_luma_and_cb(0);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    YUV_blit_32bpp(out.data(), 0, 0, kWidth * 4, planes.data.data(), 0, 0, kWidth, kHeight, kWidth,
                   kHeight, flags);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], yuv_model::grey(planes.data[i])) << "Y " << int(planes.data[i]);
    }
  }
}

// Anchors taken from the colour definition itself, so that the model above cannot drift
// along with the code: white saturates at 254, the most negative blue sum (-258) clamps to
// 0, and grey is 255 * (Y - 16) / 219.
TEST(YuvFormula, KnownPixels) {
  YUV_init(3);
  struct Case {
    uint8_t y, cb, cr;
    uint32_t flags;
    uint32_t want;
  } const cases[] = {
      {235, 128, 128, 0, 0x00FEFEFE},          {255, 128, 128, 0, 0x00FEFEFE},
      {16, 0, 128, 0, 0x00003200},             {0, 0, 0, 0, 0x00009A00},
      {16, 128, 128, 0, 0},                    {89, 0, 0, TOV_YUV_GREY, 0x00555555},
      {162, 0, 0, TOV_YUV_GREY, 0x00AAAAAA},   {235, 0, 0, TOV_YUV_GREY, 0x00FFFFFF},
      {16, 128, 255, TOV_YUV_EXCHANGE_RED_BLUE, 0x000000CA},
  };
  for (uint32_t path : {0u, TOV_YUV_NO_SIMD}) {
    for (const Case &c : cases) {
      // A 4x2 frame: every pixel has the same Y and shares the same chroma.
      uint8_t planes[8 + 2 + 2];
      std::memset(planes, c.y, 8);
      planes[8] = planes[9] = c.cr;
      planes[10] = planes[11] = c.cb;
      uint32_t out[8];
      YUV_blit_32bpp(out, 0, 0, 16, planes, 0, 0, 4, 2, 4, 2, c.flags | path);
      for (uint32_t p : out) {
        EXPECT_EQ(p, c.want) << "Y " << int(c.y) << " Cb " << int(c.cb) << " Cr " << int(c.cr)
                             << " flags " << std::hex << (c.flags | path);
      }
    }
  }
}

}  // namespace
