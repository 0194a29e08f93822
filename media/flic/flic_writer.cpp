// Flic writer: an FLC with palette and data chunks per frame, a ring frame at the end and
// the header completed on close; written under a temporary name and renamed into place.
#include <cstring>
#include <string>
#include <vector>

#include "core/tovfile_descriptor.h"
#include "media/flic/flic_encode.h"
#include "media/flic/flic_format.h"
#include "media/flic/flic_writer.h"
#include "platform/temporary_output.h"
#include "tov_flic.h"
#include "tov_path.h"

struct TOVOFlic {
  TOVFile *file = nullptr;
  uint32_t width = 0, height = 0;
  bool write_error = false;
  uint32_t frames_written = 0;
  std::vector<uint8_t> previous, first_frame, chunk;
  uint32_t frame2_offset = 0;
  uint8_t last_palette[768] = {};
  bool have_palette = false;
  std::vector<uint8_t> header;
  tov::platform::TemporaryOutput output;  // the file written, until it is put in place
};

namespace tov::flic {

namespace {

void set16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

// Appends a chunk (header, data, a pad byte to keep chunks even) to frame.
void add_chunk(std::vector<uint8_t> &frame, uint16_t type, const std::vector<uint8_t> &data) {
  const size_t at = frame.size();
  frame.resize(at + kChunkHeaderBytes);
  frame.insert(frame.end(), data.begin(), data.end());
  if (data.size() & 1) frame.push_back(0);
  set32(frame, at, static_cast<uint32_t>(frame.size() - at));
  set16(frame, at + 4, type);
}

// The data chunk of a frame against the previous one (null for the first frame), or
// false when the frame equals the previous one.
bool data_chunk(const TOVOFlic &o, const uint8_t *frame, const uint8_t *previous, uint16_t &type,
                std::vector<uint8_t> &data) {
  const size_t limit = static_cast<size_t>(o.width) * o.height;
  if (previous != nullptr) {
    if (std::memcmp(frame, previous, limit) == 0) return false;
    data.clear();
    const bool small = o.width == 320 && o.height == 200;
    if (small ? encode_line_delta(frame, previous, o.width, o.height, limit, data)
              : encode_word_delta(frame, previous, o.width, o.height, limit, data)) {
      type = small ? kLineDelta : kWordDelta;
      if (data.size() < limit) return true;
    }
  }
  data.clear();
  if (encode_byte_run(frame, o.width, o.height, limit, data) && data.size() < limit) {
    type = kByteRun;
    return true;
  }
  data.assign(frame, frame + limit);
  type = kCopy;
  return true;
}

// Writes one frame: optional palette chunk, optional data chunk.
bool write_frame(TOVOFlic &o, const uint8_t *frame, const uint8_t *previous, const uint8_t *palette) {
  std::vector<uint8_t> out(kFrameHeaderBytes, 0);
  uint32_t chunks = 0;
  if (palette != nullptr && (!o.have_palette || std::memcmp(palette, o.last_palette, 768) != 0)) {
    std::vector<uint8_t> data;
    encode_palette(palette, o.have_palette && o.frames_written > 0 ? o.last_palette : nullptr, data);
    add_chunk(out, kColour256, data);
    std::memcpy(o.last_palette, palette, 768);
    o.have_palette = true;
    ++chunks;
  }
  uint16_t type = 0;
  if (data_chunk(o, frame, previous, type, o.chunk)) {
    add_chunk(out, type, o.chunk);
    ++chunks;
  }
  set32(out, 0, static_cast<uint32_t>(out.size()));
  set16(out, 4, kFrameMagic);
  set16(out, 6, chunks);
  if (TOVFilePut(o.file, out.data(), static_cast<uint32_t>(out.size())) != out.size()) o.write_error = true;
  return !o.write_error;
}

}  // namespace

}  // namespace tov::flic

using namespace tov::flic;

TOVOFlic *TOVOFlicCreate(const char *name, uint32_t width, uint32_t height, int32_t frame_time) {
  if (name == nullptr || (width & 1) != 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return nullptr;
  auto *o = new TOVOFlic;
  const std::string full_name = HasExtension(name) != nullptr ? std::string(name) : std::string(name) + ".flc";
  if (o->output.create(full_name))
    o->file = tov::file_writing_to(static_cast<int32_t>(kBufferBytes), o->output.fd(), full_name.c_str());
  o->width = width;
  o->height = height;
  o->header.assign(kHeaderBytes, 0);
  set16(o->header, kFieldMagic, kMagicFlc);
  set16(o->header, kFieldWidth, width);
  set16(o->header, kFieldHeight, height);
  set16(o->header, kFieldDepth, 8);
  set16(o->header, kFieldFlags, 3);
  set32(o->header, kFieldSpeed, static_cast<uint32_t>(frame_time < 0 ? frame_time / -100 : frame_time));
  set32(o->header, kFieldExactTime, static_cast<uint32_t>(frame_time < 0 ? frame_time : 0));
  const bool vga = width == 320 && height == 200;
  set16(o->header, kFieldAspectX, vga ? 6 : 1);
  set16(o->header, kFieldAspectY, vga ? 5 : 1);
  set32(o->header, kFieldFrame1, kHeaderBytes);
  if (o->file == nullptr || TOVFilePut(o->file, o->header.data(), kHeaderBytes) != kHeaderBytes) {
    if (o->file != nullptr) TOVFileClose(o->file);
    delete o;
    return nullptr;
  }
  const size_t frame_bytes = static_cast<size_t>(width) * height;
  o->previous.assign(frame_bytes, 0);
  o->first_frame.assign(frame_bytes, 0);
  o->chunk.reserve(frame_bytes);
  return o;
}

int TOVOFlicPutNext(TOVOFlic *o, const uint8_t *frame, const uint8_t *palette) {
  if (o == nullptr || frame == nullptr || o->write_error) return 0;
  const bool first = o->frames_written == 0;
  if (!write_frame(*o, frame, first ? nullptr : o->previous.data(), palette)) return 0;
  // Rows are width bytes apart in the caller's frame; exactly width × height are read.
  std::memcpy(o->previous.data(), frame, o->previous.size());
  if (first) {
    o->first_frame = o->previous;
    o->frame2_offset = static_cast<uint32_t>(TOVFileGetPos(o->file));
  }
  ++o->frames_written;
  return 1;
}

uint32_t TOVOFlicClose(TOVOFlic *o) {
  if (o == nullptr) return 0;
  bool ok = !o->write_error;
  if (ok && o->frames_written > 0) {
    // The ring frame leads from the last frame back to frame 1, without a palette.
    ok = write_frame(*o, o->first_frame.data(), o->previous.data(), nullptr);
  }
  const uint64_t size = TOVFileGetPos(o->file);
  ok = ok && size <= 0xFFFFFFFFu;
  set32(o->header, kFieldSize, static_cast<uint32_t>(size));
  set16(o->header, kFieldFrames, o->frames_written);
  set32(o->header, kFieldFrame2, o->frame2_offset);
  TOVFileSetPos(o->file, 0);
  ok = ok && TOVFilePut(o->file, o->header.data(), kHeaderBytes) == kHeaderBytes;
  ok = TOVFileClose(o->file) == 0 && ok;
  ok = ok && o->frames_written <= 0xFFFF && o->output.commit();
  delete o;  // a temporary file not put in place goes with it
  return ok ? static_cast<uint32_t>(size) : 0;
}

uint64_t tov::flic::writer_size(const TOVOFlic *flic) {
  return flic != nullptr ? TOVFileGetPos(flic->file) : 0;
}
