// AVI reading: RIFF walk, stream headers, the three kinds of index, frame decoding with
// palette changes and delta codecs, and PCM reads.
#include "media/avi/avi_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "media/movie/byte_cursor.h"
#include "media/movie/decimal.h"

namespace tov::media {

namespace {

// Opening a file turns its RIFF structure into one flat chunk list per stream, and every later
// read works from those lists. AviParse first walks the forms to collect stream headers, 'movi'
// ranges and index positions; only then are the indexes read, because they refer to streams by
// number and to offsets anywhere in the file. AviReader::parse then picks the video and sound
// streams and builds the codec. Frame reads go through one shared picture buffer, whose decoded
// frame and palette position are remembered so that playing forward costs one decode per frame.
// Sound reads treat a stream's chunks as one continuous run of bytes.
constexpr size_t kMaxStreams = 100;
// The same limit also caps a single stream's format record.
constexpr uint32_t kHeaderListMax = 1u << 20;  // header lists are small; a larger one is a lie
constexpr uint32_t kIndexFlagList = 0x01;
constexpr uint32_t kIndexFlagKey = 0x10;
// OpenDML entries keep this flag in the top bit of the size, so it must be masked off before the
// size is used.
constexpr uint32_t kOdmlNotKey = 0x80000000u;

struct ChunkHeader {
  uint32_t id = 0;
  uint32_t size = 0;
  uint64_t data = 0;  // offset of the data
  uint64_t next = 0;  // offset of the chunk after it (padded to 16 bits)
};

// Reads the chunk header at pos inside [pos, end); false when it does not fit.
bool read_chunk(MovieSource &source, uint64_t pos, uint64_t end, ChunkHeader &chunk) {
  uint8_t raw[8];
  // Callers see id 0 when the header itself could not be read, and the real id when only the data
  // runs past end. parse_form relies on that difference.
  chunk = ChunkHeader{};
  if (pos + 8 > end || !source.read_at(pos, raw)) return false;
  ByteCursor in(raw);
  chunk.id = in.le32();
  chunk.size = in.le32();
  chunk.data = pos + 8;
  // Data at 20 with size 5 ends at 25, and the next chunk starts at 26. The check below leaves the
  // pad byte out, so an odd-sized last chunk without padding is accepted.
  chunk.next = chunk.data + chunk.size + (chunk.size & 1);
  return chunk.data + chunk.size <= end;
}

// Stream number of a chunk id such as '01wb', or -1.
int stream_number(uint32_t id) {
  // Ids are read little-endian, so the first character is the low byte: '01wb' gives 0 and 1,
  // stream 1. Two digits reach 99, which matches kMaxStreams.
  const int a = static_cast<int>(id & 0xFF) - '0';
  const int b = static_cast<int>((id >> 8) & 0xFF) - '0';
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
  return a * 10 + b;
}

// Compares only the last two characters, which sit in the upper half of the id; the stream digits
// are ignored.
bool is_palette_change(uint32_t id) { return (id >> 16) == ('p' | 'c' << 8); }

// Frames that follow an empty first frame have nothing to build on: the file is damaged.
bool no_picture(std::string &error) {
  error = "the first video frame holds no picture";
  return false;
}

}  // namespace

// Working state of a single AviReader::parse call, writing straight into the reader's streams and
// the caller's error text. That call fills the members by position, so their order must match its
// initializer.
struct AviParse {
  MovieSource &source;
  std::vector<AviReader::Stream> &streams;
  std::vector<std::pair<uint64_t, uint64_t>> movi;  // data ranges of the 'movi' lists
  // Stands four bytes before the start of the first range in movi; idx1 offsets are usually
  // relative to it.
  uint64_t movi_base = 0;                           // offset of the first list's 'movi' code
  uint64_t idx1_offset = 0;
  uint32_t idx1_size = 0;
  bool have_idx1 = false;
  std::string &error;
  // Keyed by first byte, with the end as value. Shared by all streams, so two streams cannot name
  // the same index either.
  std::map<uint64_t, uint64_t> chunk_indexes = {};  // byte ranges of the chunk indexes read

