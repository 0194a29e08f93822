// AVI writer: uncompressed 24-bit, 8-bit with palette and palette changes, or Motion-JPEG
// video, and PCM sound. Files grow past the first RIFF form into OpenDML 'AVIX' forms
// with their two-level index; every size is checked so no RIFF size can overflow. The
// file is written under a temporary name and renamed over the target when it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/movie/frame_buffer.h"
#include "platform/temporary_output.h"

namespace tov::media {

enum class AviVideoKind { kUncompressed24, kPalette8, kMjpeg };

struct AviWriterSettings {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rate_numerator = 15;  // frames per second = numerator ÷ denominator
  uint32_t rate_denominator = 1;
  AviVideoKind kind = AviVideoKind::kUncompressed24;
  int jpeg_quality = 100;  // Motion-JPEG only, 1..100
  uint64_t form_limit = 1u << 30;  // bytes per RIFF form before an 'AVIX' form starts
};

// The settings the profile gives for AVI output of frames of the given depth: key
// "AVICodec" of section "Tov Video Tools" picks "MJPG" (Motion-JPEG) or anything else
// (uncompressed, the default; 8-bit frames stay 8-bit), key "JPEGLevel" the quality.
AviWriterSettings avi_writer_settings_from_profile(int32_t width, int32_t height, int32_t bits,
                                                   uint32_t rate_numerator, uint32_t rate_denominator);

class AviWriter {
 public:
  // Starts a file; null with a message when the settings are out of range or the
  // temporary file cannot be made. Nothing at path changes until close succeeds.
  static std::unique_ptr<AviWriter> create(const char *path, const AviWriterSettings &settings, std::string &error);
  AviWriter(const AviWriter &) = delete;
  AviWriter &operator=(const AviWriter &) = delete;

  // Adds the sound stream (once, before close): PCM of the given format, with
  // `initial_frames` blocks of lead as the stream header states. False when repeated
  // or out of range.
  bool add_sound(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t initial_frames, std::string &error);
  // Appends one frame: 32-bit pixels for 24-bit and Motion-JPEG output, 8-bit with a
  // palette for 8-bit output (a palette that differs from the last one is stored as a
  // palette change). Returns the bytes the frame took; 0 and the write error on failure.
  uint32_t put_frame(const FrameView &frame, std::string &error);
  // Appends PCM bytes (whole blocks) to the sound stream. False on a write failure.
  bool put_sound(std::span<const uint8_t> pcm, std::string &error);
  // Writes the headers and indexes and puts the file in place. False when any write
  // failed: the target is left as it was, and the temporary file goes with the writer.
  bool close(std::string &error);

  bool write_error() const { return failed_; }
  uint64_t size() const { return position_; }

 private:
  struct Entry {
    uint32_t id;
    uint32_t flags;
    uint64_t header_offset;  // of the chunk header
    uint32_t size;
  };
  struct Segment {
    uint64_t riff_offset;
    uint64_t movi_offset;  // of the 'LIST' header of its 'movi' list
    std::vector<Entry> entries;
    std::vector<std::pair<uint64_t, uint32_t>> index_chunks[2];  // per stream: ix## offset, size
    uint32_t durations[2] = {};
  };

  AviWriter() = default;
  bool write_chunk(uint32_t id, std::span<const uint8_t> data, bool key, int stream, uint32_t duration, std::string &error);
  bool begin_segment(std::string &error);
  bool end_segment(std::string &error);
  bool write_headers(std::string &error);
  bool emit(std::span<const uint8_t> bytes);
  bool patch(uint64_t offset, std::span<const uint8_t> bytes);
  bool flush();
  bool fail(const std::string &message, std::string &error);

  AviWriterSettings settings_;
  platform::TemporaryOutput output_;  // the file written, until close puts it in place
  std::vector<uint8_t> pending_;
  uint64_t flushed_ = 0;   // bytes already in the file
  uint64_t position_ = 0;  // bytes written so far, pending included
  bool failed_ = false;
  bool closed_ = false;

  std::vector<Segment> segments_;
  uint32_t frames_ = 0;
  uint32_t first_form_frames_ = 0;
  uint32_t largest_chunk_ = 0;
  std::vector<uint8_t> bitmap_format_;
  std::vector<uint8_t> work_;
  std::vector<uint8_t> jpeg_;
  std::vector<uint32_t> last_palette_;
  bool has_sound_ = false;
  uint32_t sound_rate_ = 0;
  uint16_t sound_bits_ = 0;
  uint16_t sound_channels_ = 0;
  uint32_t sound_initial_ = 0;
  uint64_t sound_blocks_ = 0;
};

}  // namespace tov::media
