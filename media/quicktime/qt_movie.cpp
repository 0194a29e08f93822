// QuickTime structure parsing: atom walk, 'cmov' inflation, track and sample tables.
#include "media/quicktime/qt_movie.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "media/movie/byte_cursor.h"

namespace tov::media {

namespace {

constexpr uint64_t kMaxHeaderBytes = 64u << 20;  // movie headers larger than this are refused
constexpr size_t kMaxTracks = 64;
constexpr size_t kMaxEdits = 4096;
// The slack and the per-byte factor together bound inflation: a file of 1 MiB may declare a header
// of up to 17 MiB, and from about 3.94 MiB of file the 64 MiB cap is the lower limit.
constexpr uint64_t kInflatedSlack = 1u << 20;
constexpr uint64_t kInflatedPerFileByte = 16;

// Carries the source, needed for its size, and the caller's error string through the nested atom
// walks. A check that fails stores its message through fail, and the false it returns passes up
// through the visit callbacks unchanged, which stops each enclosing walk.
struct Parser {
  MovieSource &source;
  std::string &error;

  bool fail(const std::string &message) {
    error = message;
    return false;
  }

  // Calls visit(type, body) for each atom in bytes; false on a size that leaves them.
  bool atoms(std::span<const uint8_t> bytes, const std::function<bool(uint32_t, std::span<const uint8_t>)> &visit) {
    ByteCursor in(bytes);
    // Up to seven bytes left at the end cannot hold a size and a type, so they are ignored rather
    // than treated as damage.
    while (in.remaining() >= 8) {
      const size_t start = in.position();
      uint64_t size = in.be32();
      const uint32_t type = in.be32();
      // A size of 1 says that a 64-bit size follows the type, which makes the header 16 bytes
      // long; a size of 0 lets the atom run to the end of the bytes.
      if (size == 1) size = in.be64();
      else if (size == 0) size = bytes.size() - start;
      const size_t header = in.position() - start;
      // The size counts its own header, so a smaller one would wrap the subtraction below.
      // Comparing with the bytes left, instead of adding size to start, keeps a huge 64-bit size
      // from wrapping past the check.
      if (!in.ok() || size < header || size > bytes.size() - start) return fail("damaged QuickTime atom");
      const std::span<const uint8_t> body = in.bytes(static_cast<size_t>(size - header));
      if (!visit(type, body)) return false;
    }
    return true;
  }

  // Strips the version byte and the three flag bytes. A body shorter than these four yields an
  // empty span instead of an out-of-range subspan.
  static std::span<const uint8_t> full_atom(std::span<const uint8_t> body, uint8_t &version) {
    version = body.empty() ? 0 : body[0];
    return body.size() >= 4 ? body.subspan(4) : std::span<const uint8_t>{};
  }

  static void read_matrix(ByteCursor &in, std::array<double, 9> &m) {
    for (int i = 0; i < 9; ++i) {
      const auto v = static_cast<int32_t>(in.be32());
      // A stored 0x00010000 reads as 1.0 in the first two columns, and 0x40000000 reads as 1.0 in
      // the third (entries 2, 5 and 8).
      m[i] = (i % 3 == 2) ? v / 1073741824.0 : v / 65536.0;  // the third column is 2.30 fixed point
    }
  }

