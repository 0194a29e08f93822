// The SFile record and the helpers its open, read and list parts share.
#pragma once

#include <cstdint>

#include "media/sound/sfile_source.h"
#include "tov_sound.h"

namespace tov {
struct MorvHandle;
struct VemoReader;
struct VemoTrackDecoder;

// The reader objects behind the record's untyped fields.
inline MorvHandle *morvel_of(const SFile *sfile) { return static_cast<MorvHandle *>(sfile->morvel); }
inline VemoReader *vemo_of(const SFile *sfile) { return static_cast<VemoReader *>(sfile->vemo); }
inline VemoTrackDecoder *track_of(const SFile *sfile) { return static_cast<VemoTrackDecoder *>(sfile->track); }
inline SFileSource *movie_of(const SFile *sfile) { return static_cast<SFileSource *>(sfile->movie); }


// Sample rate products can pass 64 bits (rate × bytes); these keep 128 bits inside.
__extension__ typedef unsigned __int128 SoundWide;
inline uint64_t mul_div(uint64_t a, uint64_t b, uint64_t divisor) {
  if (divisor == 0) return 0;
  const SoundWide r = static_cast<SoundWide>(a) * b / divisor;
  return r > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Bytes of source in the output format: bytes × out rate × out frame / (src frame × src rate).
uint64_t sound_bytes_as(uint64_t bytes, const SFileFormat &from, const SFileFormat &to);

// Opens with a nesting depth and an extra start in milliseconds added after a video
// source's start frame has been turned into milliseconds (used by the list reopen).
SFile *sfile_open(const char *name, SFileFormat wanted, int32_t start, int32_t end, uint32_t extra_start_ms,
                  uint32_t track, uint32_t raw_format, uint64_t raw_offset, MessageCallback callback, uint32_t depth);

// Reports a text through the record's callback, when there is one.
void sfile_report(const SFile *sfile, const char *text, int32_t kind);
inline constexpr const char *kOpenError = "Error opening the audio input file.";
inline constexpr const char *kNoMorvelSound = "No sound found in the Morvel file.";
inline constexpr const char *kNoVemoSound = "No sound found in the Vemo file.";
inline constexpr const char *kOutOfMemory = "Out of memory";

// Clears the walk (and rewinds the list file).
void sfile_rewind_list(SFile *sfile);
// Opens a list source (kind 4) on an SFile whose name is set: measures every member in
// the wanted format (the first member fills what is 0). Returns false after reporting.
bool sfile_open_list(SFile *sfile, SFileFormat wanted);
// Opens the list's next member in the list's output format, past what remains of the
// start skip. False when the walk has reached the end of the list.
bool sfile_open_next_member(SFile *sfile);
// Ends a play of the list's open member: rewinds it when its line plays again, else
// closes it (an entry that gave nothing is not repeated).
void sfile_end_member(SFile *sfile);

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
