// The exported QuickTime readers: pictures rendered frame by frame into a 32-bit buffer,
// sound rendered one second at a time into plain PCM, the module's start-up state, and
// the once-per-process set-up calls of the AVI and still-image modules.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/movie/byte_cursor.h"
#include "media/movie/still_codecs.h"
#include "media/quicktime/qt_readers_internal.h"
#include "media/quicktime/qt_movie.h"
#include "media/quicktime/qt_sound.h"
#include "media/quicktime/qt_video.h"
#include "tov_memory.h"
#include "tov_path.h"
#include "tov_quicktime.h"

namespace tov::media {

namespace {

uint32_t g_state = 0;  // 0 not started, 1 running, 2 start-up failed
bool g_fail_startup = false;

bool start_quicktime() {
  if (g_state == 1) return true;
  if (g_state == 2) return false;
  g_state = g_fail_startup ? 2 : 1;
  return g_state == 1;
}

// The full path of a name, as the movie library is given it (at most 255 bytes).
bool full_path(const char *name, char (&path)[256]) {
  if (name == nullptr || std::strlen(name) > 255) return false;
  std::strcpy(path, name);
  return ExpandFileName(path) != 0;
}

uint64_t rescale(uint64_t value, uint64_t to, uint64_t from) { return from == 0 ? 0 : value * to / from; }

// Behind QTFile::movie: the parsed movie, its picture track and decoder, the times at
// which the track's samples start (in movie time), and the decoded picture.
struct PictureReader {
  std::unique_ptr<QtMovie> movie;
  const QtTrack *track = nullptr;
  std::unique_ptr<QtVideoCodec> codec;
  FrameBuffer picture;
  std::vector<uint32_t> steps;
  int64_t decoded = -1;
  std::vector<uint8_t> sample;
  bool still = false;

  uint32_t next_step(uint32_t time) const {
    const auto it = std::upper_bound(steps.begin(), steps.end(), time);
    return it == steps.end() ? kNoStep : *it;
  }

  // Sample shown at a movie time, through the edit list; -1 for an empty edit or a
  // time past the edits.
  int64_t sample_at(uint64_t time) const {
    if (track->edits.empty()) return track->sample_at(rescale(time, track->media_time_scale, movie->time_scale));
    uint64_t start = 0;
    for (const QtEdit &edit : track->edits) {
      if (time < start + edit.duration) {
        if (edit.media_time < 0) return -1;
        return track->sample_at(static_cast<uint64_t>(edit.media_time) +
                                rescale(time - start, track->media_time_scale, movie->time_scale));
      }
      start += edit.duration;
    }
    return -1;
  }

  // The movie times at which the track's samples start to show, through its edits.
  bool build_steps() {
    constexpr size_t kMaxSteps = 1u << 22;
    const auto add_range = [&](uint64_t movie_start, uint64_t media_start, uint64_t media_end) {
      uint64_t begin = 0;
      uint32_t index = 0;
      for (const auto &[count, duration] : track->time_to_sample) {
        for (uint32_t i = 0; i < count && index < track->sample_count; ++i, ++index, begin += duration) {
          if (begin + duration <= media_start && duration > 0) continue;
          if (begin >= media_end || steps.size() >= kMaxSteps) return;
          const uint64_t at =
              movie_start + rescale(begin > media_start ? begin - media_start : 0, movie->time_scale, track->media_time_scale);
          steps.push_back(static_cast<uint32_t>(std::min<uint64_t>(at, kNoStep - 1)));
        }
      }
    };
    if (track->edits.empty()) {
      add_range(0, 0, UINT64_MAX);
    } else {
      uint64_t start = 0;
      for (const QtEdit &edit : track->edits) {
        if (edit.media_time >= 0) {
          const auto media = static_cast<uint64_t>(edit.media_time);
          add_range(start, media, media + rescale(edit.duration, track->media_time_scale, movie->time_scale));
        }
        start += edit.duration;
      }
    }
    if (steps.size() >= kMaxSteps) return false;
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return true;
  }

  // Decodes the track's first sample: a picture is only sized once its data proved to
  // hold one, so a header's claim alone costs no memory.
  bool decode_first() {
    std::string error;
    if (!movie->read_sample(*track, 0, sample) || !codec->decode(sample, picture, error)) return false;
    picture.allocate();  // a codec may leave a frame undrawn
    decoded = 0;
    return true;
  }