  bool fail(const std::string &message) {
    error = message;
    return false;
  }

  // Collects one stream locally and appends it only once its list has been read in full. Its place
  // in streams is the number that chunk ids use, so streams of unknown type are kept too.
  bool parse_stream_list(uint64_t pos, uint64_t end) {
    if (streams.size() >= kMaxStreams) return fail("too many streams");
    AviReader::Stream stream;
    bool have_header = false;
    ChunkHeader chunk;
    for (; pos < end; pos = chunk.next) {
      if (!read_chunk(source, pos, end, chunk)) return fail("damaged stream header list");
      if (chunk.id == fourcc_le("strh")) {
        std::vector<uint8_t> raw;
        // 48 bytes reach exactly through sample_size. The frame rectangle behind it is optional
        // and reads as zeros when absent.
        if (chunk.size < 48 || !source.read_vector(chunk.data, std::min<uint32_t>(chunk.size, 64), raw))
          return fail("damaged stream header");
        ByteCursor in(raw);
        AviStreamHeader &h = stream.header;
        h.type = in.le32();
        h.handler = in.le32();
        in.skip(12);  // flags, priority, language, initial frames
        h.scale = in.le32();
        h.rate = in.le32();
        h.start = in.le32();
        h.length = in.le32();
        h.suggested_buffer = in.le32();
        in.skip(4);
        h.sample_size = in.le32();
        for (int16_t &v : h.frame_rect) v = static_cast<int16_t>(in.remaining() >= 2 ? in.le16() : 0);
        have_header = true;
      } else if (chunk.id == fourcc_le("strf")) {
        if (chunk.size > kHeaderListMax || !source.read_vector(chunk.data, chunk.size, stream.format))
          return fail("damaged stream format");
      } else if (chunk.id == fourcc_le("indx")) {
        // Only noted here; the index is read after all forms have been walked. Chunk data cannot
        // start at offset 0, which leaves 0 free to mean no index.
        stream.super_index_offset = chunk.data;
        stream.super_index_size = chunk.size;
      }
    }
    if (!have_header) return fail("stream without a header");
    streams.push_back(std::move(stream));
    return true;
  }

  // Picks out the 'strl' lists and steps over everything else in the header list.
  bool parse_header_list(uint64_t pos, uint64_t end) {
    ChunkHeader chunk;
    for (; pos < end; pos = chunk.next) {
      if (!read_chunk(source, pos, end, chunk)) return fail("damaged header list");
      uint8_t form[4];
      if (chunk.id == fourcc_le("LIST") && chunk.size >= 4 && source.read_at(chunk.data, form) &&
          ByteCursor(form).le32() == fourcc_le("strl")) {
        if (!parse_stream_list(chunk.data + 4, chunk.data + chunk.size)) return false;
      }
    }
    return true;
  }

  // Walks one RIFF form's chunks; the first form ('AVI ') holds the headers and 'idx1'.
  bool parse_form(uint64_t pos, uint64_t end, bool first) {
    ChunkHeader chunk;
    // Fewer than eight bytes left at the end cannot hold a chunk header and are ignored.
    for (; pos + 8 <= end; pos = chunk.next) {
      if (!read_chunk(source, pos, end, chunk)) {
        // A recording cut short: keep the frames before the cut when the cut falls in
        // or after the 'movi' list; anything else is a lie about a size.
        uint8_t form[4];
        if (chunk.id == fourcc_le("LIST") && chunk.data + 4 <= end && source.read_at(chunk.data, form) &&
            ByteCursor(form).le32() == fourcc_le("movi")) {
          if (movi.empty()) movi_base = chunk.data;
          movi.emplace_back(chunk.data + 4, end);
          return true;
        }
        // An idx1 that is itself cut off ends up here too: it is not recorded, so streams without
        // an OpenDML index are filled by scan_movi instead.
        if (movi.empty() || chunk.id == 0) return fail("chunk runs past the end of the file");
        return true;
      }
      if (chunk.id == fourcc_le("LIST") && chunk.size >= 4) {
        uint8_t form[4];
        if (!source.read_at(chunk.data, form)) return fail("damaged list");
        const uint32_t type = ByteCursor(form).le32();
        if (type == fourcc_le("hdrl") && first) {
          if (chunk.size > kHeaderListMax) return fail("header list is too large");
          if (!parse_header_list(chunk.data + 4, chunk.data + chunk.size)) return false;
        } else if (type == fourcc_le("movi")) {
          // Later 'movi' lists add ranges but must not move the base, since idx1 belongs to the
          // first form.
          if (movi.empty()) movi_base = chunk.data;
          movi.emplace_back(chunk.data + 4, chunk.data + chunk.size);
        }
      } else if (chunk.id == fourcc_le("idx1") && first) {
        idx1_offset = chunk.data;
        idx1_size = chunk.size;
        have_idx1 = true;
      }
    }
    return true;
  }

