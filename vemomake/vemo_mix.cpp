// VemoMix: copies a Vemo file frame by frame into a new one, keeping every frame's video
// bytes and replacing, removing or adding sound tracks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "core/group_alloc.h"
#include "tov_file.h"
#include "tov_memory.h"
#include "tov_vemomake.h"
#include "vemo/vemo_format.h"
#include "vemomake/vemo_make_track.h"
#include "vemomake/vemo_mix.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

constexpr int32_t kMixBuffer = 262144;
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
constexpr const char *kCreateMessage =
    "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
    "  1) mixing to a read-only drive (like a CD-ROM),\n"
    "  2) mixing to a drive that is full (out of disk space), or\n"
    "  3) mixing multiple files to the same Vemo output filename.";
constexpr const char *kDamagedMessage = "The input Vemo file is damaged.";
constexpr const char *kReadMessage = "Couldn't read the input Vemo file.";

enum class SlotKind { kCopied, kEncoded, kRemoved };

struct Slot {
  SlotKind kind;
  uint32_t input_track;  // kNoTrack for an appended track
  VemoMakeTrackState state;
};
constexpr uint32_t kNoTrack = 0xFFFFFFFF;

uint32_t word_at(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Bytes of silence before a re-encoded track's sound starts: delay - 1 frames, or -delay
// milliseconds. False when they pass 4 GB.
bool delay_silence(int32_t delay, uint32_t bytes_per_second, uint32_t rate_numerator, uint32_t rate_denominator,
                   uint32_t &silence) {
  silence = 0;
  bool fits = true;
  if (delay > 0)
    fits = VemoSoundBytes(bytes_per_second, static_cast<uint32_t>(delay) - 1, rate_numerator, rate_denominator, silence);
  else if (delay < 0)
    fits = VemoSoundBytes(bytes_per_second, 0 - static_cast<uint32_t>(delay), 1000, 1, silence);
  silence &= ~3u;
  return fits;
}

// The input's header, tables and index after every check that a copy relies on.
struct MixInput {
  VemoFileHeader header;
  VemoTrackTables tables;
  std::vector<uint32_t> index;
  uint64_t data_size;  // bytes from the header on
};

// Reads and checks the input; returns the message for the caller, or null.
const char *read_input(TOVFile *in, uint32_t offset, MixInput &m) {
  const uint64_t file_size = TOVFileSize(in);
  if (file_size < offset) return kDamagedMessage;
  m.data_size = file_size - offset;
  TOVFileSetPos(in, offset);
  uint8_t bytes[kVemoHeaderSize];
  if (TOVFileGetNB(in, bytes, sizeof bytes) != sizeof bytes) return "Input file isn't a Vemo file.";
  const VemoFormatError e = vemo_parse_header(bytes, m.header);
  if (e == VemoFormatError::kBadMagic || e == VemoFormatError::kTooShort) return "Input file isn't a Vemo file.";
  // Every sound timing divides by the frame rate, so a rate with a term of 0 marks the file
  // as damaged even when the caller brings a rate of its own.
  if (e != VemoFormatError::kNone || m.header.rate_numerator == 0 || m.header.rate_denominator == 0 ||
      vemo_check_data_size(m.header, m.data_size) != VemoFormatError::kNone)
    return kDamagedMessage;
  std::vector<uint8_t> tables(12 * size_t{m.header.track_count});
  std::vector<uint8_t> index(4 * (size_t{m.header.index_entries} + 1));
  if (TOVFileGetNB(in, tables.data(), static_cast<uint32_t>(tables.size())) != tables.size() ||
      TOVFileGetNB(in, index.data(), static_cast<uint32_t>(index.size())) != index.size())
    return kReadMessage;
  if (vemo_parse_track_tables(tables, m.header.track_count, m.tables) != VemoFormatError::kNone) return kDamagedMessage;
  m.index.resize(index.size() / 4);
  for (size_t i = 0; i < m.index.size(); ++i) m.index[i] = word_at(&index[4 * i]);
  VemoFrameSpan span;
  for (uint32_t k = 1; k <= m.header.frame_count; ++k)
    if (vemo_frame_span(m.index, m.header, m.data_size, k, span) != VemoFormatError::kNone) return kDamagedMessage;
  return nullptr;
}

constexpr const char *kTooLargeMessage = "The mixed Vemo file would grow past 4 GB.";

// Assigns the output slots; the message of a descriptor that brings sound that cannot be
// coded, or null. A track whose sound alone would not fit in the file is refused before any
// work, rather than after coding gigabytes of it.
const char *assign_slots(const MixInput &m, VemoMakeTrack *tracks, uint32_t track_count, uint32_t rate_numerator,
                  uint32_t rate_denominator, int32_t delay, std::vector<Slot> &slots) {
  std::vector<bool> matched(track_count, false);
  auto encoded = [&](uint32_t d, uint32_t input_track) -> const char * {
    Slot s{SlotKind::kEncoded, input_track, {}};
    // The new sound spans the frames stored, which a file closed early has fewer of than
    // index entries.
    const VemoTrackInit init = VemoTrackRateValid(tracks[d].sample_rate)
                                   ? VemoMakeInitTrack(tracks[d], s.state, m.header.frame_count, rate_numerator,
                                                       rate_denominator)
                                   : VemoTrackInit::kNoEncoder;
    const char *problem = nullptr;
    if (init == VemoTrackInit::kNoEncoder)
      problem = "A sound track's sample rate is invalid.";
    else if (init == VemoTrackInit::kSoundTooLarge ||
             !delay_silence(delay, s.state.bytes_per_second, rate_numerator, rate_denominator, s.state.silence_left))
      problem = kTooLargeMessage;
    if (problem != nullptr) {
      tovfree(s.state.encoder);
      return problem;
    }
    slots.push_back(s);
    return nullptr;
  };
  for (uint32_t t = 0; t < m.header.track_count; ++t) {
    uint32_t d = 0;
    // Each descriptor replaces one input track at most, even when two tracks share an ID.
    while (d < track_count && (matched[d] || tracks[d].track_id != m.tables.ids[t])) ++d;
    if (d == track_count) {
      slots.push_back({SlotKind::kCopied, t, {}});
      continue;
    }
    matched[d] = true;
    if (tracks[d].read == nullptr) {
      slots.push_back({SlotKind::kRemoved, t, {}});
    } else if (const char *problem = encoded(d, t)) {
      return problem;
    }
  }
  for (uint32_t d = 0; d < track_count; ++d) {
    if (matched[d] || tracks[d].sample_rate == 0 || tracks[d].read == nullptr) continue;
    if (const char *problem = encoded(d, kNoTrack)) return problem;
  }
  return nullptr;
}

void write_tables(TOVFile *out, const MixInput &m, const std::vector<Slot> &slots) {
  for (unsigned table = 0; table < 3; ++table)
    for (const Slot &s : slots) {
      if (s.kind == SlotKind::kRemoved) continue;
      const bool copied = s.kind == SlotKind::kCopied;
      const uint32_t t = s.input_track;
      const uint32_t words[3] = {copied ? m.tables.largest_audio[t] : s.state.largest_decoded,
                                 copied ? m.tables.formats[t] : s.state.format,
                                 copied ? m.tables.ids[t] : s.state.track_id};
      TOVFilePut32(out, words[table]);
    }
}

void write_start(TOVFile *out, VemoFileHeader header, const MixInput &m, const std::vector<Slot> &slots,
                 const std::vector<uint32_t> &index, bool placeholder) {
  uint8_t bytes[kVemoHeaderSize];
  vemo_write_header(header, bytes);
  // Until the copy is complete the file carries no magic, so nothing takes it for a Vemo file.
  if (placeholder) std::memset(bytes, 0, 4);
  TOVFileSetPos(out, 0);
  TOVFilePut(out, bytes, sizeof bytes);
  write_tables(out, m, slots);
  for (uint32_t word : index) TOVFilePut32(out, word);
}

// Copies every frame; returns the message of a failure or null. stopped is set when the
// status callback asked to stop.
const char *copy_frames(TOVFile *in, TOVFile *out, uint32_t offset, const MixInput &m, std::vector<Slot> &slots,
                        std::vector<uint32_t> &index, uint32_t &largest, VemoMixProgress &progress,
                        VemoMakeStatusProc status, bool &stopped) {
  std::vector<uint8_t> frame(m.header.largest_frame);
  for (uint32_t k = 0; k < m.header.frame_count && !stopped; ++k) {
    const uint64_t start = TOVFileGetPos(out);
    progress.frame = k;
    progress.output_position = static_cast<uint32_t>(start);
    if (status != nullptr && status(1, &progress, "") != 0) stopped = true;
    VemoFrameSpan span;
    vemo_frame_span(m.index, m.header, m.data_size, k + 1, span);
    TOVFileSetPos(in, uint64_t{offset} + span.offset);
    if (TOVFileGetNB(in, frame.data(), span.size) != span.size) return kReadMessage;
    const std::span<const uint8_t> bytes(frame.data(), span.size);
    std::span<const uint8_t> video;
    if (vemo_split_frame(bytes, m.header.track_count, 0, nullptr, video) != VemoFormatError::kNone)
      return kDamagedMessage;
    index[k] = static_cast<uint32_t>(start) | (m.index[k] & kVemoIndexKey);
    // The chunk of input track t starts after the chunks before it (validated above).
    std::vector<std::span<const uint8_t>> chunks;
    for (size_t p = 0, t = 0; t < m.header.track_count; ++t) {
      const uint32_t length = word_at(bytes.data() + p);
      chunks.push_back(bytes.subspan(p, 4 + size_t{length}));
      p += 4 + size_t{length};
    }
    for (Slot &s : slots) {
      if (s.kind == SlotKind::kCopied)
        TOVFilePut(out, chunks[s.input_track].data(), static_cast<uint32_t>(chunks[s.input_track].size()));
      else if (s.kind == SlotKind::kEncoded)
        VemoMakeWriteAudioChunk(out, s.state, k, progress.rate_numerator, progress.rate_denominator, &progress);
    }
    TOVFilePut(out, video.data(), static_cast<uint32_t>(video.size()));
    const uint64_t end = TOVFileGetPos(out);
    if (end > kLargestFile) return kTooLargeMessage;
    if (TOVFileWriteError(out) != 0) return kVemoWriteMessage;
    index[k + 1] = static_cast<uint32_t>(end) | (m.index[k + 1] & kVemoIndexKey);
    largest = std::max(largest, static_cast<uint32_t>(end - start));
  }
  return nullptr;
}

}  // namespace