  // Decodes the sample shown at a movie time into the picture; false leaves the last one.
  bool render(uint32_t time) {
    if (still) return true;
    const int64_t target = sample_at(time);
    if (target < 0) return false;
    if (target == decoded) return true;
    std::string error;
    uint32_t from = static_cast<uint32_t>(target);
    if (codec->delta()) {
      const uint32_t sync = track->sync_before(static_cast<uint32_t>(target));
      from = (decoded >= sync && decoded < target) ? static_cast<uint32_t>(decoded + 1) : sync;
    }
    decoded = -1;
    for (uint32_t s = from; s <= static_cast<uint32_t>(target); ++s) {
      if (!movie->read_sample(*track, s, sample) || !codec->decode(sample, picture, error)) return false;
    }
    decoded = target;
    return true;
  }

  // Stored bytes of the samples shown in [time, time + span).
  uint32_t data_size(uint32_t time, uint32_t span) const {
    if (still) return 0;
    const int64_t first = sample_at(time);
    const int64_t last = sample_at(static_cast<uint64_t>(time) + (span > 0 ? span - 1 : 0));
    if (first < 0 || last < first) return 0;
    uint64_t total = 0;
    for (int64_t s = first; s <= last; ++s) total += track->sample_size(static_cast<uint32_t>(s));
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  }
};

// Copies the decoded picture into the reader's buffer, scaled to it (nearest pixel).
void show(const PictureReader &reader, QTFile &file) {
  const FrameBuffer &p = reader.picture;
  for (int32_t y = 0; y < file.height; ++y) {
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * p.height() / file.height);
    const uint8_t *src = p.row(sy);
    uint8_t *dst = file.pixels + static_cast<size_t>(y) * static_cast<size_t>(file.pitch);
    if (p.width() == file.width) {
      std::memcpy(dst, src, static_cast<size_t>(file.width) * 4);
      continue;
    }
    for (int32_t x = 0; x < file.width; ++x)
      std::memcpy(dst + 4 * x, src + 4 * (static_cast<int64_t>(x) * p.width() / file.width), 4);
  }
}

// The largest side of a display box taken from the matrices.
constexpr double kLargestDisplaySide = 16384;

// Bounding box of a width × height rectangle through a matrix, as whole pixels.
void transformed_size(double width, double height, const std::array<double, 9> &m, double &out_w, double &out_h) {
  double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
  for (int corner = 0; corner < 4; ++corner) {
    const double x = (corner & 1) ? width : 0, y = (corner & 2) ? height : 0;
    const double w = x * m[2] + y * m[5] + m[8];
    const double scale = w != 0 ? 1 / w : 1;
    const double tx = (x * m[0] + y * m[3] + m[6]) * scale, ty = (x * m[1] + y * m[4] + m[7]) * scale;
    min_x = std::min(min_x, tx);
    max_x = std::max(max_x, tx);
    min_y = std::min(min_y, ty);
    max_y = std::max(max_y, ty);
  }
  out_w = max_x - min_x;
  out_h = max_y - min_y;
}

void free_qtfile(QTFile *file) {
  delete static_cast<PictureReader *>(file->movie);
  tovfree(file->pixel_buffer);
  std::memset(file, 0, sizeof *file);
  tovfree(file);
}

// Opens the picture side: a movie's first video track, or a still picture.
bool open_picture(const char *path, uint32_t fallback_n, uint32_t fallback_d, QTFile &file,
                  std::unique_ptr<PictureReader> &reader) {
  std::string error;
  std::unique_ptr<MovieSource> source = open_file_source(path, error);
  if (!source) return false;
  reader = std::make_unique<PictureReader>();
  reader->movie = QtMovie::open(std::move(source), error);
  if (fallback_n == 0 || fallback_d == 0) {
    fallback_n = 15;
    fallback_d = 1;
  }
  if (!reader->movie) {
    // No movie: a still picture becomes a one-frame movie, not a video track, without
    // time steps, lasting one frame at the fallback rate.
    if (!open_still_as_movie(path, reader->picture, error)) return false;
    reader->still = true;
    file.width = reader->picture.width();
    file.height = reader->picture.height();
    file.duration = fallback_d;
    file.frames = qt_frame_count(false, 1, kNoStep, fallback_d, fallback_n, fallback_n, fallback_d);
    file.rate_numerator = fallback_n * file.frames;
    file.rate_denominator = file.duration;
    file.has_alpha = 1;
    return true;
  }
  QtMovie &movie = *reader->movie;
  for (const QtTrack &t : movie.tracks) {
    if (t.handler == fourcc_be("vide") && !t.descriptions.empty() && t.sample_count > 0) {
      reader->track = &t;
      break;
    }
  }
  if (reader->track == nullptr) return false;
  const QtTrack &track = *reader->track;
  const QtSampleDescription &d = track.descriptions.front();
  reader->codec = make_qt_video_codec(d, error);
  if (!reader->codec || !reader->picture.reset(d.width, d.height, 32) || !reader->build_steps() ||
      !reader->decode_first())
    return false;
  file.has_alpha = d.depth == 32;
  file.duration = static_cast<uint32_t>(std::min<uint64_t>(movie.duration, UINT32_MAX));
  file.frames = qt_frame_count(true, track.sample_count, reader->next_step(0), file.duration, movie.time_scale,
                               fallback_n, fallback_d);
  file.rate_numerator = movie.time_scale * file.frames;
  file.rate_denominator = file.duration;
  // Display bounds: every enabled video track through its matrix and the movie's.
  double width = 0, height = 0;
  for (const QtTrack &t : movie.tracks) {
    if (t.handler != fourcc_be("vide") || !t.enabled) continue;
    double tw = t.width > 0 ? t.width : t.descriptions.empty() ? 0 : t.descriptions.front().width;
    double th = t.height > 0 ? t.height : t.descriptions.empty() ? 0 : t.descriptions.front().height;
    transformed_size(tw, th, t.matrix, tw, th);
    transformed_size(tw, th, movie.matrix, tw, th);
    width = std::max(width, tw);
    height = std::max(height, th);
  }
  // No visible box, or one that a damaged matrix blew up past any real picture (a frame of
  // that size would take gigabytes to clear) or made no number at all: the coded size is
  // shown instead.
  if (!(width >= 1 && height >= 1 && width <= kLargestDisplaySide && height <= kLargestDisplaySide)) {
    width = d.width;
    height = d.height;
  }
  file.width = static_cast<int32_t>(std::min(width + 0.5, 32767.0));
  file.height = static_cast<int32_t>(std::min(height + 0.5, 32767.0));
  for (const QtTrack &t : movie.tracks)
    if (t.handler == fourcc_be("soun")) file.has_sound = 1;
  return true;
}

}  // namespace