  // Takes a whole entry, its size field included. The first 16 bytes are common to all kinds; the
  // layout after them depends on the handler, which must therefore be known before the sample
  // table is parsed.
  bool parse_description(std::span<const uint8_t> entry, uint32_t handler, QtSampleDescription &d) {
    ByteCursor in(entry);
    in.skip(4);
    d.format = in.be32();
    in.skip(8);  // reserved, data reference index
    if (!in.ok()) return fail("damaged sample description");
    if (handler == fourcc_be("vide")) {
      d.version = in.be16();
      in.skip(2 + 4 + 4 + 4);
      d.width = in.be16();
      d.height = in.be16();
      in.skip(4 + 4 + 4 + 2 + 32);
      d.depth = in.be16();
      const auto table_id = static_cast<int16_t>(in.be16());
      if (!in.ok()) return fail("damaged video sample description");
      // A table id of 0 means that the colours are stored in the entry itself; with another id the
      // palette stays empty.
      if (table_id == 0 && d.depth <= 8) {
        in.skip(4 + 2);
        // The field holds the last index, not the count: 255 stands for 256 entries, which is why
        // the loop below includes it.
        const uint32_t last = in.be16();
        if (!in.ok() || last > 255) return fail("damaged colour table");
        // Entries the table does not list stay opaque black.
        d.palette.assign(256, 0xFF000000u);
        for (uint32_t i = 0; i <= last; ++i) {
          const uint32_t index = in.be16();
          // Components are stored with 16 bits and the high byte is kept, so 0x8000 becomes 0x80.
          // Declarators are evaluated from left to right, which keeps the reads in stored order.
          const uint32_t r = in.be16() >> 8, g = in.be16() >> 8, b = in.be16() >> 8;
          if (!in.ok()) return fail("damaged colour table");
          // An index above 255 falls on entry 255, so the write stays inside the palette.
          d.palette[std::min(index, 255u)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
      }
    } else if (handler == fourcc_be("soun")) {
      d.version = in.be16();
      in.skip(2 + 4);
      d.channels = in.be16();
      d.sample_size = in.be16();
      in.skip(4);
      // The rate is 16.16 fixed point: 0xAC440000 gives 44100.
      d.sample_rate = in.be32() / 65536.0;
      if (d.version == 1) {
        d.samples_per_packet = in.be32();
        d.bytes_per_packet = in.be32();
        d.bytes_per_frame = in.be32();
        in.skip(4);
      } else if (d.version == 2) {
        in.skip(4);
        // Version 2 stores the rate as a 64-bit float, which replaces the fixed-point one read
        // above. The bits are copied with memcpy because reading them through a cast pointer would
        // break the aliasing rules; 0x40E5888000000000 gives 44100.
        const uint64_t bits = in.be64();
        double rate;
        static_assert(sizeof rate == sizeof bits);
        std::memcpy(&rate, &bits, sizeof rate);
        d.sample_rate = rate;
        // Clamping before the narrowing keeps a count such as 65536 from turning into 0.
        d.channels = static_cast<uint16_t>(std::min<uint32_t>(in.be32(), 0xFFFF));
        in.skip(4);
        d.sample_size = static_cast<uint16_t>(std::min<uint32_t>(in.be32(), 0xFFFF));
        d.lpcm_flags = in.be32();
        d.bytes_per_frame = in.be32();
        d.samples_per_packet = in.be32();
        d.bytes_per_packet = d.bytes_per_frame;
      }
      // The range test is written as a negation so that a NaN from the version 2 float, for which
      // both comparisons are false, is refused too.
      if (!in.ok() || !(d.sample_rate >= 0 && d.sample_rate < 1e7)) return fail("damaged sound sample description");
      // Extension atoms: an 'enda' (possibly inside 'wave') marks little-endian samples.
      const std::span<const uint8_t> rest = entry.subspan(in.position());
      // A plain byte scan finds the tag at any nesting depth. The two bytes after it are the flag:
      // 00 01 sets little_endian, 00 00 clears it, and a later match replaces an earlier one.
      for (size_t i = 0; i + 10 <= rest.size(); ++i)
        if (rest[i] == 'e' && rest[i + 1] == 'n' && rest[i + 2] == 'd' && rest[i + 3] == 'a')
          d.little_endian = (rest[i + 4] | rest[i + 5]) != 0;
    }
    return true;
  }

  // Works in two passes. The walk first collects the child tables, which may come in any order;
  // only then are the samples laid out in chunks and the tables checked against each other and the
  // file. The track's handler must already be set.
  bool parse_sample_table(std::span<const uint8_t> stbl, QtTrack &t) {
    std::vector<uint64_t> chunk_offsets;
    std::vector<std::array<uint32_t, 3>> sample_to_chunk;
    bool have_sizes = false;
    const bool ok = atoms(stbl, [&](uint32_t type, std::span<const uint8_t> body) {
      uint8_t version;
      ByteCursor in(full_atom(body, version));
      // This word is read from each child, whatever its type. In 'stsz' it is the constant size
      // rather than a count, so that branch reads the body again from its start.
      const uint32_t count = in.be32();
      if (!in.ok()) return fail("damaged sample table");
      // Dividing the bytes left avoids the overflow that count * entry_bytes could have: with 24
      // bytes left and 8 per entry, a count of 3 fits and 4 does not. It runs before the loops, so
      // a false count cannot make the vectors grow.
      const auto entries_fit = [&](size_t entry_bytes) { return count <= in.remaining() / entry_bytes; };
      if (type == fourcc_be("stsd")) {
        if (count > 1024) return fail("damaged sample descriptions");
        for (uint32_t i = 0; i < count; ++i) {
          const size_t start = in.position();
          const uint32_t size = in.be32();
          if (!in.ok() || size < 16) return fail("damaged sample description");
          // Going back to the start hands over the entry with its size field, and taking exactly
          // size bytes puts the cursor at the next entry however much of this one is understood.
          in.seek(start);
          const std::span<const uint8_t> entry = in.bytes(size);
          if (!in.ok()) return fail("damaged sample description");
          QtSampleDescription d;
          if (!parse_description(entry, t.handler, d)) return false;
          t.descriptions.push_back(std::move(d));
        }
      } else if (type == fourcc_be("stts")) {
        if (!entries_fit(8)) return fail("damaged time-to-sample table");
        for (uint32_t i = 0; i < count; ++i) {
          // The count is read in its own statement because the order in which function arguments
          // are evaluated is unspecified.
          const uint32_t n = in.be32();
          t.time_to_sample.emplace_back(n, in.be32());
        }
      } else if (type == fourcc_be("stss")) {
        if (!entries_fit(4)) return fail("damaged sync sample table");
        // The table's presence alone clears all_sync. If it lists nothing, sync_before sends every
        // sample back to sample 0.
        t.all_sync = false;
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t s = in.be32();
          // Sample numbers in the file start at 1; a 0 is dropped, since subtracting 1 would wrap
          // it to the largest value.
          if (s > 0) t.sync_samples.push_back(s - 1);
        }
        // sync_before does a binary search and needs this order.
        std::sort(t.sync_samples.begin(), t.sync_samples.end());
      } else if (type == fourcc_be("stsc")) {
        if (!entries_fit(12)) return fail("damaged sample-to-chunk table");
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t first = in.be32(), per = in.be32(), desc = in.be32();
          sample_to_chunk.push_back({first, per, desc});
        }
      } else if (type == fourcc_be("stsz")) {
        // 'stsz' starts with the constant size, then the count.
        ByteCursor sizes(full_atom(body, version));
        t.constant_size = sizes.be32();
        t.sample_count = sizes.be32();
        if (!sizes.ok()) return fail("damaged sample size table");
        // Listed sizes limit the count by the bytes they occupy. A constant size has no list to
        // measure, so the count is held to the file's size in bytes instead.
        if (t.constant_size == 0) {
          if (t.sample_count > sizes.remaining() / 4) return fail("damaged sample size table");
          t.sample_sizes.resize(t.sample_count);
          for (uint32_t &s : t.sample_sizes) s = sizes.be32();
        } else if (t.sample_count > source.size()) {
          return fail("sample count larger than the file");
        }
        have_sizes = true;
      } else if (type == fourcc_be("stco") || type == fourcc_be("co64")) {
        const size_t width = type == fourcc_be("co64") ? 8 : 4;
        if (!entries_fit(width)) return fail("damaged chunk offset table");
        for (uint32_t i = 0; i < count; ++i) chunk_offsets.push_back(width == 8 ? in.be64() : in.be32());
      }
      return true;
    });
    if (!ok) return false;
    if (!have_sizes || t.descriptions.empty()) return fail("track without samples");
    // Lay the samples out in chunks.
    uint32_t sample = 0;
    for (size_t i = 0; i < sample_to_chunk.size(); ++i) {
      const auto &[first, per, desc] = sample_to_chunk[i];
      // A run lasts until the next run's first chunk, and the last one through the final chunk;
      // the extra 1 is there because chunks are numbered from 1. With 10 chunks and runs starting
      // at 1 and 4, the first covers chunks 1 to 3 and the second 4 to 10.
      const uint64_t end = i + 1 < sample_to_chunk.size() ? sample_to_chunk[i + 1][0] : chunk_offsets.size() + 1ull;
      if (first == 0 || end < first || end > chunk_offsets.size() + 1ull || desc == 0 || desc > t.descriptions.size())
        return fail("damaged sample-to-chunk table");
      for (uint64_t c = first; c < end && sample < t.sample_count; ++c) {
        // The last chunk may be only partly used: 25 samples at 10 per chunk give 10, 10 and 5.
        // Chunks after that get no entry.
        const uint32_t take = std::min<uint32_t>(per, t.sample_count - sample);
        t.chunks.push_back({chunk_offsets[c - 1], sample, take, desc - 1});
        sample += take;
      }
    }
    if (sample != t.sample_count) return fail("sample tables disagree on the sample count");
    // The sum is kept in 64 bits so that large run counts cannot wrap. The runs may cover more
    // samples than exist, but not fewer, or some samples would have no time.
    uint64_t timed = 0;
    for (const auto &run : t.time_to_sample) timed += run.first;
    if (timed < t.sample_count) return fail("time-to-sample table is shorter than the samples");
    // Every sample must lie inside the file.
    if (t.constant_size == 0) t.sample_offsets.resize(t.sample_count);
    for (const QtChunk &c : t.chunks) {
      uint64_t pos = c.offset;
      for (uint32_t s = c.first_sample; s < c.first_sample + c.samples; ++s) {
        if (t.constant_size == 0) t.sample_offsets[s] = pos;
        pos += t.sample_size(s);
        // With a constant size the chunk's end comes from one multiplication, so the loop stops
        // after its first pass; sample_offset works out the single offsets on demand.
        if (t.constant_size != 0) {
          pos = c.offset + static_cast<uint64_t>(c.samples) * t.constant_size;
          break;
        }
      }
      // Sound chunks are left out of this check, so code that reads sound has to bound its own
      // reads.
      if (t.handler != fourcc_be("soun") && !source.contains(c.offset, pos - c.offset))
        return fail("samples lie past the end of the file");
    }
    return true;
  }

