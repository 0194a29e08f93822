// Blit driver of the YUV to 32-bit conversion: converter tables, processor probe and the
// per-call blit.
#pragma once

#include <atomic>
#include <cstdint>

#include "vemo/yuv_convert.h"

namespace tov {

// Routines for one output format. Main converters in the order: portable [1x even start,
// 1x odd start, grey, 2x wide even start, 2x wide odd start, grey 2x wide], then the SIMD
// set in the same order. The timing words carry the speed votes from blit to blit; any
// choice they make writes the same pixels, so concurrent blits may share them freely.
struct YUVConverterTable {
  struct Main {
    uint32_t unit_exponent;  // the converter takes runs of a multiple of 2^e pixels
    yuv::MainConverter convert;
  };
  struct Edges {
    yuv::SingleRowHandler single_row;
    yuv::PartialPairHandler partial_pair;
  };
  uint32_t bytes_per_pixel;
  Main main[12];
  // Doubling states [2x high colour portable, 2x high colour SIMD, 2x high grey portable,
  // 2x high grey SIMD, 2x both ... alike], then alignment states [1x colour portable,
  // 1x colour SIMD, 1x grey portable, 1x grey SIMD, 2x wide ... alike].
  std::atomic<uint32_t> timing[16];
  // [1x, 1x grey, 2x wide, 2x wide grey, 2x high, 2x high grey, 2x both, 2x both grey]
  Edges edges[8];
};

// Returns 1 when the processor has the SIMD converters' instructions, else 0, and sets the
// process-wide use switch to that answer unless flags holds 0x40000 (then to off).
int VemoCheckMMX(uint32_t flags);

// The use switch as the latest VemoCheckMMX left it.
bool vemo_use_simd();

// Frees the calling thread's scratch lines of the line-doubling blits.
void YUVFreeScratch();

namespace yuv {

// Indices into YUVConverterTable::timing.
constexpr int kDoublingState = 0;   // + 4 for 2x both, + 2 grey, + 1 SIMD
constexpr int kAlignmentState = 8;  // + 4 for 2x wide, + 2 grey, + 1 SIMD

// Timing-state values of a settled vote.
constexpr uint32_t kAlignSettledDestination = 1;
constexpr uint32_t kAlignSettledSource = 3;
constexpr uint32_t kDoublingSettledTwice = 1;
constexpr uint32_t kDoublingSettledScratch = 3;

YUVConverterTable &converter_table(bool alpha);

struct BlitArgs {
  void *destination;
  int32_t destination_x;
  int32_t destination_y;
  int32_t destination_pitch;
  const uint8_t *luma;
  int32_t source_x;
  int32_t source_y;
  int32_t width;
  int32_t height;
  int32_t plane_pitch;
  int32_t plane_height;
  const uint8_t *alpha;
  uint32_t flags;
};

void blit(const BlitArgs &args, YUVConverterTable &table);

}  // namespace yuv
}  // namespace tov