uint32_t qt_frame_count(bool video_track, uint32_t sample_count, uint32_t first_step, uint32_t duration,
                        uint32_t time_scale, uint32_t fallback_numerator, uint32_t fallback_denominator) {
  if (video_track) return sample_count;
  if (fallback_numerator == 0 || fallback_denominator == 0) {
    fallback_numerator = 15;
    fallback_denominator = 1;
  }
  const auto frames = [&](uint64_t numerator, uint64_t denominator) -> uint32_t {
    const uint64_t divisor = static_cast<uint64_t>(time_scale) * denominator;
    // The divisor is taken as 32 bits, as the rate's parts are.
    const auto divisor32 = static_cast<uint32_t>(divisor);
    return divisor32 == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(duration) * numerator / divisor32);
  };
  if (first_step == kNoStep) return frames(fallback_numerator, fallback_denominator);
  if (first_step == 1) return frames(30000, 1001);
  return sample_count;
}

void qt_fail_startup_for_testing(bool fail) { g_fail_startup = fail; }
void qt_shutdown() { g_state = 0; }
uint32_t qt_state_for_testing() { return g_state; }

}  // namespace tov::media

using namespace tov::media;

// The AVI and still-image modules need no start-up of their own; the once flags keep
// the calls' contract for hosts that count on it.
namespace {
bool g_avi_ready = false;
bool g_still_ready = false;
}  // namespace

void TOVAVIInit(void) {
  if (!g_avi_ready) g_avi_ready = true;
}

