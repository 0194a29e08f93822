// The detection chain of GFileOpen: each reader in a fixed order is offered the name
// (with its default extension when the name has none) until one accepts it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/self_play.h"
#include "gfile_internal.h"
#include "list_file.h"
#include "media/rla/rla_file.h"
#include "media/sound/sfile.h"
#include "morvel/morvel_handle.h"
#include "platform/file_calls.h"
#include "platform/file_names.h"
#include "tov_flic.h"
#include "tov_path.h"
#include "tov_quicktime.h"
#include "vemo/vemo_reader.h"

namespace tov {

namespace {

constexpr uint32_t kStillMaxSide = 4096;
constexpr uint64_t kJpegStillLimit = 1500000;

// The name a probe works with: the name as given, or, when it has no extension, with the
// probe's default extension appended and found whatever the case of its letters.
struct ProbeName {
  char text[kListNameMax + 1] = {};
  bool appended = false;
  bool fits = false;
  ProbeName(const char *given, const char *default_extension) {
    std::string name = given;
    if (default_extension != nullptr && HasExtension(given) == nullptr) {
      name = platform::find_file_any_case(name + default_extension);
      appended = true;
    }
    fits = name.size() <= kListNameMax;
    if (fits) std::strcpy(text, name.c_str());
  }
};

bool file_exists(const char *name) {
  TOVFile *file = TOVFileOpen(0, name, TOVFILE_READ);
  TOVFileClose(file);
  return file != nullptr;
}

bool extension_is(const char *name, const char *extension) {
  const char *found = HasExtension(name);
  return found != nullptr && platform::equal_no_case(found, extension);
}

void accept(GFile &file, const char *name, uint32_t code, const char *type_text) {
  std::strcpy(file.name, name);
  std::strcpy(file.type_text, type_text);
  file.type_code = code;
}

// A rate from a frame time: negative, minus 10 µs units; positive, milliseconds.
void rate_from_frame_time(GFile &file, int32_t frame_time) {
  if (frame_time < 0) {
    file.source_rate_numerator = 100000;
    file.source_rate_denominator = static_cast<uint32_t>(-static_cast<int64_t>(frame_time));
  } else {
    file.source_rate_numerator = 1000;
    file.source_rate_denominator = static_cast<uint32_t>(frame_time);
  }
}

bool probe_wave(const char *given) {
  ProbeName probe(given, ".wav");
  if (!probe.fits) return false;
  TOVFile *in = TOVFileOpen(0, probe.text, TOVFILE_READ);
  uint8_t head[12] = {};
  const bool wave = TOVFileGetNB(in, head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                    std::memcmp(head + 8, "WAVE", 4) == 0;
  TOVFileClose(in);
  return wave;
}

bool probe_flic(GFile &file, const char *given) {
  TOVFlic *flic = TOVFlicOpen(given);
  if (flic == nullptr) return false;
  char opened[256];
  TOVFlicGetName(flic, opened);
  if (std::strlen(opened) > kListNameMax) {
    TOVFlicClose(flic);
    return false;
  }
  accept(file, opened, GFILE_FLIC, "Flic");
  file.flic = flic;
  file.frames = flic->frames;
  file.source_width = flic->width;
  file.source_height = flic->height;
  rate_from_frame_time(file, flic->frame_time);
  file.depth = 8;
  return true;
}

void take_morvel(GFile &file, MorvHandle *morvel, const char *name) {
  accept(file, name, GFILE_MORVEL, "Morvel");
  file.morvel = morvel;
  file.frames = morvel->header.frame_count;
  file.source_width = morvel->header.width;
  file.source_height = morvel->header.height;
  rate_from_frame_time(file, morvel->header.frame_time);
  file.depth = 8;
  for (int k = 0; k < kMorvTrackCount; ++k) {
    file.sound_tracks[k] = morvel->header.tracks[k];
    if (morvel->header.tracks[k] != 0) file.has_sound = 1;
  }
}

bool probe_morvel(GFile &file, const char *given) {
  ProbeName probe(given, ".mrv");
  if (!probe.fits) return false;
  MorvHandle *morvel = MorvOpen(MorvSource::file(probe.text), 0, -1);
  if (morvel == nullptr) return false;
  take_morvel(file, morvel, probe.text);
  return true;
}

void take_vemo(GFile &file, VemoReader *reader, const char *name) {
  accept(file, name, GFILE_VEMO, "Vemo");
  auto *vemo = new VemoInput;
  vemo->reader = reader;
  file.vemo = vemo;
  file.frames = reader->frame_count;
  file.source_rate_numerator = reader->rate_numerator;
  file.source_rate_denominator = reader->rate_denominator;
  file.source_width = reader->shown_width;
  file.source_height = reader->shown_height;
  file.depth = 32;
  file.has_alpha = (reader->object_flags & kVemoOpenAlpha) != 0 ? 1 : 0;
  for (uint32_t k = 0; k < reader->track_count && k < 8; ++k) {
    if (k < 7) file.sound_tracks[k] = reader->track_formats[k];
    vemo->track_ids[k] = reader->track_ids[k];
    file.has_sound = 1;
  }
}

bool probe_vemo(GFile &file, const char *given) {
  ProbeName probe(given, ".vmo");
  if (!probe.fits) return false;
  VemoSelectSoundTracks(0, nullptr);
  VemoReader *reader = VemoOpenReader(probe.text, 0x8104000);
  if (reader == nullptr) return false;
  take_vemo(file, reader, probe.text);
  return true;
}

// A video inside a self-playing program: its command area names the video's offset.
bool probe_executable(GFile &file, const char *given) {
  if (!has_self_play_name(given)) return false;
  const std::optional<uint64_t> clip = read_self_play_offset(given);
  if (!clip || *clip > static_cast<uint64_t>(INT64_MAX)) return false;
  const auto offset = static_cast<off_t>(*clip);
  const int fd = platform::file_open_regular(given, O_RDONLY, 0);
  if (fd < 0) return false;
  if (::lseek(fd, offset, SEEK_SET) == offset) {
    if (MorvHandle *morvel = MorvOpen(MorvSource::from_descriptor(fd), kMorvOpenDescriptor, -1)) {
      take_morvel(file, morvel, given);
      file.executable_file = fd + 1;
      file.executable_offset = static_cast<uint64_t>(offset);
      return true;
    }
  }
  if (::lseek(fd, offset, SEEK_SET) == offset) {
    VemoSelectSoundTracks(0, nullptr);
    if (VemoReader *reader = VemoOpenReader(vemo_handle_argument(fd), 0x8b04000)) {
      take_vemo(file, reader, given);
      file.executable_file = fd + 1;
      file.executable_offset = static_cast<uint64_t>(offset);
      return true;
    }
  }
  ::close(fd);
  return false;
}

bool probe_rla(GFile &file, const char *given) {
  ProbeName probe(given, ".rla");
  if (!probe.fits) return false;
  RLAFile *rla = RLAFileOpen(probe.text);
  if (rla == nullptr) return false;
  accept(file, probe.text, GFILE_RLA, "RLA still image");
  file.rla = rla;
  file.source_width = rla->output_width;
  file.source_height = rla->height;
  file.frames = 1;
  file.depth = 32;
  file.has_alpha = 1;
  return true;
}

struct StillKind {
  ImageFormat format;
  const char *extension;
  uint32_t code;
  const char *type_text;
};

constexpr StillKind kBmp{ImageFormat::kBmp, ".bmp", GFILE_BMP, "BMP still image"};
constexpr StillKind kPcx{ImageFormat::kPcx, ".pcx", GFILE_PCX, "PCX still image"};
constexpr StillKind kTga{ImageFormat::kTga, ".tga", GFILE_TGA, "TGA still image"};
constexpr StillKind kPng{ImageFormat::kPng, ".png", GFILE_PNG, "PNG still image"};
constexpr StillKind kTiff{ImageFormat::kTiff, ".tif", GFILE_TIFF, "TIF still image"};
constexpr StillKind kJpeg{ImageFormat::kJpeg, ".jpg", GFILE_JPEG, "JPEG still image"};
constexpr StillKind kGif{ImageFormat::kGif, ".gif", GFILE_GIF, "GIF still image"};

bool has_alpha_channel(const StillKind &kind, const ImageInfo &info) {
  if (kind.code == GFILE_TGA) return info.bits == 24 && info.alpha_bits == 8;
  if (kind.code == GFILE_TIFF)
    return (info.bits == 24 && info.tiff_samples == 4 && info.tiff_photometric == 2) ||
           (info.tiff_samples == 2 && info.tiff_photometric <= 1);
  return false;
}

// A still image the image module reads; limited tells whether sides above 4,096 are refused.
bool probe_still(GFile &file, const char *given, const StillKind &kind, bool limited) {
  ProbeName probe(given, kind.extension);
  if (!probe.fits) return false;
  ImageInfo info;
  if (!image_info(kind.format, probe.text, info)) return false;
  if (limited && (info.width == 0 || info.height == 0 || info.width > kStillMaxSide || info.height > kStillMaxSide))
    return false;
  if (kind.code == GFILE_TIFF && info.tiff_compression == 5) return false;
  if (kind.code == GFILE_JPEG && (tovfilesize(probe.text) >= kJpegStillLimit || extension_is(probe.text, ".mov") ||
                                  extension_is(probe.text, ".qt")))
    return false;
  accept(file, probe.text, kind.code, kind.type_text);
  auto *still = new StillInput;
  still->format = kind.format;
  still->alpha_loader = has_alpha_channel(kind, info);
  file.still = still;
  file.has_alpha = still->alpha_loader ? 1 : 0;
  file.source_width = info.width;
  file.source_height = info.height;
  file.frames = 1;
  file.depth = info.bits < 8 ? 8 : info.bits > 8 ? 24 : 8;
  return true;
}

enum class Probe { kAccepted, kRefused, kSkipToQuickTime };

Probe probe_avi(GFile &file, const char *given) {
  ProbeName probe(given, ".avi");
  if (!probe.fits) return Probe::kRefused;
  if (probe.appended && !file_exists(probe.text)) return Probe::kSkipToQuickTime;
  std::string error;
  std::unique_ptr<media::AviReader> reader = media::AviReader::open_file(probe.text, error);
  if (reader == nullptr || !reader->has_video()) return Probe::kRefused;
  if (!reader->video_error().empty()) return Probe::kSkipToQuickTime;
  media::FrameView view;
  if (reader->frame_count() == 0 || !reader->read_frame(0, view, error)) return Probe::kSkipToQuickTime;
  const media::AviStreamHeader &header = reader->video_header();
  accept(file, probe.text, GFILE_AVI, "AVI");
  auto *avi = new AviInput;
  file.frames = reader->frame_count();
  file.source_rate_numerator = header.rate;
  file.source_rate_denominator = header.scale;
  file.source_width = static_cast<uint32_t>(view.width);
  file.source_height = static_cast<uint32_t>(view.height);
  file.depth = static_cast<uint32_t>(view.bits);
  avi->first_frame = header.start;
  // Our own writer stores an 18-byte PCM format; any PCM format of 16 bytes or more counts.
  const media::AviSoundFormat *sound = reader->sound_stream_count() > 0 ? reader->sound_format(0) : nullptr;
  if (sound != nullptr && sound->tag == 1 && sound->format_bytes >= 16) {
    file.has_sound = 1;
    const uint64_t bytes = reader->sound_length(0) * sound->channels * sound->bits / 8;
    avi->sound_bytes_per_frame = static_cast<uint32_t>(std::min<uint64_t>(bytes / file.frames, UINT32_MAX));
  }
  avi->reader = std::move(reader);
  file.avi = avi;
  return Probe::kAccepted;
}

bool probe_quicktime(GFile &file, const char *given) {
  ProbeName probe(given, ".mov");
  if (!probe.fits || !file_exists(probe.text)) return false;
  QTFile *movie = QTFileOpen(probe.text, file.rates_given[0], file.rates_given[1]);
  if (movie == nullptr) return false;
  accept(file, probe.text, GFILE_QUICKTIME, "QuickTime");
  file.quicktime = movie;
  file.source_width = static_cast<uint32_t>(movie->width);
  file.source_height = static_cast<uint32_t>(movie->height);
  file.source_rate_numerator = movie->rate_numerator;
  file.source_rate_denominator = movie->rate_denominator;
  file.frames = movie->frames;
  file.depth = static_cast<uint32_t>(movie->bits);
  file.has_sound = movie->has_sound != 0 ? 1 : 0;
  file.has_alpha = movie->has_alpha != 0 ? 1 : 0;
  return true;
}

// Any input the sound reader takes: a 4 × 4 black picture at 15 frames per second that
// lasts as long as the sound (one frame more, so a sound shorter than a frame still has
// one). The sound reader is only asked what the input holds and closed again.
bool probe_sound_only(GFile &file, const char *given) {
  SFile *sound = SFileOpen(given, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (sound == nullptr) return false;
  const bool fits = std::strlen(sound->name) <= kListNameMax;
  if (fits) {
    accept(file, sound->name, GFILE_SOUND_ONLY, "Sound-only");
    file.source_width = 4;
    file.source_height = 4;
    file.depth = 8;
    file.has_sound = 1;
    // A format without a rate or a sample size gives no length: one frame.
    const uint64_t bytes_per_second = uint64_t{sound->src.rate} * sound->src.frame_bytes;
    const uint64_t frames = bytes_per_second == 0 ? 1 : mul_div(sound->total, 15, bytes_per_second) + 1;
    file.frames = static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
  }
  SFileClose(sound);
  return fits;
}

constexpr uint64_t kRawHeaderBytes = 20;

// A frame is a run of tagged records ended by a tag other than 0: tag 1 with width ×
// height pixel bytes, any other tag without pixels (the frame repeats the previous
// picture). So each frame takes at least its closing tag, and a pixel record its pixels.
// A header that promises more frames than the file has tags for is damage; so is a file
// whose frames hold no pixel record, or whose first pixel record the file cannot hold:
// the picture's size is then bounded by nothing the file holds. Both are refused before
// anything is sized by them. Leaves the file at the first frame.
bool raw_claims_fit(TOVFile *in, uint32_t frames, uint64_t pixels) {
  const uint64_t size = TOVFileSize(in);
  if (size < kRawHeaderBytes || frames > (size - kRawHeaderBytes) / 4) return false;
  bool fits = false;
  for (uint32_t frame = 0; frame < frames && !TOVFileAtEnd(in);) {
    const uint32_t tag = TOVFileGet32(in);
    if (tag == 1) {
      fits = pixels <= size - std::min(size, TOVFileGetPos(in));
      break;
    }
    if (tag == 0)
      TOVFileSetPos(in, TOVFileGetPos(in) + 768);
    else
      ++frame;
  }
  TOVFileSetPos(in, kRawHeaderBytes);
  return fits;
}

bool probe_raw(GFile &file, const char *given) {
  ProbeName probe(given, ".raw");
  if (!probe.fits) return false;
  TOVFile *in = TOVFileOpen(4096, probe.text, TOVFILE_READ);
  uint8_t magic[4] = {};
  if (TOVFileGetNB(in, magic, 4) != 4 || std::memcmp(magic, "RAWB", 4) != 0) {
    TOVFileClose(in);
    return false;
  }
  const uint32_t frames = TOVFileGet32(in), width = TOVFileGet32(in), height = TOVFileGet32(in);
  const auto speed = static_cast<int32_t>(TOVFileGet32(in));
  if (!raw_claims_fit(in, frames, uint64_t{width} * height)) {
    TOVFileClose(in);
    return false;
  }
  accept(file, probe.text, GFILE_RAW, "");
  file.raw_file = in;
  file.frames = frames;
  file.source_width = width;
  file.source_height = height;
  // The file's own convention: positive 10 µs units, else minus milliseconds.
  rate_from_frame_time(file, speed > 0 ? -speed : (speed == INT32_MIN ? INT32_MAX : -speed));
  file.depth = 8;
  return true;
}

bool probe_stills_before_avi(GFile &file, const char *given) {
  if (probe_still(file, given, kBmp, true) || probe_still(file, given, kPcx, true) ||
      probe_still(file, given, kTga, true))
    return true;
  if (file.keep_alpha != 0 && probe_quicktime(file, given)) return true;
  return probe_still(file, given, kPng, true);
}

}  // namespace

bool gfile_detect(GFile &file, const char *given) {
  if (HasExtension(given) != nullptr && !file_exists(given)) return false;
  if (!probe_wave(given)) {
    if (probe_flic(file, given) || probe_morvel(file, given) || probe_vemo(file, given) ||
        probe_executable(file, given) || probe_rla(file, given) || probe_stills_before_avi(file, given))
      return true;
    const Probe avi = probe_avi(file, given);
    if (avi == Probe::kAccepted) return true;
    // A missing default ".avi" or an AVI of a refused codec goes straight to QuickTime.
    if (avi == Probe::kRefused &&
        (probe_still(file, given, kTiff, false) || probe_still(file, given, kJpeg, false)))
      return true;
    if (probe_quicktime(file, given) || probe_still(file, given, kGif, false)) return true;
  }
  if (probe_sound_only(file, given)) return true;
  return probe_raw(file, given);
}

}  // namespace tov