  // Used for entries that come from an index, whose offsets are unchecked until here. scan_movi
  // needs no such test because read_chunk has already bounded its chunks.
  bool add_chunk(AviReader::Stream &stream, uint64_t data, uint32_t size, bool key) {
    if (!source.contains(data, size)) return fail("index entry points past the end of the file");
    stream.chunks.push_back({data, size, key});
    return true;
  }

  // An OpenDML standard index ('ix##' data or an 'indx' that indexes chunks directly).
  bool parse_standard_index(std::span<const uint8_t> raw, AviReader::Stream &stream) {
    ByteCursor in(raw);
    const uint16_t longs_per_entry = in.le16();
    in.skip(1);
    const uint8_t type = in.u8();
    const uint32_t count = in.le32();
    in.skip(4);
    const uint64_t base = in.le32() | static_cast<uint64_t>(in.le32()) << 32;
    in.skip(4);
    // Holding count against the bytes left keeps the loop inside the index, so a huge count fails
    // before any entry is added.
    if (!in.ok() || type != 1 || longs_per_entry != 2 || count > in.remaining() / 8)
      return fail("damaged OpenDML chunk index");
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t offset = in.le32();
      const uint32_t size = in.le32();
      // Offsets here point at the data itself, unlike idx1, where the chunk header still has to be
      // skipped. A stored size of 0x80000400 means 0x400 bytes and no key frame.
      if (!add_chunk(stream, base + offset, size & ~kOdmlNotKey, (size & kOdmlNotKey) == 0)) return false;
    }
    return true;
  }

  // Records the byte range of a chunk index the super indexes name; false when it shares
  // bytes with one named before: repeating an index would multiply the frames past
  // anything the file holds.
  bool take_chunk_index(uint64_t begin, uint64_t end) {
    // Stored ranges do not overlap, so checking the two neighbours is enough. With 100 to 200
    // stored, 50 to 120 fails on the next range, 150 to 180 fails on the previous one, and 200 to
    // 260 is accepted.
    const auto next = chunk_indexes.lower_bound(begin);
    if (next != chunk_indexes.end() && next->first < end) return false;
    if (next != chunk_indexes.begin() && std::prev(next)->second > begin) return false;
    chunk_indexes.emplace(begin, end);
    return true;
  }

