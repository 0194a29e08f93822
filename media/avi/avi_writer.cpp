// AVI writing: RIFF forms with their 'movi' lists, the 'idx1' index of the first form,
// OpenDML standard and super indexes, and the headers written last into reserved room.
#include "media/avi/avi_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "media/avi/avi_mjpeg.h"
#include "media/movie/byte_cursor.h"
#include "platform/temporary_output.h"
#include "platform/file_calls.h"
#include "platform/profile.h"

namespace tov::media {

namespace {

// Appends chunks to a memory buffer that spills into a temporary output, and keeps one segment
// record per RIFF form with an entry for each chunk written there. Frames and sound both go
// through write_chunk, which closes the current form and opens the next when the chunk and its
// index cost would pass the form limit. Closing ends the last form, patches the real headers over
// the zeros reserved at the start, flushes and commits. The first failure sticks in failed_, after
// which write_chunk and close refuse to go on. Sound has to be added before the first frame.
constexpr uint64_t kHeaderRoom = 12288;     // RIFF header, 'hdrl' list and padding before 'movi'
// Also caps the number of forms: a form adds at most one index chunk per stream, so a super index
// never needs more entries than this.
constexpr size_t kMaxSegments = 256;        // super index entries reserved per stream
// Forms stay below 2 GiB, so offsets within a form fit 32 bits and chunk sizes leave bit 31 free
// for the flag end_segment puts there.
constexpr uint64_t kMaxFormLimit = 0x7FFFFFFFu;
constexpr size_t kFlushBytes = 1u << 20;
constexpr uint32_t kKeyFrame = 0x10;
// Marks chunks that take no playing time, here palette changes. They are listed in 'idx1' but left
// out of the standard indexes.
constexpr uint32_t kNoTime = 0x100;

class Bytes {
 public:
  Bytes &u8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Low byte first; u8 drops the higher bits, so the wider writers built on this one are
  // little-endian too.
  Bytes &u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes &u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  Bytes &zeros(size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
  Bytes &append(std::span<const uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A chunk whose body the callback writes; the size is filled in after it.
  template <typename Body>
  Bytes &chunk(uint32_t id, Body body) {
    u32(id);
    // The size field is remembered as an index, not a pointer, because the body may make the
    // vector reallocate.
    const size_t size_at = data.size();
    u32(0);
    body(*this);
    const size_t size = data.size() - size_at - 4;
    for (int i = 0; i < 4; ++i) data[size_at + i] = static_cast<uint8_t>(size >> (8 * i));
    // RIFF chunks start at even offsets. The pad byte comes after the size was taken, so it is not
    // counted in it.
    if (size & 1) u8(0);
    return *this;
  }
  template <typename Body>
  Bytes &list(uint32_t type, Body body) {
    return chunk(fourcc_le("LIST"), [&](Bytes &b) {
      b.u32(type);
      body(b);
    });
  }
  std::vector<uint8_t> data;
};

// Packs the characters in file order, low byte first: stream 0 with "dc" reads "00dc" in the file.
// The stream must be a single digit.
uint32_t stream_chunk_id(int stream, const char (&kind)[3]) {
  return static_cast<uint32_t>('0') | static_cast<uint32_t>('0' + stream) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(kind[0])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(kind[1])) << 24;
}

void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

AviWriterSettings avi_writer_settings_from_profile(int32_t width, int32_t height, int32_t bits,
                                                   uint32_t rate_numerator, uint32_t rate_denominator) {
  AviWriterSettings settings;
  settings.width = width;
  settings.height = height;
  settings.rate_numerator = rate_numerator;
  settings.rate_denominator = rate_denominator;
  char codec[16];
  platform::profile_get_string("Tov Video Tools", "AVICodec", "", codec, sizeof codec);
  const bool mjpeg = strcasecmp(codec, "MJPG") == 0;
  // Motion-JPEG wins over the depth; the 8-bit palette kind is chosen only when the codec is not
  // MJPG.
  settings.kind = mjpeg ? AviVideoKind::kMjpeg : bits == 8 ? AviVideoKind::kPalette8 : AviVideoKind::kUncompressed24;
  settings.jpeg_quality = std::clamp(platform::profile_get_int("Tov Video Tools", "JPEGLevel", 100), 1, 100);
  return settings;
}

std::unique_ptr<AviWriter> AviWriter::create(const char *path, const AviWriterSettings &settings, std::string &error) {
  // At the largest size a 24-bit image takes 3 × 32768 × 32768 = 3221225472 bytes, which still
  // fits the 32-bit image size computed below.
  if (settings.width <= 0 || settings.height <= 0 || settings.width > 32768 || settings.height > 32768 ||
      settings.rate_numerator == 0 || settings.rate_denominator == 0) {
    error = "AVI output size or rate out of range";
    return nullptr;
  }
  std::unique_ptr<AviWriter> writer(new AviWriter());
  writer->settings_ = settings;
  // The lower bound of 24576 leaves the first form space for chunks after its reserved header
  // room.
  writer->settings_.form_limit = std::clamp<uint64_t>(settings.form_limit, kHeaderRoom * 2, kMaxFormLimit);
  writer->settings_.jpeg_quality = std::clamp(settings.jpeg_quality, 1, 100);
  if (!writer->output_.create(path)) {
    error = "cannot write " + std::string(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  // The bitmap header every video frame shares (the palette follows for 8 bits).
  const bool eight = settings.kind == AviVideoKind::kPalette8;
  const uint32_t bits = eight ? 8 : 24;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 = 4 words, so 16 bytes
  // for 15 bytes of pixels.
  const uint32_t row_bytes = ((bits * static_cast<uint32_t>(settings.width) + 31) / 32) * 4;
  Bytes header;
  header.u32(40).u32(static_cast<uint32_t>(settings.width)).u32(static_cast<uint32_t>(settings.height)).u16(1).u16(bits);
  header.u32(settings.kind == AviVideoKind::kMjpeg ? fourcc_le("MJPG") : 0);
  header.u32(row_bytes * static_cast<uint32_t>(settings.height)).u32(0).u32(0).u32(eight ? 256 : 0).u32(0);
  // Holds the place of 256 palette entries, which put_frame fills from the first frame.
  if (eight) header.zeros(1024);
  writer->bitmap_format_ = std::move(header.data);
  if (!writer->begin_segment(error)) return nullptr;
  return writer;
}

// Refused calls land here as well as write errors, so a mismatched frame or a repeated add_sound
// also stops later chunks and makes close fail.
bool AviWriter::fail(const std::string &message, std::string &error) {
  failed_ = true;
  error = message;
  return false;
}

bool AviWriter::flush() {
  if (pending_.empty()) return !failed_;
  if (!platform::file_write_all(output_.fd(), pending_.data(), pending_.size())) failed_ = true;
  // Advances even when the write failed, which keeps flushed_ + pending_.size() equal to
  // position_, as patch relies on.
  flushed_ += pending_.size();
  pending_.clear();
  return !failed_;
}

// True may only mean that the bytes are buffered; a disk error shows up at a later flush, at the
// latest the one in close.
bool AviWriter::emit(std::span<const uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  position_ += bytes.size();
  return pending_.size() < kFlushBytes || flush();
}

// Overwrites bytes emitted earlier without moving position_. The range must lie wholly below
// position_.
bool AviWriter::patch(uint64_t offset, std::span<const uint8_t> bytes) {
  if (offset >= flushed_) {
    std::memcpy(pending_.data() + (offset - flushed_), bytes.data(), bytes.size());
    return true;
  }
  // The range starts in the file but may run on into the buffer, so the buffer goes out first.
  // Afterwards the file offset returns to the end, because flush appends wherever the descriptor
  // stands.
  if (!flush()) return false;
  const int fd = output_.fd();
  if (platform::file_seek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ||
      !platform::file_write_all(fd, bytes.data(), bytes.size()) ||
      platform::file_seek(fd, static_cast<off_t>(flushed_), SEEK_SET) < 0)
    failed_ = true;
  return !failed_;
}

bool AviWriter::begin_segment(std::string &error) {
  if (segments_.size() >= kMaxSegments) return fail("the AVI file would be too large", error);
  Segment segment;
  segment.riff_offset = position_;
  Bytes head;
  if (segments_.empty()) {
    head.zeros(kHeaderRoom);  // the RIFF header and 'hdrl' list are written at close
  } else {
    head.u32(fourcc_le("RIFF")).u32(0).u32(fourcc_le("AVIX"));
  }
  // Nothing of head has been emitted yet, so position_ is still the start of the form. The list
  // lies at 12288 in the first form and 12 bytes after the start in later ones.
  segment.movi_offset = position_ + head.data.size();
  head.u32(fourcc_le("LIST")).u32(0).u32(fourcc_le("movi"));
  segments_.push_back(std::move(segment));
  if (!emit(head.data)) return fail("error writing the AVI file", error);
  return true;
}

// The order matters: index chunks belong inside the 'movi' list, so its size is patched after
// them, and 'idx1' follows the finished list. The first form's RIFF size is left to write_headers.
bool AviWriter::end_segment(std::string &error) {
  Segment &segment = segments_.back();
  // OpenDML standard index of each stream's chunks in this form, inside its 'movi' list.
  for (int stream = 0; stream < (has_sound_ ? 2 : 1); ++stream) {
    const uint32_t data_id = stream == 0 ? stream_chunk_id(0, settings_.kind == AviVideoKind::kMjpeg ? "dc" : "db")
                                         : stream_chunk_id(1, "wb");
    Bytes index;
    uint32_t count = 0;
    for (const Entry &e : segment.entries)
      if ((e.id & 0xFFFF) == (data_id & 0xFFFF) && e.flags != kNoTime) ++count;
    if (count == 0) continue;
    // Swapping the halves turns "00ix" into "ix00", the form these index chunks use.
    index.chunk(stream_chunk_id(stream, "ix") >> 16 | stream_chunk_id(stream, "ix") << 16, [&](Bytes &b) {
      b.u16(2).u8(0).u8(1).u32(count).u32(data_id).u64(segment.riff_offset).u32(0);
      for (const Entry &e : segment.entries) {
        if ((e.id & 0xFFFF) != (data_id & 0xFFFF) || e.flags == kNoTime) continue;
        // Points at the data, past the 8-byte chunk header, counted from the form's start. The
        // file's first chunk lies at 12288 + 12 = 12300, so its entry is 12308.
        b.u32(static_cast<uint32_t>(e.header_offset + 8 - segment.riff_offset));
        // A set bit 31 means the chunk is not a key frame.
        b.u32(e.size | ((e.flags & kKeyFrame) ? 0 : 0x80000000u));
      }
    });
    segment.index_chunks[stream].emplace_back(position_, static_cast<uint32_t>(index.data.size()));
    if (!emit(index.data)) return fail("error writing the AVI file", error);
  }
  uint8_t size[4];
  put_le32(size, static_cast<uint32_t>(position_ - segment.movi_offset - 8));
  patch(segment.movi_offset + 4, size);
  if (segments_.size() == 1) {
    Bytes idx1;
    idx1.chunk(fourcc_le("idx1"), [&](Bytes &b) {
      for (const Entry &e : segment.entries)
        b.u32(e.id).u32(e.flags).u32(static_cast<uint32_t>(e.header_offset - (segment.movi_offset + 8))).u32(e.size);
    });
    if (!emit(idx1.data)) return fail("error writing the AVI file", error);
  } else {
    put_le32(size, static_cast<uint32_t>(position_ - segment.riff_offset - 8));
    patch(segment.riff_offset + 4, size);
  }
  // The results of the patch calls above are not tested one by one; their errors are picked up
  // here.
  if (failed_) return fail("error writing the AVI file", error);
  return true;
}

// A negative stream marks a chunk without playing time. The duration counts the stream's own
// units, frames or sound blocks, and ends up in the super index.
bool AviWriter::write_chunk(uint32_t id, std::span<const uint8_t> data, bool key, int stream, uint32_t duration,
                            std::string &error) {
  if (failed_) return fail("error writing the AVI file", error);
  if (closed_) return fail("the AVI file is closed", error);
  const uint64_t chunk_bytes = 8 + data.size() + (data.size() & 1);
  // Size of the form if it were closed right after this chunk: two index headers of 32 bytes, 8
  // bytes per entry, and in the first form 'idx1' with 8 + 16 per entry. A first chunk of 1000
  // bytes gives 12300 + 1008 + 64 + 8 + 24 = 13404.
  const auto projected = [&]() {
    const Segment &s = segments_.back();
    const uint64_t entries = s.entries.size() + 1;
    return position_ - s.riff_offset + chunk_bytes + 2 * 32 + entries * 8 + (segments_.size() == 1 ? 8 + entries * 16 : 0);
  };
  // An empty form is never closed, so a chunk larger than the limit gets a form to itself and has
  // to pass only the hard limit below.
  if (projected() > settings_.form_limit && !segments_.back().entries.empty()) {
    if (!end_segment(error) || !begin_segment(error)) return false;
  }
  if (projected() > kMaxFormLimit) return fail("an AVI chunk is too large", error);
  // Taken only now, because begin_segment may have reallocated segments_.
  Segment &segment = segments_.back();
  segment.entries.push_back({id, key ? kKeyFrame : (stream < 0 ? kNoTime : 0), position_, static_cast<uint32_t>(data.size())});
  if (stream >= 0) segment.durations[stream] += duration;
  Bytes head;
  head.u32(id).u32(static_cast<uint32_t>(data.size()));
  const uint8_t pad = 0;
  if (!emit(head.data) || !emit(data) || ((data.size() & 1) && !emit({&pad, 1})))
    return fail("error writing the AVI file", error);
  largest_chunk_ = std::max(largest_chunk_, static_cast<uint32_t>(data.size()));
  return true;
}

// The returned count is the growth of the file, so it includes a palette change and any index and
// form headers written on the way.
uint32_t AviWriter::put_frame(const FrameView &frame, std::string &error) {
  const AviWriterSettings &s = settings_;
  const bool eight = s.kind == AviVideoKind::kPalette8;
  if (frame.width != s.width || frame.height != s.height || frame.bits != (eight ? 8 : 32) || frame.top_row == nullptr ||
      (eight && frame.palette == nullptr)) {
    fail("frame does not match the AVI output", error);
    return 0;
  }
  const size_t width = static_cast<size_t>(s.width);
  const auto source_row = [&](int32_t y) { return frame.top_row + static_cast<ptrdiff_t>(y) * frame.pitch; };
  const uint64_t before = position_;
  if (eight) {
    const std::vector<uint32_t> palette(frame.palette, frame.palette + 256);
    if (last_palette_.empty()) {
      // Stored as blue, green, red, 0: the entry 0x112233 becomes 33 22 11 00. A palette change
      // stores the same entry as 11 22 33 00.
      for (size_t i = 0; i < 256; ++i) put_le32(bitmap_format_.data() + 40 + 4 * i, palette[i] & 0xFFFFFF);
    } else if (palette != last_palette_) {
      // The palettes differ somewhere, so both scans stop inside the table. Unchanged entries
      // between the two ends are stored too.
      size_t first = 0, last = 255;
      while (palette[first] == last_palette_[first]) ++first;
      while (palette[last] == last_palette_[last]) --last;
      Bytes change;
      // The count has one byte, so 256 entries are written as 0. If entries 10 to 12 changed, the
      // bytes are 10 and 3.
      change.u8(static_cast<uint32_t>(first)).u8(static_cast<uint32_t>((last - first + 1) & 0xFF)).u16(0);
      for (size_t i = first; i <= last; ++i) change.u8(palette[i] >> 16).u8(palette[i] >> 8).u8(palette[i]).u8(0);
      if (!write_chunk(stream_chunk_id(0, "pc"), change.data, false, -1, 0, error)) return 0;
    }
    last_palette_ = palette;
  }
  const uint32_t bits = eight ? 8 : 24;
  const size_t row_bytes = ((bits * width + 31) / 32) * 4;
  if (s.kind == AviVideoKind::kMjpeg) {
    // The compressor gets tight rows, top row first; the fourth byte of each source pixel is
    // dropped.
    work_.assign(width * 3 * static_cast<size_t>(s.height), 0);
    for (int32_t y = 0; y < s.height; ++y) {
      const uint8_t *src = source_row(y);
      uint8_t *dst = work_.data() + static_cast<size_t>(y) * width * 3;
      for (size_t x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    if (!compress_jpeg_frame(work_.data(), width * 3, s.width, s.height, s.jpeg_quality, jpeg_)) {
      fail("error compressing a Motion-JPEG frame", error);
      return 0;
    }
    if (!write_chunk(stream_chunk_id(0, "dc"), jpeg_, true, 0, 1, error)) return 0;
  } else {
    // Zero filling also sets the padding at the end of each row.
    work_.assign(row_bytes * static_cast<size_t>(s.height), 0);
    for (int32_t y = 0; y < s.height; ++y) {  // stored bottom row first
      const uint8_t *src = source_row(s.height - 1 - y);
      uint8_t *dst = work_.data() + static_cast<size_t>(y) * row_bytes;
      if (eight) std::memcpy(dst, src, width);
      else
        for (size_t x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    if (!write_chunk(stream_chunk_id(0, "db"), work_, true, 0, 1, error)) return 0;
  }
  ++frames_;
  // Tested after the chunk is written, so a frame that opened the second form is not counted in
  // the first.
  if (segments_.size() == 1) first_form_frames_ = frames_;
  return static_cast<uint32_t>(position_ - before);
}

bool AviWriter::add_sound(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t initial_frames, std::string &error) {
  // With at most 16 bytes per block, the rate bound keeps the byte rate at 768000 × 16 = 12288000
  // or less, well within 32 bits.
  if (has_sound_ || frames_ > 0 || rate == 0 || rate > 768000 || (bits != 8 && bits != 16) || channels == 0 ||
      channels > 8)
    return fail("cannot add this sound stream to the AVI output", error);
  has_sound_ = true;
  sound_rate_ = rate;
  sound_bits_ = bits;
  sound_channels_ = channels;
  sound_initial_ = initial_frames;
  return true;
}

bool AviWriter::put_sound(std::span<const uint8_t> pcm, std::string &error) {
  if (!has_sound_) return fail("the AVI output has no sound stream", error);
  const uint32_t align = static_cast<uint32_t>(sound_bits_ / 8) * sound_channels_;
  // With 16-bit stereo a block is 4 bytes, so 10 bytes store 8; the remainder is not kept for the
  // next call.
  const size_t whole = pcm.size() - pcm.size() % align;
  if (whole == 0) return true;
  const auto blocks = static_cast<uint32_t>(whole / align);
  if (!write_chunk(stream_chunk_id(1, "wb"), pcm.first(whole), true, 1, blocks, error)) return false;
  sound_blocks_ += blocks;
  return true;
}

// Needs the last segment ended, since the super indexes list the index chunks recorded there.
bool AviWriter::write_headers(std::string &error) {
  const AviWriterSettings &s = settings_;
  const int streams = has_sound_ ? 2 : 1;
  const uint32_t align = static_cast<uint32_t>(sound_bits_ / 8) * sound_channels_;
  // 15 frames per second give 1000000 / 15 = 66666 microseconds; very slow rates are capped.
  const uint32_t micro = static_cast<uint32_t>(std::min<uint64_t>(
      1000000ull * s.rate_denominator / s.rate_numerator, UINT32_MAX));
  const auto super_index = [&](Bytes &b, int stream, uint32_t data_id) {
    b.chunk(fourcc_le("indx"), [&](Bytes &x) {
      size_t used = 0;
      for (const Segment &seg : segments_) used += seg.index_chunks[stream].size();
      x.u16(4).u8(0).u8(0).u32(static_cast<uint32_t>(used)).u32(data_id).zeros(12);
      for (const Segment &seg : segments_)
        for (const auto &[offset, size] : seg.index_chunks[stream]) x.u64(offset).u32(size).u32(seg.durations[stream]);
      // Unused entries are zeroed, so the chunk has the same size however many forms there are.
      x.zeros((kMaxSegments - used) * 16);
    });
  };
  Bytes h;
  h.u32(fourcc_le("RIFF")).u32(0).u32(fourcc_le("AVI "));
  h.list(fourcc_le("hdrl"), [&](Bytes &b) {
    b.chunk(fourcc_le("avih"), [&](Bytes &x) {
      x.u32(micro).u32(0).u32(0).u32(0x10).u32(first_form_frames_).u32(0).u32(static_cast<uint32_t>(streams));
      x.u32(largest_chunk_).u32(static_cast<uint32_t>(s.width)).u32(static_cast<uint32_t>(s.height)).zeros(16);
    });
    b.list(fourcc_le("strl"), [&](Bytes &l) {
      l.chunk(fourcc_le("strh"), [&](Bytes &x) {
        x.u32(fourcc_le("vids")).u32(s.kind == AviVideoKind::kMjpeg ? fourcc_le("MJPG") : fourcc_le("DIB "));
        // The units per second are the second number divided by the first, hence the denominator
        // goes first.
        x.u32(0).u32(0).u32(0).u32(s.rate_denominator).u32(s.rate_numerator).u32(0).u32(frames_);
        x.u32(largest_chunk_).u32(0xFFFFFFFFu).u32(0);
        x.u16(0).u16(0).u16(static_cast<uint32_t>(s.width)).u16(static_cast<uint32_t>(s.height));
      });
      l.chunk(fourcc_le("strf"), [&](Bytes &x) { x.append(bitmap_format_); });
      super_index(l, 0, stream_chunk_id(0, s.kind == AviVideoKind::kMjpeg ? "dc" : "db"));
    });
    if (has_sound_) {
      b.list(fourcc_le("strl"), [&](Bytes &l) {
        l.chunk(fourcc_le("strh"), [&](Bytes &x) {
          // At 44100 Hz in 16-bit stereo the pair is 4 and 176400, which gives 44100 blocks per
          // second, so the length below is in blocks.
          x.u32(fourcc_le("auds")).u32(0).u32(0).u32(0).u32(sound_initial_).u32(align).u32(sound_rate_ * align);
          x.u32(0).u32(static_cast<uint32_t>(std::min<uint64_t>(sound_blocks_, UINT32_MAX)));
          x.u32(largest_chunk_).u32(0xFFFFFFFFu).u32(align).zeros(8);
        });
        // The 18-byte PCM format record: the PCM fields, then an extra size of 0.
        l.chunk(fourcc_le("strf"), [&](Bytes &x) {
          x.u16(1).u16(sound_channels_).u32(sound_rate_).u32(sound_rate_ * align).u16(align).u16(sound_bits_).u16(0);
        });
        super_index(l, 1, stream_chunk_id(1, "wb"));
      });
    }
    // Counts the frames of all forms, while 'avih' above holds only those of the first.
    b.list(fourcc_le("odml"), [&](Bytes &l) { l.chunk(fourcc_le("dmlh"), [&](Bytes &x) { x.u32(frames_).zeros(244); }); });
  });
  if (h.data.size() + 8 > kHeaderRoom) return fail("AVI headers are too large", error);
  // Fills the room exactly, so the next byte is the first 'movi' list. 8-bit video with sound
  // takes 9862 bytes of headers, leaving 12288 - 9862 - 8 = 2418.
  const size_t junk = kHeaderRoom - h.data.size() - 8;
  h.u32(fourcc_le("JUNK")).u32(static_cast<uint32_t>(junk)).zeros(junk);
  // The first form ends where the second begins, or at the end of the file when there is only one.
  const uint64_t first_end = segments_.size() > 1 ? segments_[1].riff_offset : position_;
  put_le32(h.data.data() + 4, static_cast<uint32_t>(first_end - 8));
  if (!patch(0, h.data)) return fail("error writing the AVI file", error);
  return true;
}

bool AviWriter::close(std::string &error) {
  if (closed_) return fail("the AVI file is closed", error);
  // Set before any work, so a close that fails cannot be tried again.
  closed_ = true;
  if (failed_) return fail("error writing the AVI file", error);
  if (!end_segment(error) || !write_headers(error)) return false;
  if (!flush()) return fail("error writing the AVI file", error);
  if (!output_.commit()) return fail("cannot put the AVI file in place: " + std::string(std::strerror(errno)), error);
  return true;
}

}  // namespace tov::media
