// Plane coding driver: analyses every block of a frame's planes, spends the frame's byte
// share over them and writes the coded planes, keeping the reconstruction the next frame
// is predicted from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_plane_controller.h"

namespace tov::vemomake {

class VemoCrew;

// Called with each stage text ("Compressing Y plane", ...); a non-zero answer asks to
// cancel, which the frame loop honours after the frame.
using VemoStageReport = int (*)(void *context, const char *text);

// What the driver keeps from frame to frame; owned by the compressor handle. The caller
// provides every plane buffer (absent planes too, when it likes) and initialises the
// controllers with VemoInitController.
struct VemoFrameCoder {
  VemoFrameGeometry geometry;
  VemoPlaneController controllers[4];  // by VemoPlaneIndex
  // Two reconstruction sets of four planes; set reconstruction_set holds the last coded
  // frame. Each plane has the geometry's size.
  uint8_t *reconstruction[2][4];
  uint32_t reconstruction_set;
  // False until a frame has been coded: the first frame is coded as a key frame, since
  // there is nothing to predict from.
  bool has_reference;
  // Coded plane buffers, each coded_capacity[p] bytes (VemoCodedPlaneCapacity).
  uint8_t *coded[4];
  size_t coded_capacity[4];
  // Worker threads kept from frame to frame by the coder's owner; null: each frame starts
  // and ends its own.
  VemoCrew *crew;
  VemoStageReport report;  // may be null
  void *report_context;
  bool cancel;     // set when a stage report asked to cancel
  bool coded_key;  // whether the last coded frame was coded as a key frame
  // 8x8 blocks of the last coded frame by decided type, over all coded planes (a scaled
  // area counts three blocks of type 1 and one of its sub-block type).
  uint32_t type_counts[16];
};

// Codes the frame whose planes are source (by VemoPlaneIndex, geometry's sizes) into the
// coded buffers against share bytes. A frame is coded as a key frame when key is set or
// nothing has been coded before. sizes receives each plane's coded bytes (whole 32-bit
// words), errors the sum of absolute differences between its reconstruction and source;
// absent planes get 0. Returns false when memory could not be allocated or a plane did
// not fit its buffer; the reconstruction set then stays as it was.
bool VemoCodeFrame(VemoFrameCoder &coder, const uint8_t *const source[4], bool key, uint32_t share,
                   uint32_t sizes[4], uint64_t errors[4]);

}  // namespace tov::vemomake
