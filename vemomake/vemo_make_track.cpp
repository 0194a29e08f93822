// Sound tracks, status reports and output names of the compressor and the mixer.
#include "vemomake/vemo_make_track.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/tovfile_descriptor.h"
#include "platform/file_calls.h"
#include "platform/temporary_output.h"
#include "vemo/audio_packet.h"
#include "vemo/vemo_format.h"

namespace tov::vemomake {

// Turns a sound callback into interleaved audio chunks and manages the temporary file that becomes
// the output. VemoMakeInitTrack sizes a track from the video's length, then
// VemoMakeWriteAudioChunk is called frame by frame and moves bytes from remaining to done until
// the track runs dry. Both use the byte count computed here, so a track's total and its per-frame
// targets agree. The file helpers run in order: name, create, close, move.
bool VemoSoundBytes(uint32_t bytes_per_second, uint32_t frames, uint32_t rate_numerator, uint32_t rate_denominator,
                    uint32_t &bytes) {
  // Many frames at a rate with a large denominator pass 64 bits.
  __extension__ using Wide = unsigned __int128;
  if (rate_numerator == 0) return false;
  // Three 32-bit factors stay below 2^96, and dividing last truncates just once: 176400 bytes per
  // second for 100 frames at 30000/1001 gives 588588.
  const Wide exact = Wide{bytes_per_second} * frames * rate_denominator / rate_numerator;
  if (exact > UINT32_MAX) return false;
  bytes = static_cast<uint32_t>(exact);
  return true;
}

VemoTrackInit VemoMakeInitTrack(const VemoMakeTrack &d, VemoMakeTrackState &s, uint32_t frame_count,
                                uint32_t rate_numerator, uint32_t rate_denominator) {
  s = {};
  s.track_id = d.track_id;
  s.sample_rate = d.sample_rate;
  s.bits = d.bits;
  s.channels = d.channels;
  s.user = d.user;
  s.read = d.read;
  // The code carries two settings: below 100 selects DCT, and the remainder by 100 is the quality,
  // so 110 means DFT at quality 10.
  const bool dct = d.audio_code < 100;
  s.format = d.sample_rate + (d.bits == 16 ? kVemoTrack16Bit : 0) + (d.channels == 2 ? kVemoTrackStereo : 0) +
             (dct ? kVemoTrackDct : kVemoTrackDft);
  const uint32_t channels = d.channels == 2 ? 2 : 1;
  // Counts decoded 16-bit samples even for an 8-bit source: 44100 Hz stereo gives 176400, and a
  // lead of 132300.
  s.bytes_per_second = d.sample_rate * channels * 2;
  s.lead_bytes = s.bytes_per_second * 3 / 4;
  uint32_t total = 0;
  if (!VemoSoundBytes(s.bytes_per_second, frame_count, rate_numerator, rate_denominator, total))
    return VemoTrackInit::kSoundTooLarge;
  // Rounded up to whole stereo samples, within the 32-bit count.
  s.remaining = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{total} + 3) & ~uint64_t{3}, 0xFFFFFFFCu));
  s.quality = d.audio_code % 100;
  s.encoder = VemoOpenAudioEncoder(d.sample_rate, channels, dct ? kAudioFlagDct : 0);
  s.raw_tally = 45;
  s.coded_tally = 10;
  return s.encoder != nullptr ? VemoTrackInit::kReady : VemoTrackInit::kNoEncoder;
}

