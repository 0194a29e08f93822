// The SFile record and the helpers its open, read and list parts share.
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/sfile_source.h"
#include "tov_sound.h"

namespace tov {
struct MorvHandle;
struct VemoReader;
struct VemoTrackDecoder;
}  // namespace tov

// A PCM layout: rate, bits (8 or 16), channels (1 or 2) and bytes per sample frame.
struct SoundFormat {
  uint32_t rate = 0;
  uint32_t bits = 0;
  uint32_t channels = 0;
  uint32_t frame_bytes = 0;
};

enum class SFileKind : uint32_t { kNone = 0, kFile = 1, kMorvel = 2, kMovie = 3, kList = 4, kVemo = 6 };

// The list and numbered-sequence walk.
struct SFileListState {
  char template_name[128] = {};
  uint32_t current = 0;
  uint32_t end = 0;    // exclusive; 0 none
  uint32_t first = 0;  // the run's first number (for a repeated run)
  int32_t sequence_repeats = 0;
  int32_t repeats = 0;  // repeats left of a plain line
  char repeated_name[256] = {};
  int32_t repeated_start = 0;
  int32_t repeated_end = 0;
};

struct SFile {
  char name[128];
  char type[128];
  uint32_t end_flag;
  uint32_t source_done;  // the source gave its last bytes (the buffer may still hold some)
  SoundFormat out;
  uint64_t out_frames;
  SoundFormat src;
  uint64_t src_frames;
  uint8_t *buffer;
  uint32_t fill, position, size;
  uint32_t morvel_track_bit;
  SFileKind kind;
  int32_t left, right;
  // Rate conversion upwards: the held frame, the step and the accumulator (1/1024 units).
  int32_t step_left, step_right, acc_left, acc_right;
  uint64_t total;
  uint64_t remaining;
  MessageCallback callback;
  TOVFile *file;
  uint64_t data_start;
  int selfplay_fd;  // a self-playing program's descriptor, -1 when none
  tov::MorvHandle *morvel;
  tov::VemoReader *vemo;
  tov::VemoTrackDecoder *track;
  uint64_t skip, start_skip;
  TOVFile *list;
  SFile *member;
  uint32_t depth;  // nesting of lists
  SFileListState walk;
  std::unique_ptr<SFileSource> movie;  // AVI and QuickTime sources
  uint64_t movie_start;                // bytes from the movie's first sample
  uint32_t frame_time;                 // 10-microsecond units; 0 for sources without video
};

namespace tov {

// Sample rate products can pass 64 bits (rate × bytes); these keep 128 bits inside.
__extension__ typedef unsigned __int128 SoundWide;
inline uint64_t mul_div(uint64_t a, uint64_t b, uint64_t divisor) {
  if (divisor == 0) return 0;
  const SoundWide r = static_cast<SoundWide>(a) * b / divisor;
  return r > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Bytes of source in the output format: bytes × out rate × out frame / (src frame × src rate).
uint64_t sound_bytes_as(uint64_t bytes, const SoundFormat &from, const SoundFormat &to);

// Opens with a nesting depth and an extra start in milliseconds added after a video
// source's start frame has been turned into milliseconds (used by the list reopen).
SFile *sfile_open(const char *name, SoundFormat wanted, int32_t start, int32_t end, uint32_t extra_start_ms,
                  uint32_t track, uint32_t raw_format, uint64_t raw_offset, MessageCallback callback, uint32_t depth);

// Reports a text through the record's callback, when there is one.
void sfile_report(const SFile *sfile, const char *text, int32_t kind);
inline constexpr const char *kOpenError = "Error opening the audio input file.";

// Clears the walk (and rewinds the list file).
void sfile_rewind_list(SFile *sfile);
// Opens a list source (kind 4) on an SFile whose name is set: measures every member in
// the wanted format (the first member fills what is 0). Returns false after reporting.
bool sfile_open_list(SFile *sfile, SoundFormat wanted);
// Reads from a list source.
uint32_t sfile_get_list(SFile *sfile, uint8_t *buffer, uint32_t bytes);

// Fills the read buffer of a non-list source with at least one source frame when there is
// any; false when the source gave nothing.
bool sfile_refill(SFile *sfile);
// Opens the sources behind names, self-playing programs and movies.
bool sfile_open_morvel(SFile *sfile, const char *name, int fd, uint32_t track);
bool sfile_open_vemo(SFile *sfile, const char *name, int fd, uint32_t track);
// Frees what a non-list source holds (files, handles, the read buffer).
void sfile_close_source(SFile *sfile);
// Back to the start of the cut range for the source kinds.
void sfile_reset_source(SFile *sfile);

}  // namespace tov
