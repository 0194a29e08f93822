// AVI reader: RIFF 'AVI ' files with their OpenDML extension. Builds one index per
// stream (OpenDML index, else 'idx1', else a scan of the 'movi' lists), decodes video
// frames with palette changes and delta codecs, and reads the PCM of sound streams.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/avi/avi_codecs.h"
#include "media/movie/frame_buffer.h"
#include "media/movie/movie_source.h"

namespace tov::media {

struct AviStreamHeader {
  uint32_t type = 0;     // 'vids', 'auds', ...
  uint32_t handler = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;     // rate ÷ scale = frames (or sound blocks) per second
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t suggested_buffer = 0;
  uint32_t sample_size = 0;
  int16_t frame_rect[4] = {};  // left, top, right, bottom
};

struct AviSoundFormat {
  uint16_t tag = 0;  // 1 for PCM
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  uint32_t format_bytes = 0;  // size of the stored format record
};

class AviReader {
 public:
  // Reads the headers and builds the indexes. Null with a message when the file is no
  // AVI or any header, size or index entry disagrees with the file. A video stream with
  // a refused codec leaves the file open for its sound (see video_error). A reader asked
  // for the sound alone builds no video codec: its frames read as refused.
  enum class Use { kAll, kSoundOnly };
  static std::unique_ptr<AviReader> open(std::unique_ptr<MovieSource> source, std::string &error, Use use = Use::kAll);
  static std::unique_ptr<AviReader> open_file(const char *path, std::string &error, Use use = Use::kAll);

  // Video: the first 'vids' stream.
  bool has_video() const { return video_ != nullptr; }
  const std::string &video_error() const { return video_error_; }
  const AviStreamHeader &video_header() const;
  uint32_t frame_count() const;
  int32_t width() const { return buffer_.width(); }
  int32_t height() const { return buffer_.height(); }
  // True when the video stream's format declares a picture width or height; known also
  // for a reader opened for the sound alone, which has no picture buffer.
  bool declares_picture() const;
  // Compressed bytes of frame n (0 for a zero-size frame or n past the end).
  uint32_t frame_bytes(uint32_t n) const;
  // Decodes frame n (0-based). The view stays valid until the next call. False with a
  // message for a frame past the end, a damaged frame or a refused codec.
  bool read_frame(uint32_t n, FrameView &view, std::string &error);

  // Sound: the n-th 'auds' stream (0-based).
  size_t sound_stream_count() const { return sounds_.size(); }
  const AviStreamHeader *sound_header(size_t n) const;
  const AviSoundFormat *sound_format(size_t n) const;
  // Sound blocks (sample frames for PCM) the stream holds.
  uint64_t sound_length(size_t n) const;
  // Reads up to `blocks` whole blocks from block `first` into out (capacity in bytes).
  // Returns the bytes delivered; 0 at the end, on a read failure or for a non-PCM stream.
  size_t read_sound(size_t n, uint64_t first, uint64_t blocks, uint8_t *out, size_t capacity);

  struct Chunk {
    uint64_t offset;  // of the data, past the chunk header
    uint32_t size;
    bool key;
  };
  struct Stream {
    AviStreamHeader header;
    std::vector<uint8_t> format;
    uint64_t super_index_offset = 0;  // 'indx' data, 0 when there is none
    uint32_t super_index_size = 0;
    std::vector<Chunk> chunks;
    std::vector<uint64_t> chunk_starts;  // sound: byte position of each chunk in the stream
    std::vector<std::pair<uint32_t, Chunk>> palette_changes;  // video: frame it precedes, chunk
  };

 private:
  explicit AviReader(std::unique_ptr<MovieSource> source) : source_(std::move(source)) {}
  bool parse(std::string &error, Use use);
  bool decode_into_buffer(uint32_t n, std::string &error);
  void sync_palette(uint32_t frame);

  std::unique_ptr<MovieSource> source_;
  std::vector<Stream> streams_;
  Stream *video_ = nullptr;
  std::vector<Stream *> sounds_;
  std::vector<AviSoundFormat> sound_formats_;
  std::unique_ptr<AviVideoCodec> codec_;
  std::string video_error_;
  FrameBuffer buffer_;
  std::array<uint32_t, 256> initial_palette_{};
  std::vector<uint8_t> chunk_bytes_;
  int64_t decoded_ = -1;        // frame whose picture the buffer holds
  size_t palette_applied_ = 0;  // palette changes applied to the buffer's palette
  int64_t palette_frame_ = -1;
};

}  // namespace tov::media