  // Handles both forms of 'indx': type 1 lists the chunks directly and is parsed again from its
  // first byte, type 0 lists further index chunks that are loaded one by one.
  bool parse_super_index(AviReader::Stream &stream) {
    std::vector<uint8_t> raw;
    if (!source.read_vector(stream.super_index_offset, stream.super_index_size, raw))
      return fail("damaged OpenDML index");
    ByteCursor in(raw);
    const uint16_t longs_per_entry = in.le16();
    in.skip(1);
    const uint8_t type = in.u8();
    const uint32_t count = in.le32();
    in.skip(16);
    if (!in.ok()) return fail("damaged OpenDML index");
    if (type == 1) return parse_standard_index(raw, stream);
    if (type != 0 || longs_per_entry != 4 || count > in.remaining() / 16) return fail("damaged OpenDML index");
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t offset = in.le32() | static_cast<uint64_t>(in.le32()) << 32;
      in.skip(8);
      ChunkHeader chunk;
      std::vector<uint8_t> entries;
      // Bounded by the whole file and not by a form, since the index chunks may lie in any RIFF
      // form.
      if (!read_chunk(source, offset, source.size(), chunk))
        return fail("OpenDML index entry points past the end of the file");
      // Done before the entries are loaded, so a repeated index is refused without reading it
      // again. The range includes the chunk header.
      if (!take_chunk_index(offset, chunk.data + chunk.size)) return fail("OpenDML index names a chunk index twice");
      if (!source.read_vector(chunk.data, chunk.size, entries)) return fail("damaged OpenDML index");
      if (!parse_standard_index(entries, stream)) return false;
    }
    return true;
  }

  bool parse_idx1(uint32_t video_number) {
    std::vector<uint8_t> raw;
    if (!source.read_vector(idx1_offset, idx1_size, raw)) return fail("damaged index");
    // An incomplete entry at the end is dropped.
    const size_t count = raw.size() / 16;
    // Offsets count from the 'movi' code in most files and from the file start in some:
    // the first entry tells, by whether its chunk id stands where it points.
    uint64_t base = movi_base;
    if (count > 0) {
      ByteCursor first(raw);
      const uint32_t id = first.le32();
      first.skip(4);
      const uint32_t offset = first.le32();
      uint8_t found[4];
      // With 'movi' at 2048 and the first chunk header at 2052, the entry holds either 4 or 2052.
      // Only in the second case is the id found at that file offset, and the base becomes 0.
      if (source.read_at(offset, found) && ByteCursor(found).le32() == id) base = 0;
    }
    std::vector<uint32_t> video_frames(streams.size(), 0);
    ByteCursor in(raw);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t id = in.le32();
      const uint32_t flags = in.le32();
      const uint32_t offset = in.le32();
      const uint32_t size = in.le32();
      const int number = stream_number(id);
      if ((flags & kIndexFlagList) || number < 0 || static_cast<size_t>(number) >= streams.size()) continue;
      AviReader::Stream &stream = streams[number];
      // This stream's chunks already came from its OpenDML index; adding these entries would list
      // its frames twice.
      if (stream.super_index_offset != 0) continue;
      // Entries point at the chunk header, so eight bytes lead to the data.
      const uint64_t data = base + offset + 8;
      if (is_palette_change(id)) {
        if (!source.contains(data, size)) return fail("index entry points past the end of the file");
        // The number of frames listed so far is the frame the change precedes: after three frames
        // it is tagged 3 and takes effect from frame 3 on.
        if (static_cast<uint32_t>(number) == video_number)
          stream.palette_changes.push_back({static_cast<uint32_t>(stream.chunks.size()), {data, size, true}});
        continue;
      }
      if (!add_chunk(stream, data, size, (flags & kIndexFlagKey) != 0)) return false;
    }
    return true;
  }

  // Without an index: every data chunk of every 'movi' list in file order. With
  // palette_only, only the video stream's palette changes are taken (OpenDML indexes do
  // not list them), placed by the video chunks counted on the way.
  bool scan_movi(uint32_t video_number, bool palette_only = false) {
    uint32_t video_chunks = 0;
    for (const auto &[start, end] : movi) {
      ChunkHeader chunk;
      for (uint64_t pos = start; pos + 8 <= end;) {
        if (!read_chunk(source, pos, end, chunk)) break;  // cut short: keep what came before
        if (chunk.id == fourcc_le("LIST")) {
          pos = chunk.data + 4;  // 'rec ' groups: their chunks follow inline
          continue;
        }
        const int number = stream_number(chunk.id);
        if (palette_only) {
          // An id without a stream number gives -1, which turns into UINT32_MAX. It cannot match
          // here, because this mode is only asked for when a video stream exists.
          if (static_cast<uint32_t>(number) == video_number) {
            if (is_palette_change(chunk.id)) streams[number].palette_changes.push_back({video_chunks, {chunk.data, chunk.size, true}});
            else ++video_chunks;
          }
        } else if (number >= 0 && static_cast<size_t>(number) < streams.size() && streams[number].super_index_offset == 0) {
          AviReader::Stream &stream = streams[number];
          if (is_palette_change(chunk.id)) {
            if (static_cast<uint32_t>(number) == video_number)
              stream.palette_changes.push_back({static_cast<uint32_t>(stream.chunks.size()), {chunk.data, chunk.size, true}});
          } else {
            // A scan finds no key flags, so only the first chunk counts as a key frame. Delta
            // codecs then start from there whenever they cannot continue from the current picture.
            stream.chunks.push_back({chunk.data, chunk.size, stream.chunks.empty()});
          }
        }
        pos = chunk.next;
      }
    }
    return true;
  }
};

