// QuickTime sound decoding: a sound track's chunks laid out as sample frames, decoded
// into 16-bit signed little-endian PCM, or 8-bit unsigned PCM for 8-bit sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/quicktime/qt_movie.h"

namespace tov::media {

class QtSoundReader {
 public:
  // Null with a message naming the format when the track's sound is refused or its
  // chunks lie outside the file.
  static std::unique_ptr<QtSoundReader> create(QtMovie &movie, const QtTrack &track, std::string &error);

  uint32_t rate() const { return rate_; }
  uint16_t channels() const { return channels_; }
  uint16_t bits() const { return out_bits_; }  // what read delivers: 8 or 16
  uint32_t frame_bytes() const { return channels_ * out_bits_ / 8u; }
  uint64_t frames() const { return total_frames_; }
  // Decodes up to count sample frames from frame first into out (room for count
  // frames). Returns the frames delivered; short at the end or on a read failure.
  uint64_t read(uint64_t first, uint64_t count, uint8_t *out);

 private:
  enum class Kind { kPcm, kUlaw, kAlaw, kIma4 };
  struct Chunk {
    uint64_t offset;
    uint64_t first_frame;
    uint64_t frames;
  };
  QtSoundReader(QtMovie &movie) : movie_(movie) {}
  void convert(const uint8_t *in, size_t samples, uint8_t *out) const;

  QtMovie &movie_;
  Kind kind_ = Kind::kPcm;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint16_t out_bits_ = 16;
  uint32_t sample_bytes_ = 2;  // PCM: stored bytes per sample
  bool big_endian_ = true;
  bool is_float_ = false;
  bool is_signed_ = true;
  uint32_t packet_frames_ = 1;
  uint32_t packet_bytes_ = 0;  // all channels
  std::vector<Chunk> chunks_;
  uint64_t total_frames_ = 0;
  std::vector<uint8_t> packet_;
  std::vector<int16_t> decoded_;
};

}  // namespace tov::media