  bool parse_track(std::span<const uint8_t> trak, QtTrack &t) {
    std::span<const uint8_t> stbl;
    bool external = false;
    // One visitor serves all levels: containers are walked with the same function, which therefore
    // needs a name and a declared type. The sample table is only remembered here, because parsing
    // it needs the handler, whatever the order of the atoms.
    const std::function<bool(uint32_t, std::span<const uint8_t>)> visit = [&](uint32_t type, std::span<const uint8_t> body) {
      uint8_t version;
      if (type == fourcc_be("tkhd")) {
        ByteCursor in(body);
        version = in.u8();
        const uint32_t flags = in.be24();
        t.enabled = (flags & 1) != 0;
        // Version 1 stores the two dates and the duration in 64 bits, so 32 bytes are passed over
        // instead of 20.
        in.skip(version == 1 ? 16 + 4 + 4 + 8 : 8 + 4 + 4 + 4);
        in.skip(8 + 2 + 2 + 2 + 2);
        read_matrix(in, t.matrix);
        t.width = in.be32() / 65536.0;
        t.height = in.be32() / 65536.0;
        if (!in.ok()) return fail("damaged track header");
      } else if (type == fourcc_be("mdhd")) {
        ByteCursor in(full_atom(body, version));
        in.skip(version == 1 ? 16 : 8);
        t.media_time_scale = in.be32();
        t.media_duration = version == 1 ? in.be64() : in.be32();
        if (!in.ok() || t.media_time_scale == 0) return fail("damaged media header");
      } else if (type == fourcc_be("hdlr")) {
        // The media handler comes first; the data handler inside 'minf' is not the kind.
        ByteCursor in(full_atom(body, version));
        in.skip(4);
        if (t.handler == 0) t.handler = in.be32();
      } else if (type == fourcc_be("elst")) {
        ByteCursor in(full_atom(body, version));
        const uint32_t count = in.be32();
        if (!in.ok() || count > kMaxEdits || count > in.remaining() / (version == 1 ? 20 : 12))
          return fail("damaged edit list");
        for (uint32_t i = 0; i < count; ++i) {
          QtEdit e;
          e.duration = version == 1 ? in.be64() : in.be32();
          // The 32-bit value is made signed before it is widened, so 0xFFFFFFFF becomes -1, the
          // mark of an empty edit, and not 4294967295.
          e.media_time = version == 1 ? static_cast<int64_t>(in.be64()) : static_cast<int32_t>(in.be32());
          in.skip(4);
          t.edits.push_back(e);
        }
      } else if (type == fourcc_be("dref")) {
        ByteCursor in(full_atom(body, version));
        const uint32_t count = in.be32();
        for (uint32_t i = 0; i < count && in.ok(); ++i) {
          const uint32_t size = in.be32();
          in.skip(4);
          const uint32_t flags = in.be32() & 0xFFFFFF;
          // Flag bit 0 says that the data lies in this same file. The verdict waits until the walk
          // is over, so a reference elsewhere does not fail a track that is neither picture nor
          // sound.
          if ((flags & 1) == 0) external = true;
          if (size < 12) return fail("damaged data reference");
          in.skip(size - 12);
        }
      } else if (type == fourcc_be("stbl")) {
        stbl = body;
      } else if (type == fourcc_be("mdia") || type == fourcc_be("minf") || type == fourcc_be("dinf") ||
                 type == fourcc_be("edts")) {
        return atoms(body, visit);
      }
      return true;
    };
    if (!atoms(trak, visit)) return false;
    if (t.media_time_scale == 0) return fail("track without a media header");
    // The sample table of such a track is not parsed; its sample_count stays 0, and read_sample
    // refuses any index.
    if (t.handler != fourcc_be("vide") && t.handler != fourcc_be("soun")) return true;  // kept, never read
    if (external) return fail("movies that refer to other files are not supported");
    // If the track had no 'stbl', the span is empty and the call fails for lack of sizes and
    // descriptions.
    return parse_sample_table(stbl, t);
  }

