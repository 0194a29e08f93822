// Entropy estimates, plane controllers and frame shares. Products that can outgrow 32 bits
// on large planes are taken in 64 bits; where 32 bits sufficed the results are unchanged.
#include "vemomake/vemo_rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vemomake/vemo_make_track.h"

namespace tov::vemomake {
namespace {

// Floor, ceiling and the initial bits entries for Y, chroma and alpha of each estimate
// that has a history, in controller order.
struct HistoryStart {
  // Bounds of an estimate in 1/256 bit, the scale update_estimate gets by multiplying the bits by
  // 256.
  uint32_t floor, ceiling;
  // Indexed by the kind that VemoInitController works out: 0 for Y, 1 for both chroma planes, 2
  // for alpha.
  uint32_t bits[3];
};
constexpr HistoryStart kBlockType{102, 1024, {17, 12, 13}};
constexpr HistoryStart kSubBlockType{76, 1024, {13, 10, 9}};
constexpr HistoryStart kPattern{8192, 16384, {510, 550, 510}};
constexpr HistoryStart kMotion{1024, 2560, {80, 90, 70}};
constexpr HistoryStart kIntraDc{1152, 2816, {94, 98, 92}};
constexpr HistoryStart kInterDc{947, 2816, {60, 65, 57}};
constexpr HistoryStart kRun{384, 1024, {35, 35, 31}};
// Also in 1/256 bit: 2.5 and 8 bits per colour. The floor is signed because it enters signed
// arithmetic with a correction that can be negative.
constexpr int32_t kColourFloor = 640;
constexpr uint32_t kColourCeiling = 2048;

void start_history(VemoEstimateHistory &history, const HistoryStart &start, unsigned kind) {
  history.floor = start.floor;
  history.ceiling = start.ceiling;
  for (size_t i = 0; i < 4; ++i) {
    history.bits[i] = start.bits[kind];
    // With every entry at 10 counts, the first estimate is the table's bits over 10: block type of
    // Y gives 4 * 17 * 256 / 40 = 435, about 1.7 bits.
    history.counts[i] = 10;
  }
}

// Averages over the four entries by dividing summed bits by summed counts, so entries with more
// counts weigh more. The bounds limit only the returned value; the history keeps its raw sums.
uint32_t update_estimate(VemoEstimateHistory &history) {
  uint64_t bits = 0, counts = 0;
  for (size_t i = 0; i < 4; ++i) {
    bits += history.bits[i];
    counts += history.counts[i];
  }
  // An empty history gives 0 here, which the next test lifts to the floor.
  uint32_t estimate = counts == 0 ? 0 : static_cast<uint32_t>(bits * 256 / counts);
  if (estimate < history.floor) {
    estimate = history.floor;
  } else if (estimate > history.ceiling) {
    estimate = history.ceiling;
  }
  // Runs from the oldest entry down, since the other direction would copy entry 0 into all four.
  // Entry 0 keeps its value, so until it is written again it equals entry 1 and weighs twice in
  // the next average.
  for (size_t i = 3; i > 0; --i) {
    history.bits[i] = history.bits[i - 1];
    history.counts[i] = history.counts[i - 1];
  }
  return estimate;
}

}  // namespace

uint32_t VemoHistogramEntropy(const uint32_t histogram[256]) {
  uint64_t total = 0;
  for (size_t v = 0; v < 256; ++v) total += histogram[v];
  if (total == 0) return 0;
  double bits = 0;
  const double n_total = static_cast<double>(total);
  for (size_t v = 0; v < 256; ++v) {
    if (histogram[v] == 0) continue;
    const double n = histogram[v];
    // Two values seen 64 times each cost 1 bit apiece, 128 bits or 16 bytes in total. A plane of
    // one value costs 0.
    bits += n * std::min(32.0, -std::log2(n / n_total));
  }
  // Ties go to even only under the default floating-point rounding mode, which nearbyint follows.
  return static_cast<uint32_t>(std::nearbyint(bits / 8));
}

uint32_t VemoPlaneEntropy(size_t count, const uint8_t *plane) {
  uint32_t histogram[256] = {};
  for (size_t i = 0; i < count; ++i) ++histogram[plane[i]];
  return VemoHistogramEntropy(histogram);
}

uint32_t VemoChangeEntropy(const uint8_t *plane, size_t count, const uint8_t *other, unsigned threshold) {
  uint32_t histogram[256] = {};
  for (size_t i = 0; i < count; ++i) {
    // The bytes are promoted to int, so the difference may be negative before abs. The histogram
    // takes the sample's own value, not the difference.
    if (static_cast<unsigned>(std::abs(plane[i] - other[i])) > threshold) ++histogram[plane[i]];
  }
  return VemoHistogramEntropy(histogram);
}

void VemoInitController(VemoPlaneController &controller, unsigned plane) {
  controller = {};
  const unsigned kind = plane == kVemoPlaneY ? 0 : plane == kVemoPlaneAlpha ? 2 : 1;
  start_history(controller.block_type, kBlockType, kind);
  start_history(controller.sub_block_type, kSubBlockType, kind);
  start_history(controller.pattern, kPattern, kind);
  start_history(controller.motion, kMotion, kind);
  start_history(controller.intra_dc, kIntraDc, kind);
  start_history(controller.inter_dc, kInterDc, kind);
  start_history(controller.run, kRun, kind);
  controller.colour.floor = kColourFloor;
  controller.colour.ceiling = kColourCeiling;
}

// Each call shifts the histories, so a repeated call without new entries changes the estimates.
void VemoUpdateController(VemoPlaneController &controller) {
  uint32_t *e = controller.estimates;
  e[kVemoEstimateBlockType] = update_estimate(controller.block_type);
  e[kVemoEstimateSubBlockType] = update_estimate(controller.sub_block_type);
  e[kVemoEstimatePattern] = update_estimate(controller.pattern);
  e[kVemoEstimateMotion] = update_estimate(controller.motion);
  e[kVemoEstimateIntraDc] = update_estimate(controller.intra_dc);
  e[kVemoEstimateInterDc] = update_estimate(controller.inter_dc);
  e[kVemoEstimateRun] = update_estimate(controller.run);
}

void VemoCountColours(const uint8_t *previous, const uint8_t *plane, size_t first, size_t end,
                      VemoColourCounts &counts) {
  if (first >= end) return;
  // One below the first sample can't equal it, even at 0, where it is -1. A later stretch looks
  // back at the sample before it, which makes the counts independent of where the plane is split.
  int before = first == 0 ? plane[0] - 1 : plane[first - 1];
  uint64_t counted = 0;
  for (size_t i = first; i < end; ++i) {
    const int value = plane[i];
    const bool differs = value != before;
    // Updated before the skips, so the comparison is with the direct neighbour even when that one
    // was not counted.
    before = value;
    if (!differs) continue;
    if (previous != nullptr && std::abs(value - previous[i]) <= 1) continue;
    ++counts.histogram[value];
    ++counted;
  }
  counts.counted += counted;
}

void VemoColourEstimate(VemoPlaneController &controller, const VemoColourCounts &counts) {
  const uint64_t counted = counts.counted;
  VemoColourEstimateState &colour = controller.colour;
  // Bytes times 2048 is bits times 256: 500 bytes over 1000 counted samples give 1024, or 4 bits
  // each.
  const int64_t a = counted == 0 ? colour.floor
                                 : static_cast<int64_t>(uint64_t{VemoHistogramEntropy(counts.histogram)} * 2048 / counted);
  int64_t estimate = a + colour.correction;
  if (estimate < colour.floor) {
    estimate = colour.floor;
  } else if (estimate > int64_t{colour.ceiling}) {
    estimate = colour.ceiling;
  }
  controller.estimates[kVemoEstimateColour] = static_cast<uint32_t>(estimate);
  colour.offset = static_cast<int32_t>(estimate - a);
  // From here to VemoFinishColourEstimate, correction holds a sum of whole bits and measured_count
  // its divisor, seeded with one colour at the estimated cost.
  colour.correction = static_cast<int32_t>(estimate >> 8);
  colour.measured_count = 1;
}

void VemoFinishColourEstimate(VemoPlaneController &controller) {
  VemoColourEstimateState &colour = controller.colour;
  const uint64_t measured = uint64_t{static_cast<uint32_t>(colour.correction)} * 256 /
                            std::max<uint32_t>(colour.measured_count, 1);
  // As offset is the estimate minus the entropy figure, this leaves measured cost minus entropy:
  // entropy 1000, estimate 1024 and measured 1100 give 1100 + 24 - 1024 = 100. A negative result
  // wraps in unsigned arithmetic and the cast restores its sign. The colour estimate must still be
  // the one VemoColourEstimate set.
  colour.correction = static_cast<int32_t>(static_cast<uint32_t>(measured) + static_cast<uint32_t>(colour.offset) -
                                           controller.estimates[kVemoEstimateColour]);
}

uint32_t VemoFrameComplexity(const VemoFrameGeometry &geometry, const uint8_t *const planes[4],
                             const uint8_t *const previous[4]) {
  uint64_t sum = 0;
  for (unsigned p = 0; p < 4; ++p) {
    // The pointers of planes that are not coded are never read.
    if (!geometry.coded(p)) continue;
    const size_t bytes = geometry.plane_bytes(p);
    sum += previous == nullptr ? VemoPlaneEntropy(bytes, planes[p]) : VemoChangeEntropy(planes[p], bytes, previous[p], 2);
  }
  if (previous == nullptr) sum = sum * 3 / 2;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

uint64_t VemoExpectedSound(uint32_t bytes_per_second, uint32_t frames_left, uint32_t rate_numerator,
                           uint32_t rate_denominator, uint32_t remaining, uint64_t coded_tally,
                           uint64_t raw_tally) {
  if (rate_numerator == 0 || raw_tally == 0) return 0;
  uint32_t due = 0;
  // Sound past 4 GB is more than remaining.
  if (!VemoSoundBytes(bytes_per_second, frames_left, rate_numerator, rate_denominator, due)) due = remaining;
  return std::min(due, remaining) * coded_tally / raw_tally;
}

uint32_t VemoWindowShare(int64_t left, uint32_t complexity, uint64_t total_complexity, uint32_t queued) {
  // Must precede the casts, which would turn a negative budget into a huge one.
  if (left < 0) return 0;
  // A budget of 90000 with complexity 200 out of 600 gives 30000. When the window has no
  // complexity at all, the budget is split evenly over the queued frames.
  const uint64_t share = total_complexity != 0 ? static_cast<uint64_t>(left) * complexity / total_complexity
                                               : static_cast<uint64_t>(left) / std::max<uint32_t>(queued, 1);
  return static_cast<uint32_t>(std::min<uint64_t>(share, UINT32_MAX));
}

uint32_t VemoLimitShare(uint32_t share, uint32_t target, uint32_t maximum, const VemoFrameGeometry &geometry,
                        const VemoPlaneController controllers[4]) {
  share = std::max(share, target / 10);
  const uint32_t luma_pixels = geometry.padded_width * geometry.padded_height;
  const uint32_t chroma_pixels = geometry.chroma_width * geometry.chroma_height;
  // Five units per 256 pixels: 640 by 480 gives 1200 + 4800 = 6000.
  const uint32_t k_luma = (luma_pixels >> 8) + (luma_pixels >> 6);
  const uint32_t k_chroma = (chroma_pixels >> 8) + (chroma_pixels >> 6);
  auto block_type = [&](unsigned p) { return controllers[p].estimates[kVemoEstimateBlockType]; };
  uint32_t sum = block_type(kVemoPlaneY) * k_luma;
  if (geometry.has_alpha) sum += block_type(kVemoPlaneAlpha) * k_luma;
  if (geometry.has_chroma) sum += (block_type(kVemoPlaneCr) + block_type(kVemoPlaneCb)) * k_chroma;
  // The sum is in 1/256 bit, 2048 to the byte, so the floor is twice its size in bytes: 435 * 6000
  // for luma alone gives 2548.
  share = std::max(share, (2 * sum) >> 11);
  // Applied last, so maximum wins even over both floors.
  return std::min(share, maximum);
}

}  // namespace tov::vemomake
