// Drives the movie readers over arbitrary bytes the way their callers do: open, read
// frames in and out of order, read sound. Shared by the fuzz targets and the mutation
// tests, which only ask that nothing crashes, hangs or allocates without bound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/avi/avi_codecs.h"
#include "media/avi/avi_reader.h"
#include "media/movie/byte_cursor.h"
#include "media/movie/movie_source.h"
#include "media/quicktime/qt_movie.h"
#include "media/quicktime/qt_sound.h"
#include "media/quicktime/qt_video.h"

namespace tov::media {

inline void exercise_avi(std::span<const uint8_t> bytes) {
  std::string error;
  auto reader = AviReader::open(memory_source(bytes), error);
  if (!reader) return;
  FrameView view;
  const uint32_t frames = std::min<uint32_t>(reader->frame_count(), 48);
  for (uint32_t n = 0; n < frames; ++n) reader->read_frame(n, view, error);
  if (frames > 2) reader->read_frame(1, view, error);
  std::vector<uint8_t> pcm(4096);
  for (size_t s = 0; s < reader->sound_stream_count(); ++s) {
    reader->read_sound(s, 0, 1000, pcm.data(), pcm.size());
    reader->read_sound(s, reader->sound_length(s) / 2, 1000, pcm.data(), pcm.size());
  }
}

inline void exercise_quicktime(std::span<const uint8_t> bytes) {
  std::string error;
  auto movie = QtMovie::open(memory_source(bytes), error);
  if (!movie) return;
  std::vector<uint8_t> sample;
  for (const QtTrack &track : movie->tracks) {
    if (track.descriptions.empty() || track.sample_count == 0) continue;
    if (track.handler == fourcc_be("vide")) {
      const QtSampleDescription &d = track.descriptions.front();
      auto codec = make_qt_video_codec(d, error);
      FrameBuffer picture;
      if (!codec || !picture.reset(d.width, d.height, 32)) continue;
      for (uint32_t i = 0; i < std::min<uint32_t>(track.sample_count, 48); ++i) {
        if (movie->read_sample(track, i, sample)) codec->decode(sample, picture, error);
        track.sync_before(i);
        track.sample_time(i);
      }
      track.sample_at(UINT64_MAX / 2);
    } else if (track.handler == fourcc_be("soun")) {
      auto sound = QtSoundReader::create(*movie, track, error);
      if (!sound) continue;
      std::vector<uint8_t> pcm(4096 * 32);
      sound->read(0, 4096, pcm.data());
      sound->read(sound->frames() / 2, 4096, pcm.data());
    }
  }
}

}  // namespace tov::media