std::unique_ptr<AviReader> AviReader::open_file(const char *path, std::string &error, Use use) {
  std::unique_ptr<MovieSource> source = open_file_source(path, error);
  return source ? open(std::move(source), error, use) : nullptr;
}

std::unique_ptr<AviReader> AviReader::open(std::unique_ptr<MovieSource> source, std::string &error, Use use) {
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<AviReader> reader(new AviReader(std::move(source)));
  if (!reader->parse(error, use)) return nullptr;
  return reader;
}

bool AviReader::parse(std::string &error, Use use) {
  AviParse parse{*source_, streams_, {}, 0, 0, 0, false, error};
  uint64_t pos = 0;
  // Each pass handles one RIFF form. Only the first must be valid; after it, anything that is not
  // an 'AVIX' form ends the walk without an error.
  for (bool first = true;; first = false) {
    uint8_t raw[12];
    if (pos + 12 > source_->size() || !source_->read_at(pos, raw)) {
      if (first) return parse.fail("not an AVI file");
      break;
    }
    ByteCursor in(raw);
    const uint32_t id = in.le32();
    const uint32_t size = in.le32();
    const uint32_t form = in.le32();
    if (id != fourcc_le("RIFF") || form != (first ? fourcc_le("AVI ") : fourcc_le("AVIX")) || size < 4) {
      if (first) return parse.fail("not an AVI file");
      break;
    }
    // A recording cut short declares more than the file holds, so the walk is limited to what is
    // there. The step to the next form uses the declared size, which then lands past the end and
    // stops the loop.
    const uint64_t end = std::min<uint64_t>(pos + 8 + size, source_->size());
    if (!parse.parse_form(pos + 12, end, first)) return false;
    pos = pos + 8 + size + (size & 1);
  }
  if (streams_.empty()) return parse.fail("AVI file without streams");

  uint32_t video_number = UINT32_MAX;
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].header.type == fourcc_le("vids") && video_number == UINT32_MAX) video_number = static_cast<uint32_t>(i);
    if (streams_[i].super_index_offset != 0 && !parse.parse_super_index(streams_[i])) return false;
  }
  const bool all_odml = std::all_of(streams_.begin(), streams_.end(), [](const Stream &s) { return s.super_index_offset != 0; });
  // Files may mix both kinds: streams with an OpenDML index keep it, and idx1 or the scan fills
  // only the others.
  if (!all_odml && !(parse.have_idx1 ? parse.parse_idx1(video_number) : parse.scan_movi(video_number))) return false;
  // Bytes 14 and 15 of the bitmap header are its bit depth. Only depths up to 8 have a palette to
  // change, so other files are spared this extra walk.
  if (video_number != UINT32_MAX && streams_[video_number].super_index_offset != 0 &&
      streams_[video_number].format.size() >= 16 && streams_[video_number].format[14] <= 8 &&
      streams_[video_number].format[15] == 0)
    parse.scan_movi(video_number, true);

  // From here on video_ and sounds_ point into streams_, so the vector must not grow or be
  // reordered afterwards.
  for (Stream &stream : streams_) {
    if (stream.header.type == fourcc_le("vids") && video_ == nullptr) {
      video_ = &stream;
    } else if (stream.header.type == fourcc_le("auds")) {
      ByteCursor in(stream.format);
      AviSoundFormat format;
      format.tag = in.le16();
      format.channels = in.le16();
      format.rate = in.le32();
      format.bytes_per_second = in.le32();
      format.block_align = in.le16();
      format.bits = in.le16();
      format.format_bytes = static_cast<uint32_t>(stream.format.size());
      if (!in.ok()) return parse.fail("damaged sound format");
      // Running totals let read_sound find a position by binary search: chunks of 100, 50 and 70
      // bytes start at 0, 100 and 150.
      uint64_t total = 0;
      stream.chunk_starts.reserve(stream.chunks.size());
      for (const Chunk &chunk : stream.chunks) {
        stream.chunk_starts.push_back(total);
        total += chunk.size;
      }
      // The two vectors are parallel: the same index gives a sound stream and its format.
      sounds_.push_back(&stream);
      sound_formats_.push_back(format);
    }
  }
  if (video_ != nullptr && use == Use::kSoundOnly) {
    video_error_ = "the AVI file was opened for its sound only";
  } else if (video_ != nullptr) {
    // A refused codec does not fail the open. It leaves codec_ null and its message in
    // video_error_, which read_frame hands out.
    codec_ = make_avi_video_codec(video_->format, buffer_, video_error_);
    // Kept because palette changes overwrite entries and cannot be undone; going back starts over
    // from this copy.
    initial_palette_ = buffer_.palette();
  }
  return true;
}

