// Block analysis: the ways an 8x8 or 16x16 block could be coded, each priced in 1/256 bit
// with the plane controller's estimates and measured by the error the decoder would show,
// and the motion search that gives each 8x8 block its vector first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vemomake/vemo_block_record.h"
#include "vemomake/vemo_plane_controller.h"

namespace tov::vemomake {

// The largest motion offset a block can carry on either axis.
inline constexpr int kVemoMostMotion = 15;

// Motion vector of the 8x8 block at (bx, by) of source against reference (both planes of
// width x height): the first offset within +-range (range held to 0..kVemoMostMotion), in
// the search's visiting order, with the smallest sum of absolute differences; the
// displaced block stays inside the plane.
// reference_sums holds the reference's 8x8 box sums (VemoBoxSums), row y at
// reference_sums + y * width, over all height rows with the last 7 rows zero; it may be
// null when the search in use does not read them (VemoSadKernels::motion_reads_sums).
void VemoMotionSearch(const uint8_t *source, const uint8_t *reference, const uint16_t *reference_sums,
                      uint32_t width, uint32_t height, uint32_t bx, uint32_t by, int range, int8_t &x, int8_t &y);

// Candidates of an 8x8 block into list (kVemoCandidateCapacity entries), reduced to their
// lower convex hull; returns their count. S is the source block; on frames that are not
// key frames R is the residual S - P, P the motion prediction and K the co-located
// previous block (all ignored on a key frame). Costs exclude the block-type symbol.
size_t VemoAnalyse8(VemoCandidate *list, const uint8_t S[64], const int8_t R[64], const uint8_t P[64],
                    const uint8_t K[64], bool key, const VemoPlaneController &controller);

// Candidates of a 16x16 block (T the source area, D its shrunk 8x8 form, U the co-located
// previous area, ignored on a key frame), reduced to their Pareto chain; returns their
// count, 0 when the area is unchanged.
size_t VemoAnalyse16(bool key, VemoCandidate *list, const uint8_t T[256], const uint8_t D[64],
                     const uint8_t U[256], const VemoPlaneController &controller);

// Shrinks a 16x16 area (rows pitch apart) to 8x8: each 2x2 group a b / c d gives the mean
// of its two middle values.
void VemoShrink16(const uint8_t *area, size_t pitch, uint8_t out[64]);

// Analyses the 16x16 block at (x, y) of source (a plane width samples wide) against the
// co-located area of previous (null on a key frame) and stores its list into record: at
// most 31 candidates spread evenly, each cost raised by the block-type symbols of a scaled
// area (two block types and one sub-block type).
void VemoAnalyseArea16(const uint8_t *source, const uint8_t *previous, uint32_t width, size_t x, size_t y,
                       const VemoPlaneController &controller, VemoBlockRecord &record);

}  // namespace tov::vemomake