// A chunk is a length word, a decoded-byte count, then packets. Both words are written as zeros
// and patched once the packets are known. For frame 0 the target is the lead alone, so the first
// chunk is large and later ones only top it up.
void VemoMakeWriteAudioChunk(TOVFile *file, VemoMakeTrackState &s, uint32_t frame_number, uint32_t rate_numerator,
                             uint32_t rate_denominator, void *info) {
  // The sound up to any frame of the video fits, since the track's whole sound does; past
  // that every byte left is due.
  uint32_t due = 0;
  const uint64_t target = VemoSoundBytes(s.bytes_per_second, frame_number, rate_numerator, rate_denominator, due)
                              ? uint64_t{due} + s.lead_bytes
                              : UINT64_MAX;
  const uint64_t start = TOVFileGetPos(file);
  TOVFilePut32(file, 0);
  // Nothing due leaves a bare zero length word, which still holds this track's place in the frame.
  if (s.done >= target || s.remaining == 0) return;
  TOVFilePut32(file, 0);
  const uint32_t done_before = s.done;
  bool ended = false;
  do {
    int16_t *input = nullptr;
    uint32_t wanted = 0;
    VemoGetEncoderInput(s.encoder, &input, &wanted);
    uint32_t count = s.read != nullptr ? s.read(info, s.user, input, wanted) : 0;
    count = std::min(count, wanted);  // a callback that claims more than asked is cut to the request
    // A callback that runs short is padded with silence up to the track's end. With 4096 wanted,
    // 1000 read and 3000 remaining, 2000 zero bytes are added and count becomes 3000, which marks
    // the last block.
    if (count < wanted && s.remaining > count) {
      const uint32_t filled = std::min(wanted, s.remaining);
      std::memset(reinterpret_cast<uint8_t *>(input) + count, 0, filled - count);
      count = filled;
    }
    ended = count < wanted;
    s.raw_tally += s.bits == 16 ? count : count / 2;
    const uint8_t *packet = nullptr;
    uint32_t packet_bytes = 0, used = 0;
    VemoEncodeAudioPacket(s.encoder, static_cast<int>(s.quality), count, &packet, &packet_bytes, &used);
    s.coded_tally += packet_bytes;
    TOVFilePut(file, packet, packet_bytes);
    // The encoder may report more than the track still owes; the cut keeps remaining from wrapping
    // below zero.
    const uint32_t decoded = std::min(used, s.remaining);
    s.done += decoded;
    s.remaining -= decoded;
  } while (s.done < target && s.remaining != 0 && !ended);
  if (ended) s.remaining = 0;
  const uint64_t end = TOVFileGetPos(file);
  const uint32_t decoded = s.done - done_before;
  TOVFileSetPos(file, start);
  // The length leaves out its own word but includes the decoded count: 500 packet bytes give 504.
  TOVFilePut32(file, static_cast<uint32_t>(end - start - 4));
  TOVFilePut32(file, decoded);
  s.largest_decoded = std::max(s.largest_decoded, decoded);
  TOVFileSetPos(file, end);
}

void VemoReport(VemoMakeStatusProc status, int32_t code, void *info, const char *text) {
  if (status != nullptr) status(code, info, text);
}

// An output name of 251 characters just fits with the suffix and terminator; 252 is refused.
bool VemoTemporaryName(const char *output, char *temporary) {
  constexpr size_t kNameBytes = 256;
  if (output == nullptr || std::strlen(output) + 4 >= kNameBytes) return false;
  std::snprintf(temporary, kNameBytes, "%s.tmp", output);
  return true;
}

TOVFile *VemoCreateTemporary(int32_t buffer_size, const char *temporary, int &fd) {
  fd = tov::platform::create_scratch(temporary);
  if (fd < 0) return nullptr;
  TOVFile *file = tov::file_writing_to(buffer_size, fd, temporary);
  if (file == nullptr) {
    tov::platform::file_close(fd);
    fd = -1;
    TOVFileErase(temporary);
  }
  return file;
}

bool VemoCloseTemporary(TOVFile *file, int fd, const char *temporary) {
  const bool closed = TOVFileClose(file) == 0;
  // The descriptor is closed first in the expression, so a failed handle close cannot skip it.
  return tov::platform::sync_and_close(fd, temporary) && closed;
}

void VemoMoveToOutput(const char *output, const char *temporary, VemoMakeStatusProc status, void *info) {
  // The folder's owner could delete a file that its user may not write, or a FIFO, socket
  // or device; such an output is kept and the new file stays under the temporary name.
  if (tov::platform::may_replace(output) && TOVFileErase(output) != 2) {
    if (!tov::platform::rename_and_sync(temporary, output))
      VemoReport(status, 2, info, "Vemo couldn't rename the temporary file.");
  } else if (status != nullptr) {
    char text[700];
    std::snprintf(text, sizeof text, "Vemo couldn't overwrite, '%s', so the new Vemo file is called: '%s'.", output,
                  temporary);
    status(2, info, text);
  }
}

}  // namespace tov::vemomake