const AviStreamHeader &AviReader::video_header() const {
  static const AviStreamHeader kNone;
  return video_ ? video_->header : kNone;
}

bool AviReader::declares_picture() const {
  int32_t width = 0, height = 0;
  return video_ != nullptr && bitmap_picture_size(video_->format, width, height) && (width != 0 || height != 0);
}

uint32_t AviReader::frame_count() const { return video_ ? static_cast<uint32_t>(video_->chunks.size()) : 0; }

// Without video the count is 0, so the comparison also guards the null video_.
uint32_t AviReader::frame_bytes(uint32_t n) const { return n < frame_count() ? video_->chunks[n].size : 0; }

// Brings the palette to its state at the given frame. With changes at 0, 10 and 20, frame 15
// applies the first two; a following call for frame 5 restores the initial palette and applies
// just the first.
void AviReader::sync_palette(uint32_t frame) {
  const auto &changes = video_->palette_changes;
  if (changes.empty()) return;
  if (palette_frame_ > static_cast<int64_t>(frame)) {
    buffer_.palette() = initial_palette_;
    palette_applied_ = 0;
  }
  for (; palette_applied_ < changes.size() && changes[palette_applied_].first <= frame; ++palette_applied_) {
    const Chunk &chunk = changes[palette_applied_].second;
    if (source_->read_vector(chunk.offset, chunk.size, chunk_bytes_))
      apply_palette_change(chunk_bytes_, buffer_.palette());  // a damaged change is left out
  }
  palette_frame_ = frame;
}

// Expects a codec and n below the frame count, both checked by read_frame. On success the buffer
// holds frame n and its palette.
bool AviReader::decode_into_buffer(uint32_t n, std::string &error) {
  const std::vector<Chunk> &chunks = video_->chunks;
  const auto decode_chunk = [&](uint32_t i) {
    const Chunk &chunk = chunks[i];
    if (!source_->read_vector(chunk.offset, chunk.size, chunk_bytes_)) {
      error = "cannot read frame " + decimal(i);
      return false;
    }
    return codec_->decode(chunk_bytes_, buffer_, error);
  };
  const auto clear = [&]() { std::fill(buffer_.pixels().begin(), buffer_.pixels().end(), uint8_t{0}); };
  if (!codec_->delta()) {
    // Every frame stands alone; a zero-size frame repeats the last one that had data.
    int64_t m = n;
    while (m >= 0 && chunks[m].size == 0) --m;
    if (m < 0) return no_picture(error);
    if (m != decoded_) {
      // Cleared before decoding so that a failure partway does not leave a half-drawn picture
      // marked as valid.
      decoded_ = -1;
      if (!decode_chunk(static_cast<uint32_t>(m))) return false;
      decoded_ = m;
    }
    // Uses n and not m: a repeated picture still takes the palette changes that lie between the
    // two frames.
    sync_palette(n);
    return true;
  }
  int64_t key = n;
  while (key > 0 && !(chunks[key].key && chunks[key].size > 0)) --key;
  // The search can stop at frame 0 without finding a key frame, so its size is tested separately.
  if (chunks[key].size == 0) return no_picture(error);
  uint32_t from = static_cast<uint32_t>(key);
  // Continues from the current picture when it lies between the key frame and n. With a key at 10
  // and n at 14, a buffer holding 12 resumes at 13, while one holding 8 is cleared and starts at
  // 10. If n is already there, the loop does not run.
  if (decoded_ >= key && decoded_ <= static_cast<int64_t>(n)) {
    from = static_cast<uint32_t>(decoded_ + 1);
  } else {
    clear();
  }
  decoded_ = -1;
  for (uint32_t i = from; i <= n; ++i) {
    // Palette changes are applied frame by frame, so each chunk is decoded with the palette of its
    // own frame. This must precede decode_chunk, as both load into chunk_bytes_.
    sync_palette(i);
    // An empty chunk means no change, so the previous picture simply stays.
    if (chunks[i].size > 0 && !decode_chunk(i)) return false;
  }
  decoded_ = n;
  return true;
}

