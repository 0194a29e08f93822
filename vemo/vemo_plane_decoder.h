// Plane decoder: turns the video part of a frame into 8-bit luma, chroma and alpha planes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tov {

// The nine bundles of a plane, in their fixed order.
enum VemoBundleKind : size_t {
  kVemoBundleTypes = 0,
  kVemoBundleSubTypes = 1,
  kVemoBundleColours = 2,
  kVemoBundlePatterns = 3,
  kVemoBundleXOffsets = 4,
  kVemoBundleYOffsets = 5,
  kVemoBundleIntraDc = 6,
  kVemoBundleInterDc = 7,
  kVemoBundleRuns = 8,
  kVemoBundleCount = 9,
};

// Object flag of versions f, g and h: no luma size word, sign-and-magnitude colours.
inline constexpr uint32_t kVemoObjectOldVersion = 0x8000;
// Object flag of grey video (no chroma planes); the same bit as the header's grey flag.
inline constexpr uint32_t kVemoObjectGrey = 0x20000;
// Object and header flag: the frames hold an alpha plane (object flag: decode it).
inline constexpr uint32_t kVemoObjectAlpha = 0x100000;

using VemoBundleSizeArray = std::array<size_t, kVemoBundleCount>;

// The plane decoder's work buffers, one per bundle, owned by the caller and sized with
// VemoBundleSizes. Only one decode may use a set of buffers at a time.
struct VemoBundleBuffers {
  std::array<std::span<uint8_t>, kVemoBundleCount> buffers;
};

// Fills the nine buffer sizes in bytes for planes of the given luma pitch: one block
// row's worth of elements and room to spare.
void VemoBundleSizes(VemoBundleSizeArray &sizes, uint32_t luma_pitch);

// Decodes one plane of width and height (multiples of 8, at least 8) into dst, reading
// the previous frame's plane at ref; both have the same pitch, and new and reference
// planes must hold height rows of pitch bytes (the last only width). Only the version flag
// of the object flags is used. Returns the byte offset, from the start of the bitstream,
// of the word after the plane (a multiple of 4; past the end of the data when the stream
// ran out, in which case the missing bits were read as zero). A width or height that is
// not a positive multiple of 8 or exceeds the pitch decodes nothing and returns 0.
size_t VemoDecodePlane(uint8_t *dst, const uint8_t *ref, uint32_t width, uint32_t height,
                       ptrdiff_t pitch, std::span<const uint8_t> bitstream,
                       const VemoBundleBuffers &bundles, uint32_t object_flags);

// Decodes the planes of one frame from its video data (the frame's bytes after its
// audio). A plane set starts with its luma plane (luma pitch x luma buffer height bytes),
// followed by the first and then the second chroma plane (half the pitch, half the buffer
// height each). The alpha plane is decoded when both the header's video flags and the
// object flags have the alpha bit, and skipped by its size word when only the header's
// do; chroma is left out when the object flags have the grey bit. Returns false and
// decodes nothing when the coded size does not fit the plane buffers.
bool VemoDecodeFramePlanes(uint8_t *new_set, const uint8_t *ref_set, uint8_t *new_alpha,
                           const uint8_t *ref_alpha, uint32_t coded_width,
                           uint32_t coded_height, uint32_t luma_pitch,
                           uint32_t luma_buffer_height, std::span<const uint8_t> video,
                           const VemoBundleBuffers &bundles, uint32_t object_flags,
                           uint32_t video_flags);

}  // namespace tov