  bool parse_movie(std::span<const uint8_t> moov, QtMovie &movie, int depth) {
    return atoms(moov, [&](uint32_t type, std::span<const uint8_t> body) {
      uint8_t version;
      if (type == fourcc_be("mvhd")) {
        ByteCursor in(full_atom(body, version));
        in.skip(version == 1 ? 16 : 8);
        movie.time_scale = in.be32();
        movie.duration = version == 1 ? in.be64() : in.be32();
        in.skip(4 + 2 + 10);
        read_matrix(in, movie.matrix);
        if (!in.ok() || movie.time_scale == 0) return fail("damaged movie header");
      } else if (type == fourcc_be("trak")) {
        if (movie.tracks.size() >= kMaxTracks) return fail("too many tracks");
        QtTrack track;
        if (!parse_track(body, track)) return false;
        movie.tracks.push_back(std::move(track));
      } else if (type == fourcc_be("rmra")) {
        return fail("reference movies are not supported");
      } else if (type == fourcc_be("cmov")) {
        // Depth is 0 for the file's own header and 1 for an inflated one, so a compressed header
        // inside another is refused and the recursion ends.
        if (depth > 0) return fail("damaged compressed movie header");
        std::vector<uint8_t> inflated;
        if (!inflate_movie(body, inflated)) return false;
        // The spans passed on point into inflated, which must live until this walk returns. The
        // tracks keep their own copies of what they need, so it can go afterwards.
        return atoms(inflated, [&](uint32_t inner, std::span<const uint8_t> inner_body) {
          return inner != fourcc_be("moov") || parse_movie(inner_body, movie, depth + 1);
        });
      }
      return true;
    });
  }

