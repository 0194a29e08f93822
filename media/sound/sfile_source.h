// The sound sources that come from the movie readers and from self-playing programs: one
// small interface, so that the SFile reader does not depend on how each movie is read.
#pragma once

#include <cstdint>
#include <memory>

// One sound stream of a movie (AVI or QuickTime) as plain PCM.
class SFileSource {
 public:
  virtual ~SFileSource() = default;
  // Reads up to bytes (whole sample frames) from the current position; returns the bytes
  // delivered, 0 at the end of the stream.
  virtual uint32_t read(uint8_t *destination, uint32_t bytes) = 0;
  // Moves to a byte offset counted from the stream's first sample.
  virtual void seek(uint64_t byte_offset) = 0;

  uint32_t rate = 0;
  uint32_t bits = 0;       // 8 or 16
  uint32_t channels = 0;   // 1 or 2
  uint64_t total_bytes = 0;
  uint32_t frame_time = 0; // the video's frame time in 10-microsecond units; 0 without video
  const char *type = "";   // "AVI" or "QuickTime"
};

namespace tov {

// The track-th PCM sound stream of an AVI file, or null when the file is no AVI file or
// has no such stream.
std::unique_ptr<SFileSource> open_avi_sound(const char *name, uint32_t track);
// The track-th sound track of a QuickTime movie (0 = the first), or null.
std::unique_ptr<SFileSource> open_quicktime_sound(const char *name, uint32_t track);

}  // namespace tov