int TOVVICInit(void) {
  if (!g_still_ready) g_still_ready = true;
  return 1;
}

QTFile *QTFileOpen(const char *name, uint32_t fallback_numerator, uint32_t fallback_denominator) {
  if (!start_quicktime()) return nullptr;
  char path[256];
  if (!full_path(name, path)) return nullptr;
  auto *file = static_cast<QTFile *>(tovmalloc(sizeof(QTFile)));
  if (file == nullptr) return nullptr;
  std::memset(file, 0, sizeof *file);
  std::unique_ptr<PictureReader> reader;
  if (!open_picture(path, fallback_numerator, fallback_denominator, *file, reader)) {
    free_qtfile(file);
    return nullptr;
  }
  file->bits = 32;
  file->pitch = 4 * file->width;
  const uint64_t bytes = static_cast<uint64_t>(file->pitch) * static_cast<uint64_t>(file->height);
  file->pixel_buffer = bytes <= 0xFFFFFFBFu ? static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(bytes))) : nullptr;
  if (file->pixel_buffer == nullptr) {
    free_qtfile(file);
    return nullptr;
  }
  std::memset(file->pixel_buffer, 0, static_cast<size_t>(bytes));
  file->pixels = file->pixel_buffer;
  file->picture_track = const_cast<QtTrack *>(reader->track);
  file->movie = reader.release();
  if (static_cast<PictureReader *>(file->movie)->still) show(*static_cast<PictureReader *>(file->movie), *file);
  return file;
}

int QTFileGet(QTFile *file) {
  if (file == nullptr || file->movie == nullptr) return 0;
  PictureReader &reader = *static_cast<PictureReader *>(file->movie);
  const uint64_t target =
      file->frames ? static_cast<uint64_t>(file->current_frame) * file->duration / file->frames : 0;
  if (!reader.still) {
    // Step forward to the last time step at or before the target. The loop also ends
    // when no step follows, even for a target at the largest time.
    uint32_t next = reader.next_step(file->current_time);
    while (next != kNoStep && target >= next) {
      file->current_time = next;
      next = reader.next_step(file->current_time);
    }
    reader.render(file->current_time);
    if (reader.decoded >= 0) show(reader, *file);
    file->frame_bytes = reader.data_size(file->current_time, file->frames ? file->duration / file->frames : 0);
  }
  ++file->current_frame;
  return 0;
}

void QTFileGoto(QTFile *file, uint32_t frame) {
  if (file == nullptr) return;
  file->current_frame = frame;
  file->current_time = 0;
}

void QTFileClose(QTFile *file) {
  if (file != nullptr) free_qtfile(file);
}

namespace {

// Behind QTSFile::movie.
struct SoundReader {
  std::unique_ptr<QtMovie> movie;
  std::unique_ptr<QtSoundReader> sound;
  uint32_t media_scale = 0;
};

void free_qtsfile(QTSFile *file) {
  delete static_cast<SoundReader *>(file->movie);
  tovfree(file->sound_buffer);
  std::memset(file, 0, sizeof *file);
  tovfree(file);
}

// Renders one span (at most a second) from the position into the sound buffer; the
// frames rendered, 0 when there is nothing left or it cannot be read.
uint32_t render_span(QTSFile &file) {
  SoundReader &reader = *static_cast<SoundReader *>(file.movie);
  const uint32_t span = std::min(file.remaining_duration, file.time_scale);
  if (span == 0) return 0;
  // Time units count sample frames when the media's scale is its rate.
  const uint64_t first = rescale(file.position, file.rate, reader.media_scale);
  const uint64_t count = std::min<uint64_t>(rescale(span, file.rate, reader.media_scale), 2ull * file.rate);
  const uint64_t frames = reader.sound->read(first, count, file.sound_buffer);
  file.pending = file.sound_buffer;
  file.pending_bytes = static_cast<uint32_t>(frames * file.bytes_per_frame);
  return static_cast<uint32_t>(rescale(frames, reader.media_scale, file.rate));
}

}  // namespace

