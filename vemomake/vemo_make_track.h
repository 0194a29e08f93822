// What the compressor and the mixer share: the sound tracks (the per-track state and the
// writing of one track's chunk of a frame), status reports and the output file's names.
#pragma once

#include <cstdint>

#include "tov_file.h"
#include "tov_vemomake.h"
#include "vemo/audio_encoder.h"

namespace tov::vemomake {

struct VemoMakeTrackState {
  uint32_t track_id;
  uint32_t sample_rate;
  uint32_t bits;
  uint32_t channels;
  uint64_t raw_tally;    // source bytes taken so far (starts at 45)
  uint64_t coded_tally;  // packet bytes written so far (starts at 10)
  uint32_t format;       // VemoTrackFormat word
  uint32_t largest_decoded;
  uint32_t lead_bytes;
  uint32_t bytes_per_second;
  uint32_t remaining;  // decoded bytes the track may still produce
  uint32_t done;       // decoded bytes produced so far
  uint32_t quality;
  VemoAudioEncoder *encoder;
  uint32_t silence_left;  // VemoMix: zero bytes still to deliver before the caller's sound
  uintptr_t user;
  uintptr_t saved_user;
  VemoMakeReadProc read;
  VemoMakeReadProc saved_read;
};

// Whether a descriptor's sample rate can be coded.
inline bool VemoTrackRateValid(uint32_t rate) { return rate != 0 && rate <= 0xFFFF; }

// The sound of frames frames at rate_numerator / rate_denominator frames per second for a
// track of bytes_per_second: bytes_per_second × frames × rate_denominator / rate_numerator,
// truncated, into bytes. False when it passes 4 GB (no Vemo file holds it; the caller
// refuses then) or the numerator is 0.
bool VemoSoundBytes(uint32_t bytes_per_second, uint32_t frames, uint32_t rate_numerator, uint32_t rate_denominator,
                    uint32_t &bytes);

enum class VemoTrackInit { kReady, kSoundTooLarge, kNoEncoder };

// Sets up state from the descriptor for a video of frame_count frames at the given rate.
// kSoundTooLarge when the video's length of sound passes 4 GB, kNoEncoder when the audio
// encoder cannot be made.
VemoTrackInit VemoMakeInitTrack(const VemoMakeTrack &descriptor, VemoMakeTrackState &state, uint32_t frame_count,
                                uint32_t rate_numerator, uint32_t rate_denominator);

// Writes the track's chunk of frame frame_number at the file's position: the sound due
// 0.75 s ahead of the end of that frame. info is handed to the read callback.
void VemoMakeWriteAudioChunk(TOVFile *file, VemoMakeTrackState &state, uint32_t frame_number,
                             uint32_t rate_numerator, uint32_t rate_denominator, void *info);

// Sends text to the status callback when there is one.
void VemoReport(VemoMakeStatusProc status, int32_t code, void *info, const char *text);

inline constexpr const char *kVemoWriteMessage = "Vemo couldn't write the temporary file (is the drive full?).";

// The temporary name "<output>.tmp" into temporary (256 bytes); false when output is null
// or too long for it.
bool VemoTemporaryName(const char *output, char *temporary);

// Creates the temporary file (or empties the one there), never through a symbolic link
// found under its name: a link there is refused. Returns a handle writing it, and in fd the
// file's own descriptor for VemoCloseTemporary; null (and fd -1) when it could not be made.
TOVFile *VemoCreateTemporary(int32_t buffer_size, const char *temporary, int &fd);

// Closes the handle, then flushes the temporary file to disk and closes its descriptor, so
// that a rename of the file lasts with its content. False when any of it failed.
bool VemoCloseTemporary(TOVFile *file, int fd, const char *temporary);

// Moves the finished temporary file to the output name, replacing an existing output, and
// flushes the folder so that the rename lasts. When the output may not be replaced (a file
// its user may not write, a folder, FIFO, socket or device) or cannot be deleted the result
// stays under the temporary name; both failures are reported.
void VemoMoveToOutput(const char *output, const char *temporary, VemoMakeStatusProc status, void *info);

}  // namespace tov::vemomake
