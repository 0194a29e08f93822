// Opening a sound source: wave and headerless files, Morvel and Vemo files, self-playing
// programs and movies; the cut range; reset, close and the command-line switches.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/self_play.h"
#include "core/text.h"
#include "media/gfile/list_file.h"
#include "media/sound/sfile.h"
#include "morvel/morvel_handle.h"
#include "platform/file_calls.h"
#include "platform/file_names.h"
#include "tov_memory.h"
#include "tov_path.h"
#include "tov_text.h"
#include "vemo/vemo_reader.h"

namespace tov {
namespace {

// Opening a sound means probing: a zeroed record goes from one opener to the next until one
// accepts the file and sets its kind, source format, total and handle. A kind that is set although
// the opener failed means the file was recognised and the failure already reported, so probing
// stops. After that come the read buffer, the output format and the cut range, in that order, and
// a failure on the way ends in SFileClose, which also takes half-filled records. Reset returns to
// the start of the cut range, not of the file.
constexpr uint32_t kFileBuffer = 16384;

SFileFormat make_format(uint32_t rate, uint32_t bits, uint32_t channels) {
  return SFileFormat{rate, bits, channels, bits * channels / 8};
}

// The name with the extension added when it has none (cut to the record's 128 bytes), as
// found in its folder whatever the case of its letters.
void name_with_default(char *destination, const char *name, const char *extension) {
  copy_cut(destination, 128, name, std::strlen(name));
  // The strict comparison leaves room for the closing zero: 123 characters plus ".wav" make 127
  // and fit, 124 do not and the name stays without an extension.
  if (HasExtension(destination) == nullptr && std::strlen(destination) + std::strlen(extension) < 128) {
    std::strcat(destination, extension);
  }
  const std::string found = platform::find_file_any_case(destination);
  std::memcpy(destination, found.c_str(), found.size() + 1);  // only the case of letters differs
}

// Little-endian whatever the host: 44 AC 00 00 in hex gives 44100.
uint32_t load_u32(const uint8_t *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// Reads a RIFF wave header: PCM only, 1 or 2 channels, 8 or 16 bits, a rate above 0. The
// data size is cut to what the file holds.
bool read_wave_header(SFile *sfile) {
  TOVFile *file = sfile->file;
  const uint64_t size = TOVFileSize(file);
  uint8_t head[12];
  if (TOVFileGetNB(file, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_format = false;
  uint64_t at = 12;
  // This condition also keeps the data start at or below the file size, so the subtraction that
  // cuts the data length cannot wrap. Positions are 64-bit, so a huge chunk length ends the loop
  // instead of wrapping around.
  while (at + 8 <= size) {
    uint8_t chunk[8];
    TOVFileSetPos(file, at);
    if (TOVFileGetNB(file, chunk, 8) != 8) return false;
    const uint64_t length = load_u32(chunk + 4);
    const uint64_t body = at + 8;
    // A data chunk ahead of the format is stepped over like an unknown one, and once a format is
    // accepted later ones are ignored.
    if (!have_format) {
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        uint8_t format[16];
        if (length < 16 || TOVFileGetNB(file, format, 16) != 16) return false;
        const uint32_t tag = format[0] | format[1] << 8;
        const uint32_t channels = format[2] | format[3] << 8;
        const uint32_t rate = load_u32(format + 4);
        const uint32_t bits = format[14] | format[15] << 8;
        if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0) return false;
        sfile->src = make_format(rate, bits, channels);
        have_format = true;
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      sfile->data_start = body;
      sfile->total = std::min(length, size - body);
      return true;
    }
    // RIFF pads odd chunks to an even length: a body at 44 with 5 bytes puts the next chunk at 50.
    at = body + length + (length & 1);
  }
  return false;
}

// A raw_format of 0 asks for a wave header, anything else describes headerless data. On failure
// the file is closed, its field cleared and kind left at 0, because the caller goes on to try
// other kinds on the same record.
bool open_file_source(SFile *sfile, uint32_t raw_format, uint64_t raw_offset) {
  sfile->file = TOVFileOpen(kFileBuffer, sfile->name, TOVFILE_READ);
  if (sfile->file == nullptr) return false;
  if (raw_format == 0) {
    if (!read_wave_header(sfile)) {
      TOVFileClose(sfile->file);
      sfile->file = nullptr;
      return false;
    }
  } else {
    const uint64_t size = TOVFileSize(sfile->file);
    const uint32_t rate = raw_format >> 3;
    if (size == 0 || rate == 0) {
      TOVFileClose(sfile->file);
      sfile->file = nullptr;
      return false;
    }
    // Empty files were refused above, so size - 1 cannot wrap. An offset at or past the end leaves
    // the last byte, which keeps the total above zero.
    sfile->data_start = raw_offset >= size ? size - 1 : raw_offset;
    sfile->total = size - sfile->data_start;
    // Bit 0 means stereo, bit 1 means 16 bits, and the rate sits from bit 3 up: 88203 is 11025 × 8
    // + 3, so 16-bit stereo at 11025.
    sfile->src = make_format(rate, (raw_format & 2) != 0 ? 16 : 8, (raw_format & 1) != 0 ? 2 : 1);
  }
  TOVFileSetPos(sfile->file, sfile->data_start);
  std::strcpy(sfile->type, "Wave");
  sfile->kind = SFILE_KIND_FILE;
  sfile->size = kFileBuffer;
  return true;
}

// A self-playing program: the clip at the offset its command area names, as Morvel or Vemo.
bool open_selfplay(SFile *sfile, const char *name, uint32_t track, bool *reported) {
  if (!has_self_play_name(name)) return false;
  const std::optional<uint64_t> offset = read_self_play_offset(name);
  if (!offset) return false;
  const int fd = platform::file_open_regular(name, O_RDONLY, 0);
  if (fd < 0) return false;
  // The record holds the descriptor before the openers run, so when one recognises the clip and
  // then fails, SFileClose still closes it.
  sfile->selfplay_fd = fd;
  for (auto opener : {sfile_open_morvel, sfile_open_vemo}) {
    // Both openers read through the same descriptor, so the position is set again before each try.
    if (::lseek(fd, static_cast<off_t>(*offset), SEEK_SET) < 0) break;
    if (opener(sfile, nullptr, fd, track)) return true;
    if (sfile->kind != 0) {
      *reported = true;  // the clip opened but holds no sound: its message stands
      return false;
    }
  }
  ::close(fd);
  // Back to -1, or closing the record later would close this descriptor number a second time.
  sfile->selfplay_fd = -1;
  return false;
}

bool open_movie(SFile *sfile, const char *name, uint32_t track) {
  char tried[128];
  name_with_default(tried, name, ".avi");
  std::unique_ptr<SFileSource> source = open_avi_sound(tried, track);
  if (source == nullptr) {
    name_with_default(tried, name, ".mov");
    source = open_quicktime_sound(tried, track);
  }
  if (source == nullptr || source->rate == 0 || (source->bits != 8 && source->bits != 16) ||
      (source->channels != 1 && source->channels != 2)) {
    return false;
  }
  std::strcpy(sfile->name, tried);
  std::snprintf(sfile->type, sizeof sfile->type, "%s", source->type);
  sfile->src = make_format(source->rate, source->bits, source->channels);
  // Drops a partial frame at the end, so the length is a whole number of frames.
  sfile->total = source->total_bytes - source->total_bytes % sfile->src.frame_bytes;
  sfile->frame_time = source->frame_time;
  sfile->kind = SFILE_KIND_MOVIE;
  sfile->size = kFileBuffer;
  // The record is raw zeroed memory with an untyped field, so ownership leaves the smart pointer
  // here and ends with the delete in sfile_close_source.
  sfile->movie = source.release();
  return true;
}

// Tries the kinds after a wave file. False after a report.
bool open_other_kinds(SFile *sfile, const char *name, uint32_t track) {
  char tried[128];
  name_with_default(tried, name, ".mrv");
  if (sfile_open_morvel(sfile, tried, -1, track)) return true;
  if (sfile->kind != 0) return false;
  name_with_default(tried, name, ".vmo");
  if (sfile_open_vemo(sfile, tried, -1, track)) return true;
  if (sfile->kind != 0) return false;
  bool reported = false;
  // Takes the caller's name without a default extension. The temporary string lives until the
  // whole condition is evaluated, so the pointer stays valid during the call.
  if (open_selfplay(sfile, platform::find_file_any_case(name).c_str(), track, &reported)) return true;
  if (reported) return false;
  if (open_movie(sfile, name, track)) return true;
  sfile_report(sfile, kOpenError, 2);
  return false;
}

// A start or end value in milliseconds: frame numbers of video sources become times.
int64_t to_milliseconds(int32_t value, uint32_t frame_time, bool is_start) {
  // Widened before the negation, since the lowest 32-bit value has no positive counterpart.
  const int64_t magnitude = value < 0 ? -int64_t{value} : value;
  if (value >= 0 || frame_time == 0) return magnitude;
  // A negative value is a frame number counted from 1. A start frame begins after the frames
  // before it, while an end frame is included: at frame time 4000, start -26 gives 1000 ms and end
  // -50 gives 2000 ms, so frames 26 to 50 last one second.
  const int64_t frames = is_start ? std::max<int64_t>(magnitude - 1, 0) : magnitude;
  return frames * frame_time / 100;
}

void apply_cut(SFile *sfile, int32_t start, int32_t end, uint32_t extra_start_ms) {
  const int64_t start_ms = to_milliseconds(start, sfile->frame_time, true) + extra_start_ms;
  const int64_t end_ms = to_milliseconds(end, sfile->frame_time, false);
  if (start_ms + end_ms == 0) return;
  const uint64_t per_second = uint64_t{sfile->src.rate} * sfile->src.frame_bytes;
  const uint32_t frame = sfile->src.frame_bytes;
  uint64_t skip = mul_div(per_second, static_cast<uint64_t>(start_ms), 1000);
  // Whole frames only, or samples and channels would be read out of step: 7 ms at 88200 bytes per
  // second is 617 bytes, cut to 616 for 4-byte frames.
  skip -= skip % frame;
  // A start at or past the end is ignored together with the end value, and the sound stays whole.
  if (skip >= sfile->total) return;
  sfile->total -= skip;
  // An end before the start, such as 0 for none given, plays to the end of the source. An end
  // equal to the start gives an empty sound.
  if (end_ms >= start_ms) {
    uint64_t limit = mul_div(per_second, static_cast<uint64_t>(end_ms - start_ms), 1000);
    limit -= limit % frame;
    sfile->total = std::min(sfile->total, limit);
  }
  switch (sfile->kind) {
    case SFILE_KIND_FILE:
      sfile->data_start += skip;
      TOVFileSetPos(sfile->file, sfile->data_start);
      break;
    case SFILE_KIND_MOVIE:
      sfile->movie_start = skip;
      movie_of(sfile)->seek(skip);
      break;
    default:
      // These kinds are not positioned by byte here, so the bytes to pass over are noted for
      // reading. The second copy survives the reading and lets SFileReset restore the first.
      sfile->skip = sfile->start_skip = skip;
      break;
  }
}

// Takes the read buffer at the open, so that a source whose buffer cannot be had is
// refused, as the media readers refuse what memory cannot hold, rather than read as
// silence. False after the report.
bool take_read_buffer(SFile *sfile) {
  sfile->buffer = static_cast<uint8_t *>(tovmalloc(sfile->size));
  if (sfile->buffer != nullptr) return true;
  sfile_report(sfile, kOutOfMemory, 2);
  return false;
}

void free_record(SFile *sfile) {
  std::memset(static_cast<void *>(sfile), 0, sizeof *sfile);
  tovfree(sfile);
}

}  // namespace

uint64_t sound_bytes_as(uint64_t bytes, const SFileFormat &from, const SFileFormat &to) {
  // A 64-bit count times two 32-bit factors just fits 128 bits. For example, 11025 bytes of 8-bit
  // mono at 11025 become 88200 bytes as 16-bit stereo at 22050.
  const SoundWide numerator = static_cast<SoundWide>(bytes) * to.rate * to.frame_bytes;
  const uint64_t denominator = uint64_t{from.frame_bytes} * from.rate;
  if (denominator == 0) return 0;
  const SoundWide r = numerator / denominator;
  return r > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(r);
}

void sfile_report(const SFile *sfile, const char *text, int32_t kind) {
  if (sfile->callback != nullptr) sfile->callback(text, kind);
}

SFile *sfile_open(const char *name, SFileFormat wanted, int32_t start, int32_t end, uint32_t extra_start_ms,
                  uint32_t track, uint32_t raw_format, uint64_t raw_offset, MessageCallback callback, uint32_t depth) {
  if (name == nullptr) {
    if (callback != nullptr) callback(kOpenError, 2);
    return nullptr;
  }
  void *block = tovmalloc(sizeof(SFile));
  if (block == nullptr) {
    if (callback != nullptr) callback(kOpenError, 2);
    return nullptr;
  }
  auto *sfile = static_cast<SFile *>(std::memset(block, 0, sizeof(SFile)));
  sfile->callback = callback;
  sfile->list_depth = depth;
  // Zero is a valid descriptor, so the cleared record needs -1 to say there is none.
  sfile->selfplay_fd = -1;
  name_with_default(sfile->name, name, ".wav");

  const bool is_list = is_list_name(sfile->name);
  // The other kinds get the caller's name rather than the stored one, which may already end in
  // ".wav" and would then not receive their own extensions.
  const bool opened = is_list ? sfile_open_list(sfile, wanted)
                               : open_file_source(sfile, raw_format, raw_offset) || open_other_kinds(sfile, name, track);
  if (!opened || (!is_list && !take_read_buffer(sfile))) {
    SFileClose(sfile);
    return nullptr;
  }
  if (!is_list) {
    // A requested value outside the supported ones falls back to the source's: 12 bits on a 16-bit
    // file gives 16. Lists have settled their output format while measuring members.
    sfile->out = make_format(wanted.rate != 0 ? wanted.rate : sfile->src.rate,
                             wanted.bits == 8 || wanted.bits == 16 ? wanted.bits : sfile->src.bits,
                             wanted.channels == 1 || wanted.channels == 2 ? wanted.channels : sfile->src.channels);
  }
  // Has to come before the two lines below, which take the shortened total.
  apply_cut(sfile, start, end, extra_start_ms);
  sfile->remaining = sfile->total;
  sfile->end_flag = sfile->total == 0;
  return sfile;
}

void sfile_reset_source(SFile *sfile) {
  // Empties the read buffer, or bytes from the old position would be delivered first.
  sfile->fill = sfile->position = 0;
  switch (sfile->kind) {
    case SFILE_KIND_FILE:
      TOVFileSetPos(sfile->file, sfile->data_start);
      break;
    case SFILE_KIND_MORVEL:
      MorvSeekFrame(morvel_of(sfile), 1);
      break;
    case SFILE_KIND_MOVIE:
      movie_of(sfile)->seek(sfile->movie_start);
      break;
    case SFILE_KIND_LIST:
      sfile_rewind_list(sfile);
      break;
    case SFILE_KIND_VEMO:
      VemoSeekFrame(vemo_of(sfile), 1, 0);
      break;
    case 0:
      break;
  }
}

void sfile_close_source(SFile *sfile) {
  TOVFileClose(sfile->file);
  sfile->file = nullptr;
  MorvClose(morvel_of(sfile));
  sfile->morvel = nullptr;
  VemoDestroyTrackDecoder(track_of(sfile));
  sfile->track = nullptr;
  VemoCloseReader(vemo_of(sfile));
  sfile->vemo = nullptr;
  delete movie_of(sfile);
  sfile->movie = nullptr;
  if (sfile->selfplay_fd >= 0) ::close(sfile->selfplay_fd);
  sfile->selfplay_fd = -1;
  tovfree(sfile->buffer);
  sfile->buffer = nullptr;
}

}  // namespace tov

using namespace tov;

SFile *SFileOpen(const char *name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start, int32_t end,
                 uint32_t track, uint32_t raw_format, uint32_t raw_offset_low, uint32_t raw_offset_high,
                 MessageCallback callback) {
  const SFileFormat wanted{rate, bits, channels, 0};
  return sfile_open(name, wanted, start, end, 0, track, raw_format,
                    uint64_t{raw_offset_high} << 32 | raw_offset_low, callback, 0);
}

void SFileReset(SFile *sfile) {
  if (sfile == nullptr) return;
  sfile_reset_source(sfile);
  sfile->remaining = sfile->total;
  sfile->skip = sfile->start_skip;
  sfile->end_flag = sfile->total == 0;
  sfile->source_done = 0;
  sfile->out_frames = sfile->src_frames = 0;
  // The walk over the list has been rewound, so the member still open no longer matches it and has
  // to go.
  SFileClose(sfile->member);
  sfile->member = nullptr;
}

void SFileClose(SFile *sfile) {
  if (sfile == nullptr) return;
  sfile_close_source(sfile);
  TOVFileClose(sfile->list);
  // A member can be a list with its own open member, so this recurses until there is none. The
  // record is cleared and freed last because the calls above still read it.
  SFileClose(sfile->member);
  free_record(sfile);
}

int SFileCommandLine(char *command_line, uint32_t *rate, uint32_t *bits, uint32_t *channels, int32_t *start,
                     int32_t *end, uint32_t *track, uint32_t *raw_format, uint32_t *raw_skip) {
  if (command_line == nullptr) return 0;
  const auto set = [](auto *out, int32_t value) {
    if (out != nullptr) *out = static_cast<std::remove_pointer_t<decltype(out)>>(value);
  };
  set(rate, GetSwitchNum(command_line, 'R', 0));
  set(channels, GetSwitchNum(command_line, 'C', 0));
  set(bits, GetSwitchNum(command_line, 'B', 0));
  set(start, GetSwitchNum(command_line, 'S', 0));
  set(end, GetSwitchNum(command_line, 'E', 0));
  set(track, GetSwitchNum(command_line, 'T', 0));
  const int32_t type = GetSwitchNum(command_line, 'Y', 0);
  int32_t word = type;
  int32_t skip = 0;
  // Types 1 to 5 are turned into the packed word that open_file_source takes apart: type 4 with
  // rate 22050 gives 3 + 176400 = 176403, 16-bit stereo. Other values pass through unchanged, and
  // their skip stays 0.
  if (type >= 1 && type <= 5) {
    const int32_t raw_rate = GetSwitchNum(command_line, 'D', 11025);
    word = (type - 1) + static_cast<int32_t>(static_cast<uint32_t>(raw_rate) << 3);
    skip = GetSwitchNum(command_line, 'K', 0);
  }
  set(raw_format, word);
  set(raw_skip, skip);
  return 0;
}