bool AviReader::read_frame(uint32_t n, FrameView &view, std::string &error) {
  if (!codec_) {
    error = video_ ? video_error_ : "AVI file without video";
    return false;
  }
  if (n >= frame_count()) {
    error = "frame " + decimal(n) + " is past the last frame";
    return false;
  }
  if (!decode_into_buffer(n, error)) return false;
  buffer_.allocate();  // a codec may leave a frame undrawn
  view = buffer_.view();
  return true;
}

const AviStreamHeader *AviReader::sound_header(size_t n) const { return n < sounds_.size() ? &sounds_[n]->header : nullptr; }

const AviSoundFormat *AviReader::sound_format(size_t n) const { return n < sounds_.size() ? &sound_formats_[n] : nullptr; }

uint64_t AviReader::sound_length(size_t n) const {
  if (n >= sounds_.size() || sound_formats_[n].block_align == 0) return 0;
  const Stream &s = *sounds_[n];
  // The last chunk's start plus its size is the stream's byte count. Starts of 0, 100 and 150 with
  // a last chunk of 70 give 220, or 55 blocks of 4 bytes; a partial block at the end is not
  // counted.
  const uint64_t total = s.chunks.empty() ? 0 : s.chunk_starts.back() + s.chunks.back().size;
  return total / sound_formats_[n].block_align;
}

size_t AviReader::read_sound(size_t n, uint64_t first, uint64_t blocks, uint8_t *out, size_t capacity) {
  if (n >= sounds_.size() || sound_formats_[n].tag != 1 || sound_formats_[n].block_align == 0) return 0;
  const uint64_t align = sound_formats_[n].block_align;
  const uint64_t length = sound_length(n);
  if (first >= length) return 0;
  // The subtraction cannot wrap, since first is below length here. Dividing the capacity by the
  // block size keeps the output to whole blocks.
  blocks = std::min({blocks, length - first, static_cast<uint64_t>(capacity / align)});
  const Stream &s = *sounds_[n];
  uint64_t position = first * align;
  const uint64_t end = position + blocks * align;
  // Finds the last chunk that starts at or before the position: with starts 0, 100 and 150,
  // position 120 gives chunk 1. The first start is 0, so the result cannot fall below zero, and
  // empty chunks sharing a start are passed over.
  size_t i = static_cast<size_t>(std::upper_bound(s.chunk_starts.begin(), s.chunk_starts.end(), position) - s.chunk_starts.begin()) - 1;
  size_t done = 0;
  for (; position < end && i < s.chunks.size(); ++i) {
    // Nonzero only for the first chunk visited; later ones are read from their beginning, so a
    // block may span two chunks.
    const uint64_t inside = position - s.chunk_starts[i];
    const uint64_t take = std::min<uint64_t>(s.chunks[i].size - inside, end - position);
    // Reports only whole blocks after a failed read: 10 bytes done with 4-byte blocks returns 8.
    if (!source_->read_at(s.chunks[i].offset + inside, {out + done, static_cast<size_t>(take)})) return done - done % align;
    done += static_cast<size_t>(take);
    position += take;
  }
  return done;
}

}  // namespace tov::media
