// Builds small QuickTime movies from the format description for the QuickTime tests:
// one 'mdat' with every sample, then the movie header (plain or zlib-compressed).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "movie_test_files.h"

namespace tov::test {

// Test movies are described by plain structs and turned into bytes in two steps. A caller first
// builds an 'stsd' entry with the video or sound description function and stores it in a track,
// then passes the movie spec to build_mov. That function writes the samples before the header, so
// the chunk offsets noted on the way are final when the sample tables need them. Durations, sample
// counts and formats are written as given, not checked against the sample data.
struct QtTrackSpec {
  const char *handler = "vide";  // "vide" or "soun"
  std::vector<uint8_t> description;  // one 'stsd' entry, size field included
  std::vector<std::vector<uint8_t>> samples;
  // In units of the track's time_scale: with the defaults a sample lasts 1/10 second.
  uint32_t sample_duration = 1;
  uint32_t time_scale = 10;
  // When nonzero, samples still supplies the bytes and needs at least one entry, because the chunk
  // offset is taken from the first.
  uint32_t constant_size = 0;  // sound: every "sample" has this size (the data is one chunk)
  uint32_t sample_count = 0;   // with constant_size: the count to state
  std::vector<uint32_t> sync;  // 1-based; empty: no 'stss'
  std::vector<std::pair<uint32_t, int32_t>> edits;  // (duration in movie units, media time)
  uint16_t width = 0;
  uint16_t height = 0;
};

struct QtMovieSpec {
  uint32_t time_scale = 10;
  // In time_scale units; written to 'mvhd' and each 'tkhd' as given, not summed from the tracks.
  uint32_t duration = 0;
  bool co64 = false;
  bool compressed = false;
  std::vector<QtTrackSpec> tracks;
};

// Identity matrix: the third column is 2.30 fixed point, so its 1.0 is 0x40000000, while the other
// columns are 16.16.
inline void matrix(Bytes &b) {
  b.be32(0x10000).be32(0).be32(0).be32(0).be32(0x10000).be32(0).be32(0).be32(0).be32(0x40000000);
}

inline std::vector<uint8_t> video_description(const char *format, uint16_t width, uint16_t height, uint16_t depth,
                                              const std::vector<uint32_t> &palette = {}) {
  Bytes b;
  b.be32(0).text(format).zeros(6).be16(1);
  b.be16(0).be16(0).text("test").be32(0).be32(0).be16(width).be16(height).be32(0x480000).be32(0x480000).be32(0).be16(1);
  // Colour table ID: 0xFFFF (-1) says no table follows, 0 announces the one written below.
  b.zeros(32).be16(depth).be16(palette.empty() ? 0xFFFF : 0);
  if (!palette.empty()) {
    // The table header holds the last index, not the count: 255 for 256 colours.
    b.be32(0).be16(0).be16(static_cast<uint32_t>(palette.size() - 1));
    for (size_t i = 0; i < palette.size(); ++i) {
      const uint32_t c = palette[i];
      // Palette entries are 0xRRGGBB. Multiplying by 257 repeats the byte to fill 16 bits, so 0x80
      // becomes 0x8080 and 255 becomes 65535.
      b.be16(static_cast<uint32_t>(i)).be16(((c >> 16) & 255) * 257).be16(((c >> 8) & 255) * 257).be16((c & 255) * 257);
    }
  }
  // The size is known only now, so the zero placeholder is overwritten, high byte first. With a
  // four-character format and no palette the entry has 86 bytes: 0, 0, 0, 0x56.
  for (int i = 0; i < 4; ++i) b.data[i] = static_cast<uint8_t>(b.data.size() >> (8 * (3 - i)));
  return b.data;
}

// A version 0 sound description, or version 1 with the four packet fields.
inline std::vector<uint8_t> sound_description(const char *format, uint16_t channels, uint16_t bits, uint32_t rate,
                                              bool version1 = false, uint32_t samples_per_packet = 0,
                                              uint32_t bytes_per_packet = 0) {
  Bytes b;
  b.be32(0).text(format).zeros(6).be16(1);
  // The rate is 16.16 fixed point, so it must stay below 65536; 44100 becomes 0xAC440000. Version
  // 1 sets the compression ID to -2 (0xFFFE).
  b.be16(version1 ? 1 : 0).be16(0).be32(0).be16(channels).be16(bits).be16(version1 ? 0xFFFE : 0).be16(0).be32(rate << 16);
  // Samples per packet, bytes per packet, bytes per frame, bytes per sample. With 34 bytes per
  // packet and two channels, a frame is 68 bytes.
  if (version1) b.be32(samples_per_packet).be32(bytes_per_packet).be32(bytes_per_packet * channels).be32(2);
  for (int i = 0; i < 4; ++i) b.data[i] = static_cast<uint8_t>(b.data.size() >> (8 * (3 - i)));
  return b.data;
}

inline std::vector<uint8_t> build_mov(const QtMovieSpec &spec) {
  Bytes file;
  file.atom("ftyp", [](Bytes &b) { b.text("qt  ").be32(0).text("qt  "); });
  // mdat: every track's samples, one chunk per sample (one chunk for constant sizes).
  std::vector<std::vector<uint64_t>> offsets(spec.tracks.size());
  file.atom("mdat", [&](Bytes &b) {
    for (size_t t = 0; t < spec.tracks.size(); ++t)
      for (const auto &s : spec.tracks[t].samples) {
        // Taken before the append, so it marks the sample's first byte; 'stco' or 'co64' later
        // stores it unchanged.
        offsets[t].push_back(b.data.size());
        b.append(s);
      }
  });
  Bytes moov;
  moov.atom("moov", [&](Bytes &m) {
    m.atom("mvhd", [&](Bytes &b) {
      b.be32(0).be32(0).be32(0).be32(spec.time_scale).be32(spec.duration).be32(0x10000).be16(0x100).zeros(10);
      matrix(b);
      // Next free track ID: the tracks below use 1 to n, as ID 0 is not valid.
      b.zeros(24).be32(static_cast<uint32_t>(spec.tracks.size() + 1));
    });
    for (size_t t = 0; t < spec.tracks.size(); ++t) {
      const QtTrackSpec &tr = spec.tracks[t];
      m.atom("trak", [&](Bytes &k) {
        k.atom("tkhd", [&](Bytes &b) {
          b.be32(1).be32(0).be32(0).be32(static_cast<uint32_t>(t + 1)).be32(0).be32(spec.duration).zeros(8);
          b.be16(0).be16(0).be16(0).be16(0);
          matrix(b);
          // 16.16 fixed point. The cast comes first because a uint16_t promotes to int, which a
          // width of 32768 or more would overflow when shifted.
          b.be32(static_cast<uint32_t>(tr.width) << 16).be32(static_cast<uint32_t>(tr.height) << 16);
        });
        if (!tr.edits.empty()) {
          k.atom("edts", [&](Bytes &e) {
            e.atom("elst", [&](Bytes &b) {
              b.be32(0).be32(static_cast<uint32_t>(tr.edits.size()));
              // The cast keeps the bit pattern, so a media time of -1 (an empty edit) is stored as
              // 0xFFFFFFFF.
              for (const auto &[duration, media] : tr.edits) b.be32(duration).be32(static_cast<uint32_t>(media)).be32(0x10000);
            });
          });
        }
        k.atom("mdia", [&](Bytes &d) {
          // The duration, 'stts', 'stsc' and 'stsz' all use this count, which keeps the tables
          // consistent with each other.
          const uint32_t count = tr.constant_size ? tr.sample_count : static_cast<uint32_t>(tr.samples.size());
          d.atom("mdhd", [&](Bytes &b) { b.be32(0).be32(0).be32(0).be32(tr.time_scale).be32(count * tr.sample_duration).be32(0); });
          d.atom("hdlr", [&](Bytes &b) { b.be32(0).text("mhlr").text(tr.handler).zeros(12).u8(0); });
          d.atom("minf", [&](Bytes &i) {
            i.atom("dinf", [](Bytes &n) {
              // Flag 1 on the 'alis' entry means the media data is in this same file, so no alias
              // record follows.
              n.atom("dref", [](Bytes &b) { b.be32(0).be32(1).be32(12).text("alis").be32(1); });
            });
            i.atom("stbl", [&](Bytes &s) {
              s.atom("stsd", [&](Bytes &b) { b.be32(0).be32(1).append(tr.description); });
              s.atom("stts", [&](Bytes &b) { b.be32(0).be32(1).be32(count).be32(tr.sample_duration); });
              // Without 'stss' a reader takes every sample as a sync sample, so an empty list must
              // omit the atom, not write an empty one.
              if (!tr.sync.empty())
                s.atom("stss", [&](Bytes &b) {
                  b.be32(0).be32(static_cast<uint32_t>(tr.sync.size()));
                  for (uint32_t n : tr.sync) b.be32(n);
                });
              s.atom("stsc", [&](Bytes &b) {
                // One entry, valid from chunk 1 onward: all samples in a single chunk for constant
                // sizes, otherwise one per chunk.
                b.be32(0).be32(1).be32(1).be32(tr.constant_size ? count : 1).be32(1);
              });
              s.atom("stsz", [&](Bytes &b) {
                // A nonzero size here applies to all samples, and the per-sample table must then
                // be left out.
                b.be32(0).be32(tr.constant_size).be32(count);
                if (!tr.constant_size)
                  for (const auto &smp : tr.samples) b.be32(static_cast<uint32_t>(smp.size()));
              });
              s.atom(spec.co64 ? "co64" : "stco", [&](Bytes &b) {
                // Several entries in samples still form one chunk, since they were written back to
                // back.
                const size_t chunks = tr.constant_size ? 1 : offsets[t].size();
                b.be32(0).be32(static_cast<uint32_t>(chunks));
                for (size_t c = 0; c < chunks; ++c) {
                  if (spec.co64) b.be64(offsets[t][c]);
                  else b.be32(static_cast<uint32_t>(offsets[t][c]));
                }
              });
            });
          });
        });
      });
    }
  });
  if (!spec.compressed) return file.append(moov.data).data;
  // compressBound gives the worst-case size, so the output fits even if the header does not
  // shrink.
  std::vector<uint8_t> packed(compressBound(moov.data.size()));
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packed_size, moov.data.data(), static_cast<uLong>(moov.data.size()));
  // compress replaced packed_size with the length actually used; the unused tail is dropped.
  packed.resize(packed_size);
  file.atom("moov", [&](Bytes &m) {
    m.atom("cmov", [&](Bytes &c) {
      c.atom("dcom", [](Bytes &b) { b.text("zlib"); });
      // The unpacked size comes before the zlib stream. The stream holds the complete inner 'moov'
      // atom, header included.
      c.atom("cmvd", [&](Bytes &b) { b.be32(static_cast<uint32_t>(moov.data.size())).append(packed); });
    });
  });
  return file.data;
}

}  // namespace tov::test
