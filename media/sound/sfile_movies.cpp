// The movie and self-playing-program openers of the sound reader: AVI sound streams
// through the AVI reader, QuickTime sound through the QTSFile reader, and the clip offset
// of a self-playing program through the shared command-area reader.
#include "media/sound/sfile_source.h"

#include <string>

#include "media/avi/avi_reader.h"
#include "tov_quicktime.h"

namespace tov {

namespace {

// Two movie containers are read here as plain PCM sound behind the same SFileSource interface,
// with read handing out bytes and seek moving by byte offset. The AVI wrapper keeps its own block
// counter and passes it with each request, while the QuickTime one relies on the position inside
// QTSFile. Each opener returns null when it cannot use the file or track, and otherwise fills in
// the format, length and frame time before it hands the source over. The caller owns the result,
// and with it the underlying reader.
class AviSound final : public SFileSource {
 public:
  AviSound(std::unique_ptr<media::AviReader> reader, size_t stream, uint32_t block_align)
      : reader_(std::move(reader)), stream_(stream), block_align_(block_align) {}

  // Asks for whole blocks only, so with 4-byte blocks a request for 4098 bytes becomes 1024
  // blocks. The counter moves by what was really delivered, so the next call goes on right after a
  // short read.
  uint32_t read(uint8_t *destination, uint32_t bytes) override {
    const size_t got = reader_->read_sound(stream_, block_, bytes / block_align_, destination, bytes);
    block_ += got / block_align_;
    return static_cast<uint32_t>(got);
  }
  void seek(uint64_t byte_offset) override { block_ = byte_offset / block_align_; }

 private:
  std::unique_ptr<media::AviReader> reader_;
  size_t stream_;
  uint32_t block_align_;
  uint64_t block_ = 0;
};

class QuickTimeSound final : public SFileSource {
 public:
  explicit QuickTimeSound(QTSFile *file) : file_(file) {}
  // The source owns the file from construction on. Copying is deleted because two copies would
  // close the same file.
  ~QuickTimeSound() override { QTSFileClose(file_); }
  QuickTimeSound(const QuickTimeSound &) = delete;
  QuickTimeSound &operator=(const QuickTimeSound &) = delete;

  uint32_t read(uint8_t *destination, uint32_t bytes) override { return QTSFileGet(file_, destination, bytes); }
  // QTSFileGoto takes milliseconds, so the offset is converted and rounded down: at 176400 bytes
  // per second, byte 88200 becomes 500 ms. The rate is the base field that the opener sets after
  // construction, so a seek before that would go to 0.
  void seek(uint64_t byte_offset) override {
    const uint64_t bytes_per_second = static_cast<uint64_t>(rate) * file_->bytes_per_frame;
    const uint64_t ms = bytes_per_second == 0 ? 0 : byte_offset * 1000 / bytes_per_second;
    QTSFileGoto(file_, ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms));
  }

 private:
  QTSFile *file_;
};

}  // namespace

std::unique_ptr<SFileSource> open_avi_sound(const char *name, uint32_t track) {
  std::string error;
  auto reader = media::AviReader::open_file(name, error, media::AviReader::Use::kSoundOnly);
  if (reader == nullptr || track >= reader->sound_stream_count()) return nullptr;
  const media::AviSoundFormat &format = *reader->sound_format(track);
  const uint32_t frame_bytes = static_cast<uint32_t>(format.channels) * format.bits / 8;
  if (format.format_bytes < 16 || format.tag != 1 || format.rate == 0 || (format.bits != 8 && format.bits != 16) ||
      (format.channels != 1 && format.channels != 2) || format.block_align != frame_bytes)
    return nullptr;
  // Beside a picture the sound counts whatever rate its stream header holds (some writers
  // store the byte rate there); without one the stream must run at the sample rate.
  const media::AviStreamHeader &sound_header = *reader->sound_header(track);
  if (!reader->declares_picture() && (sound_header.scale == 0 || sound_header.rate / sound_header.scale != format.rate)) return nullptr;

  uint32_t frame_time = 0;
  if (reader->has_video()) {
    const media::AviStreamHeader &video = reader->video_header();
    // Hundredths of a millisecond per picture: scale 1 and rate 25 give 4000, which is 40 ms.
    if (video.rate != 0) frame_time = static_cast<uint32_t>(100000ull * video.scale / video.rate);
  }
  // Must be computed before the reader is moved into the source on the next line. The format
  // reference stays usable after the move, since only the pointer changes hands.
  const uint64_t total = reader->sound_length(track) * frame_bytes;
  auto source = std::make_unique<AviSound>(std::move(reader), track, frame_bytes);
  source->rate = format.rate;
  source->bits = format.bits;
  source->channels = format.channels;
  source->total_bytes = total;
  source->frame_time = frame_time;
  source->type = "AVI";
  return source;
}

std::unique_ptr<SFileSource> open_quicktime_sound(const char *name, uint32_t track) {
  QTSFile *file = QTSFileOpen(name, track);
  if (file == nullptr) return nullptr;
  auto source = std::make_unique<QuickTimeSound>(file);
  source->rate = file->rate;
  source->bits = file->bits;
  source->channels = file->channels;
  source->total_bytes = file->total_bytes;
  if (file->video_rate_numerator != 0)
    source->frame_time = static_cast<uint32_t>(100000ull * file->video_rate_denominator / file->video_rate_numerator);
  source->type = "QuickTime";
  return source;
}

}  // namespace tov