  bool inflate_movie(std::span<const uint8_t> cmov, std::vector<uint8_t> &out) {
    uint32_t method = 0;
    std::span<const uint8_t> data;
    // Both parts are gathered before either is used, so the method and the data may come in either
    // order.
    if (!atoms(cmov, [&](uint32_t type, std::span<const uint8_t> body) {
          if (type == fourcc_be("dcom")) method = ByteCursor(body).be32();
          if (type == fourcc_be("cmvd")) data = body;
          return true;
        }))
      return false;
    if (method != fourcc_be("zlib")) return fail("unsupported movie header compression");
    ByteCursor in(data);
    const uint32_t size = in.be32();
    // The header describes the file's samples in a few bytes each: it never inflates to
    // many times the file (nor past the cap on headers).
    const uint64_t most = std::min<uint64_t>(kMaxHeaderBytes, kInflatedSlack + kInflatedPerFileByte * source.size());
    if (!in.ok() || size > most) return fail("damaged compressed movie header");
    out.resize(size);
    uLongf out_size = size;
    const std::span<const uint8_t> packed = data.subspan(4);
    // out_size goes in as the room available and comes back as the bytes written; a stream that
    // yields fewer bytes than declared is refused as well.
    if (uncompress(out.data(), &out_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK || out_size != size)
      return fail("damaged compressed movie header");
    return true;
  }
};

}  // namespace

uint64_t QtTrack::sample_offset(uint32_t i) const {
  if (constant_size == 0) return sample_offsets[i];
  const QtChunk &c = chunk_of(i);
  // For a chunk at offset 1000 whose first sample is 20, with 4 bytes per sample, sample 23 lies
  // at 1012.
  return c.offset + static_cast<uint64_t>(i - c.first_sample) * constant_size;
}

const QtChunk &QtTrack::chunk_of(uint32_t i) const {
  // Finds the first chunk that starts after i and steps back one: with chunks starting at 0, 10
  // and 20, sample 12 is in the second. For i below sample_count the step back is valid, because
  // the first chunk starts at sample 0. If empty chunks share a first sample with a filled one,
  // the filled one comes last and is chosen.
  const auto it = std::upper_bound(chunks.begin(), chunks.end(), i,
                                   [](uint32_t s, const QtChunk &c) { return s < c.first_sample; });
  return *(it - 1);
}

// Adds up whole runs until i is used up: with runs (3, 100) and (2, 50), sample 4 starts at 300 +
// 50 = 350.
uint64_t QtTrack::sample_time(uint32_t i) const {
  uint64_t time = 0;
  for (const auto &[count, duration] : time_to_sample) {
    const uint32_t take = std::min(count, i);
    time += static_cast<uint64_t>(take) * duration;
    i -= take;
    if (i == 0) break;
  }
  return time;
}

uint32_t QtTrack::sample_at(uint64_t media_time) const {
  uint64_t time = 0;
  uint32_t sample = 0;
  for (const auto &[count, duration] : time_to_sample) {
    const uint64_t span = static_cast<uint64_t>(count) * duration;
    // Runs of zero duration are passed over, which also avoids a division by zero. With runs (3,
    // 100) and (2, 50), time 360 falls in the second: 3 + 60 / 50 gives sample 4.
    if (duration > 0 && media_time < time + span) {
      sample += static_cast<uint32_t>((media_time - time) / duration);
      // The runs may describe more samples than the track has, hence the limit. Callers must not
      // ask a track without samples, as sample_count - 1 would wrap.
      return std::min(sample, sample_count - 1);
    }
    time += span;
    sample += count;
    if (sample >= sample_count) break;
  }
  return sample_count - 1;
}

uint32_t QtTrack::sync_before(uint32_t i) const {
  if (all_sync) return i;
  const auto it = std::upper_bound(sync_samples.begin(), sync_samples.end(), i);
  // With sync samples 0, 30 and 60, sample 45 gives 30. If none lies at or before i, decoding has
  // to start from sample 0.
  return it == sync_samples.begin() ? 0 : *(it - 1);
}

std::unique_ptr<QtMovie> QtMovie::open(std::unique_ptr<MovieSource> source, std::string &error) {
  std::unique_ptr<QtMovie> movie(new QtMovie());
  // The movie takes ownership before the parser gets its reference, so the source stays alive for
  // as long as read_sample may need it.
  movie->source_ = std::move(source);
  MovieSource &src = *movie->source_;
  Parser parser{src, error};
  // Top-level atoms: the movie header may stand anywhere, commonly after the data.
  uint64_t pos = 0;
  bool found = false;
  // Only atom headers are read on the way; the bodies of other atoms, such as the media data, are
  // stepped over by their size.
  while (!found && pos + 8 <= src.size()) {
    uint8_t raw[16];
    if (!src.read_at(pos, {raw, 8})) break;
    ByteCursor in(std::span<const uint8_t>(raw, 8));
    uint64_t size = in.be32();
    const uint32_t type = in.be32();
    uint64_t header = 8;
    if (size == 1) {
      if (!src.read_at(pos + 8, {raw + 8, 8})) break;
      size = ByteCursor(std::span<const uint8_t>(raw + 8, 8)).be64();
      header = 16;
    } else if (size == 0) {
      size = src.size() - pos;
    }
    // Refusing a size below the header also guarantees that pos moves forward on each pass.
    if (size < header || size > src.size() - pos) {
      // A top-level size that leaves the file: no movie at all (a picture, say).
      error = "not a QuickTime movie";
      return nullptr;
    }
    if (type == fourcc_be("moov")) {
      if (size - header > kMaxHeaderBytes) {
        error = "movie header is too large";
        return nullptr;
      }
      std::vector<uint8_t> moov;
      if (!src.read_vector(pos + header, size - header, moov) || !parser.parse_movie(moov, *movie, 0)) {
        // A message from the parser is kept; the general one is for a failure that left none.
        if (error.empty()) error = "cannot read the movie header";
        return nullptr;
      }
      found = true;
    }
    pos += size;
  }
  // The time scale is still 0 when the header held no 'mvhd', and later time conversions divide by
  // it.
  if (!found || movie->time_scale == 0) {
    if (error.empty()) error = "not a QuickTime movie";
    return nullptr;
  }
  return movie;
}

bool QtMovie::read_sample(const QtTrack &track, uint32_t i, std::vector<uint8_t> &out) {
  if (i >= track.sample_count) return false;
  return source_->read_vector(track.sample_offset(i), track.sample_size(i), out);
}

}  // namespace tov::media
