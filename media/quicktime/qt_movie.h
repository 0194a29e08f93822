// QuickTime movie structure: atoms found anywhere in the file, a compressed movie
// header inflated, tracks with their edit lists, sample descriptions and sample tables.
// Every size, count, offset and table is checked against the file while it is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/movie/movie_source.h"

namespace tov::media {

struct QtSampleDescription {
  uint32_t format = 0;
  uint16_t version = 0;
  // Video.
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t depth = 0;
  std::vector<uint32_t> palette;  // from the description's colour table; empty when none
  // Sound.
  uint16_t channels = 0;
  uint16_t sample_size = 0;  // bits
  double sample_rate = 0;
  uint32_t samples_per_packet = 0;  // version 1 and 2 fields, 0 when absent
  uint32_t bytes_per_packet = 0;
  uint32_t bytes_per_frame = 0;
  uint32_t lpcm_flags = 0;  // version 2
  bool little_endian = false;  // an 'enda' atom says so
};

struct QtEdit {
  uint64_t duration = 0;   // movie time units
  int64_t media_time = 0;  // -1: an empty edit
};

// One chunk of samples as the sample-to-chunk table lays them out.
struct QtChunk {
  uint64_t offset = 0;
  uint32_t first_sample = 0;
  uint32_t samples = 0;
  uint32_t description = 0;  // 0-based
};

struct QtTrack {
  uint32_t handler = 0;  // 'vide', 'soun', ...
  bool enabled = false;
  double width = 0;
  double height = 0;
  std::array<double, 9> matrix{};
  uint32_t media_time_scale = 0;
  uint64_t media_duration = 0;
  std::vector<QtEdit> edits;
  std::vector<QtSampleDescription> descriptions;
  std::vector<QtChunk> chunks;
  uint32_t sample_count = 0;
  uint32_t constant_size = 0;               // 0: sizes in sample_sizes
  std::vector<uint32_t> sample_sizes;
  std::vector<uint64_t> sample_offsets;     // filled when sizes vary
  std::vector<std::pair<uint32_t, uint32_t>> time_to_sample;  // runs of (count, duration)
  std::vector<uint32_t> sync_samples;       // 0-based, sorted; empty: every sample is a sync sample
  bool all_sync = true;

  uint32_t sample_size(uint32_t i) const { return constant_size ? constant_size : sample_sizes[i]; }
  // File offset of sample i (i < sample_count).
  uint64_t sample_offset(uint32_t i) const;
  // Chunk holding sample i.
  const QtChunk &chunk_of(uint32_t i) const;
  // Media time at which sample i starts, and the sample at a media time (the last one
  // for times past the end).
  uint64_t sample_time(uint32_t i) const;
  uint32_t sample_at(uint64_t media_time) const;
  // The last sync sample at or before i.
  uint32_t sync_before(uint32_t i) const;
};

class QtMovie {
 public:
  // Null with a message when the file holds no usable movie header, refers to other
  // files, or any table disagrees with the file.
  static std::unique_ptr<QtMovie> open(std::unique_ptr<MovieSource> source, std::string &error);

  uint32_t time_scale = 0;
  uint64_t duration = 0;
  std::array<double, 9> matrix{};
  std::vector<QtTrack> tracks;

  MovieSource &source() { return *source_; }
  // Reads sample i of a track into out; false when it cannot be read.
  bool read_sample(const QtTrack &track, uint32_t i, std::vector<uint8_t> &out);

 private:
  std::unique_ptr<MovieSource> source_;
};

}  // namespace tov::media
