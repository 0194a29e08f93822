// Rate control of the compressor: entropy estimates of planes, the plane controllers'
// symbol-cost estimates, frame complexity and each frame's byte share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_plane_controller.h"

namespace tov::vemomake {

// Entropy estimate in bytes of a histogram of 256 counts: each value costs
// min(32, -log2(share)) bits; the sum is rounded to the nearest byte (ties to even).
uint32_t VemoHistogramEntropy(const uint32_t histogram[256]);

// Entropy estimate of the count bytes of plane.
uint32_t VemoPlaneEntropy(size_t count, const uint8_t *plane);

// Entropy estimate of the bytes of plane that differ from other by more than threshold.
uint32_t VemoChangeEntropy(const uint8_t *plane, size_t count, const uint8_t *other, unsigned threshold);

// Initial values of the controller of plane (VemoPlaneIndex).
void VemoInitController(VemoPlaneController &controller, unsigned plane);

// Recomputes every estimate but colour from its history, then ages the histories.
void VemoUpdateController(VemoPlaneController &controller);

// The samples of a plane that a colour estimate takes, by value: those that differ from
// their predecessor in raster order (the first sample always does) and, with a previous
// reconstruction, from its sample by more than 1.
struct VemoColourCounts {
  uint32_t histogram[256];
  uint64_t counted;
};

// Adds the plane's samples first to end - 1 (raster positions) to counts. Stretches of a
// plane counted apart add up to the whole plane's counts.
void VemoCountColours(const uint8_t *previous, const uint8_t *plane, size_t first, size_t end,
                      VemoColourCounts &counts);

// Sets the colour estimate before a plane is analysed, from the entropy of the counted
// samples of the whole plane plus the correction learnt from the last frame.
void VemoColourEstimate(VemoPlaneController &controller, const VemoColourCounts &counts);

// After the plane is coded: turns the measured colour bits into the next correction.
void VemoFinishColourEstimate(VemoPlaneController &controller);

// Complexity of a queued frame: the entropy of its coded planes (key frame, previous
// null; then times 3/2) or of their changes against the frame before.
uint32_t VemoFrameComplexity(const VemoFrameGeometry &geometry, const uint8_t *const planes[4],
                             const uint8_t *const previous[4]);

// One sound track's expected coded bytes over the frames left in the window: the decoded
// bytes still due (at most remaining) scaled by the track's coded/raw ratio.
uint64_t VemoExpectedSound(uint32_t bytes_per_second, uint32_t frames_left, uint32_t rate_numerator,
                           uint32_t rate_denominator, uint32_t remaining, uint64_t coded_tally,
                           uint64_t raw_tally);

// Share of one frame from the window budget left (W minus the expected sound), the
// frame's complexity, the complexity left in the window and the frames queued at the
// start. 0 when nothing is left.
uint32_t VemoWindowShare(int64_t left, uint32_t complexity, uint64_t total_complexity, uint32_t queued);

// Raises the share to a tenth of the target and to the block-type floor of the coded
// planes, then caps it at maximum.
uint32_t VemoLimitShare(uint32_t share, uint32_t target, uint32_t maximum, const VemoFrameGeometry &geometry,
                        const VemoPlaneController controllers[4]);

}  // namespace tov::vemomake