QTSFile *QTSFileOpen(const char *name, uint32_t track) {
  if (!start_quicktime()) return nullptr;
  char path[256];
  if (!full_path(name, path)) return nullptr;
  std::string error;
  std::unique_ptr<MovieSource> source = open_file_source(path, error);
  if (!source) return nullptr;
  auto reader = std::make_unique<SoundReader>();
  reader->movie = QtMovie::open(std::move(source), error);
  if (!reader->movie) return nullptr;
  QtMovie &movie = *reader->movie;
  const QtTrack *video = nullptr;
  const QtTrack *sound = nullptr;
  uint32_t wanted = track == 0 ? 1 : track;
  for (const QtTrack &t : movie.tracks) {
    if (t.handler == fourcc_be("vide") && t.enabled && video == nullptr) video = &t;
    if (t.handler == fourcc_be("soun") && --wanted == 0) sound = &t;
  }
  if (sound == nullptr) return nullptr;
  reader->sound = QtSoundReader::create(movie, *sound, error);
  if (!reader->sound) return nullptr;
  reader->media_scale = sound->media_time_scale;
  auto *file = static_cast<QTSFile *>(tovmalloc(sizeof(QTSFile)));
  if (file == nullptr) return nullptr;
  std::memset(file, 0, sizeof *file);
  const QtSoundReader &s = *reader->sound;
  file->rate = s.rate();
  file->bits = s.bits();
  file->channels = s.channels();
  file->bytes_per_frame = s.frame_bytes();
  // Movie time now counts in the sound media's units; the stored sound bounds its length.
  file->time_scale = sound->media_time_scale;
  const uint64_t stored = rescale(s.frames(), sound->media_time_scale, s.rate());
  const uint64_t media_duration = std::min<uint64_t>(sound->media_duration, stored);
  file->total_bytes = static_cast<uint32_t>(std::min<uint64_t>(media_duration * file->bytes_per_frame, UINT32_MAX));
  const uint64_t movie_duration = rescale(movie.duration, file->time_scale, movie.time_scale);
  file->total_duration = file->remaining_duration = static_cast<uint32_t>(std::min<uint64_t>(
      std::max(movie_duration, media_duration), UINT32_MAX));
  file->video_rate_denominator = static_cast<uint32_t>(std::min<uint64_t>(movie_duration, UINT32_MAX));
  if (video != nullptr) file->video_rate_numerator = video->sample_count * file->time_scale;
  const uint64_t buffer_bytes = 2ull * file->rate * file->bytes_per_frame;
  file->sound_buffer = buffer_bytes <= 0xFFFFFFBFu ? static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(buffer_bytes))) : nullptr;
  file->movie = reader.release();
  file->sound_track = const_cast<QtTrack *>(sound);
  if (file->sound_buffer == nullptr) {
    free_qtsfile(file);
    return nullptr;
  }
  return file;
}

uint32_t QTSFileGet(QTSFile *file, void *buffer, uint32_t wanted) {
  if (file == nullptr || buffer == nullptr) return 0;
  auto *out = static_cast<uint8_t *>(buffer);
  uint32_t delivered = 0;
  for (;;) {
    if (file->pending_bytes > 0) {
      const uint32_t take = std::min(file->pending_bytes, wanted - delivered);
      std::memcpy(out + delivered, file->pending, take);
      file->pending += take;
      file->pending_bytes -= take;
      delivered += take;
    }
    if (delivered == wanted) return delivered;
    const uint32_t rendered = render_span(*file);
    if (rendered == 0) {
      if (delivered == 0 && wanted >= 16) {
        std::memset(out, file->bits == 8 ? 0x80 : 0x00, 16);
        return 16;
      }
      return delivered;
    }
    file->position += rendered;
    file->remaining_duration -= std::min(file->remaining_duration, rendered);
  }
}

void QTSFileGoto(QTSFile *file, uint32_t milliseconds) {
  if (file == nullptr) return;
  const uint64_t position = static_cast<uint64_t>(milliseconds) * file->time_scale / 1000;
  file->position = static_cast<uint32_t>(std::min<uint64_t>(position, UINT32_MAX));
  file->pending_bytes = 0;
  file->remaining_duration = position < file->total_duration ? static_cast<uint32_t>(file->total_duration - position) : 0;
}

void QTSFileClose(QTSFile *file) {
  if (file != nullptr) free_qtsfile(file);
}

void TOVQTShutdown(void) { tov::media::qt_shutdown(); }