uint32_t VemoMixReadWithSilence(void *info, uintptr_t user, void *buffer, uint32_t bytes) {
  auto &state = *reinterpret_cast<VemoMakeTrackState *>(user);
  const uint32_t n = std::min(state.silence_left, bytes);
  std::memset(buffer, 0, n);
  state.silence_left -= n;
  if (bytes == n) return n;
  const uint32_t rest = bytes - n;
  const uint32_t got = state.saved_read(info, state.saved_user, static_cast<uint8_t *>(buffer) + n, rest);
  return n + std::min(got, rest);
}

}  // namespace tov::vemomake

using namespace tov;
using namespace tov::vemomake;

uint32_t VemoMix(const char *input_name, const char *output_name, uint32_t input_offset, uint32_t rate_numerator,
                 uint32_t rate_denominator, int32_t delay, uint32_t track_count, VemoMakeTrack *tracks,
                 VemoMakeStatusProc status) {
  if (track_count == 0 || tracks == nullptr) return 0;
  VemoThreadCount();
  // Every report carries the progress record; the early ones find it still zero.
  VemoMixProgress progress{};
  TOVFile *in = input_name != nullptr ? TOVFileOpen(kMixBuffer, input_name, TOVFILE_READ) : nullptr;
  if (in == nullptr) {
    VemoReport(status, 2, &progress, "Couldn't open input Vemo file.");
    return 0;
  }
  MixInput m;
  if (const char *problem = read_input(in, input_offset, m)) {
    VemoReport(status, 2, &progress, problem);
    TOVFileClose(in);
    return 0;
  }
  char temporary[256];
  if (!VemoTemporaryName(output_name, temporary)) {
    VemoReport(status, 2, &progress, "The Vemo output filename is missing or too long.");
    TOVFileClose(in);
    return 0;
  }
  int fd = -1;
  TOVFile *out = VemoCreateTemporary(kMixBuffer, temporary, fd);
  if (out == nullptr) {
    VemoReport(status, 2, &progress, kCreateMessage);
    TOVFileClose(in);
    return 0;
  }
  VemoFileHeader header = m.header;
  if (rate_numerator != 0 && rate_denominator != 0) {
    header.rate_numerator = rate_numerator;
    header.rate_denominator = rate_denominator;
  }
  progress.input_size = static_cast<uint32_t>(TOVFileSize(in));
  progress.width = header.width;
  progress.height = header.height;
  progress.frame_count = header.frame_count;
  progress.rate_numerator = header.rate_numerator;
  progress.rate_denominator = header.rate_denominator;

  std::vector<Slot> slots;
  slots.reserve(size_t{m.header.track_count} + track_count);
  const char *problem =
      assign_slots(m, tracks, track_count, header.rate_numerator, header.rate_denominator, delay, slots);
  for (uint32_t d = 0; d < track_count; ++d) tracks[d].sample_rate = 0;
  header.track_count = 0;
  for (Slot &s : slots) {
    if (s.kind == SlotKind::kRemoved) continue;
    ++header.track_count;
    if (s.kind != SlotKind::kEncoded) continue;
    // The state moves no more (reserved above): its address is the callback's user value.
    s.state.saved_read = s.state.read;
    s.state.saved_user = s.state.user;
    s.state.read = VemoMixReadWithSilence;
    s.state.user = reinterpret_cast<uintptr_t>(&s.state);
    if (progress.first_track == nullptr) progress.first_track = &s.state;
  }
  std::vector<uint32_t> index(m.index.size(), 0);
  uint32_t largest = 0;
  bool stopped = false;
  if (problem == nullptr) {
    header.largest_frame = 0;
    write_start(out, header, m, slots, m.index, true);
    problem = copy_frames(in, out, input_offset, m, slots, index, largest, progress, status, stopped);
  }
  TOVFileClose(in);
  uint64_t size = 0;
  if (problem == nullptr) {
    size = TOVFileSize(out);
    header.file_size_minus_8 = static_cast<uint32_t>(size - 8);
    header.largest_frame = largest;
    write_start(out, header, m, slots, index, false);
  }
  for (Slot &s : slots) tovfree(s.state.encoder);
  if (!VemoCloseTemporary(out, fd, temporary) && problem == nullptr) problem = kVemoWriteMessage;
  if (problem != nullptr) {
    VemoReport(status, 2, &progress, problem);
    TOVFileErase(temporary);
    return 0;
  }
  if (stopped) {
    TOVFileErase(temporary);
  } else {
    VemoMoveToOutput(output_name, temporary, status, &progress);
  }
  return static_cast<uint32_t>(size);
}
