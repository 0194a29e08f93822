// Test frame coder: buffers sized from the geometry, controllers at their initial values.
#include "support/vemo_frame_coder.h"

#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_plane_writer.h"
#include "vemomake/vemo_rate_control.h"

namespace tov::test {

using namespace vemomake;

// Codes BGRA frames one at a time into a byte stream. The constructor sizes the buffers and hands
// raw pointers into them to the coder state, so they must not be resized afterwards. Each call to
// code converts the pixels into the source planes, updates the controllers, runs the frame coder
// and appends the result in plane order.
VemoTestCoder::VemoTestCoder(uint32_t width, uint32_t height, bool chroma, bool alpha) {
  crew_ = std::make_unique<VemoCrew>();
  coder_ = {};
  coder_.geometry = VemoMakeGeometry(width, height, chroma, alpha);
  coder_.crew = crew_.get();
  const VemoFrameGeometry &g = coder_.geometry;
  for (unsigned p = 0; p < 4; ++p) {
    VemoInitController(coder_.controllers[p], p);
    for (auto &set : planes_) set[p].assign(g.plane_bytes(p), 0);
    source_[p].assign(g.plane_bytes(p), 0);
    coded_[p].assign(VemoCodedPlaneCapacity(g.plane_width(p), g.plane_height(p)), 0);
    coder_.reconstruction[0][p] = planes_[0][p].data();
    coder_.reconstruction[1][p] = planes_[1][p].data();
    coder_.coded[p] = coded_[p].data();
    coder_.coded_capacity[p] = coded_[p].size();
  }
}

bool VemoTestCoder::code(const std::vector<uint8_t> &pixels, bool key, uint32_t share, std::vector<uint8_t> &stream,
                         uint32_t sizes[4], uint64_t errors[4]) {
  const VemoFrameGeometry &g = coder_.geometry;
  VemoConvertFrame(source_[kVemoPlaneAlpha].data(), source_[kVemoPlaneY].data(), source_[kVemoPlaneCr].data(),
                   source_[kVemoPlaneCb].data(), pixels.data(), ptrdiff_t{g.width} * 4, g.width, g.height, crew_.get());
  for (VemoPlaneController &c : coder_.controllers) VemoUpdateController(c);
  const uint8_t *planes[4] = {source_[0].data(), source_[1].data(), source_[2].data(), source_[3].data()};
  // On failure nothing has been added to stream, but the controllers have already been updated.
  if (!VemoCodeFrame(coder_, planes, key, share, sizes, errors)) return false;
  // Only the first sizes[p] bytes belong to this frame; the buffer is as long as the capacity.
  for (unsigned p = 0; p < 4; ++p) stream.insert(stream.end(), coded_[p].begin(), coded_[p].begin() + sizes[p]);
  return true;
}

}  // namespace tov::test
