// The compressor handle: the look-ahead queue, the frame loop with its rate control, the
// temporary file with its header rewrites and the final rename.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>

#include "core/group_alloc.h"
#include "tov_file.h"
#include "tov_memory.h"
#include "tov_vemomake.h"
#include "vemo/vemo_format.h"
#include "vemomake/vemo_code_frame.h"
#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_make_observer.h"
#include "vemomake/vemo_make_track.h"
#include "vemomake/vemo_plane_writer.h"
#include "vemomake/vemo_rate_control.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {

void (*g_vemo_rate_observer)(const VemoRateTrace &trace) = nullptr;

namespace {

constexpr uint32_t kMaxLookAhead = 64;
constexpr int32_t kFileBuffer = 0x20000;
constexpr uint32_t kRewriteBytes = 200000;
constexpr uint32_t kRewriteMilliseconds = 60000;
constexpr uint32_t kLockWaitMilliseconds = 250;
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;

constexpr const char *kCreateMessage =
    "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
    "  1) compressing to a read-only drive (like a CD-ROM),\n"
    "  2) compressing to a drive that is full (out of disk space), or\n"
    "  3) compressing multiple files to the same Vemo output filename.";
constexpr const char *kSoundTooLargeMessage = "A sound track of this video would grow past 4 GB.";
constexpr const char *kFullMessage =
    "The Vemo file would grow past 4 GB; this frame and the ones after it are left out.";

// The whole handle: the caller's part first, then the compressor's own state.
struct VemoMakeRecord {
  VemoMakeHandle pub;
  int32_t pitch;
  uint32_t look_ahead;
  VemoFrameGeometry geometry;
  VemoMakeTrackState *tracks;
  uint32_t track_count;
  uint32_t key_interval;
  int32_t key_countdown;
  uint32_t scaling_code;
  TOVFile *file;
  int fd;  // the temporary file's own descriptor, flushed and closed with the file
  // Queue slots 0..look_ahead-1 and, in slot look_ahead, the source of the last coded
  // frame; coding n frames rotates the slots left by n.
  uint32_t target[kMaxLookAhead + 1];
  uint32_t maximum[kMaxLookAhead + 1];
  bool key[kMaxLookAhead + 1];
  // Each queued frame's complexity, taken when it is queued: its planes, key flag and the
  // frame before it never change while it waits.
  uint32_t complexity[kMaxLookAhead + 1];
  std::array<uint8_t *, 4> source[kMaxLookAhead + 1];
  bool has_previous;
  int32_t bank;
  uint32_t queued;
  VemoFrameCoder coder;
  uint32_t largest_frame;
  bool cancel;
  bool full;  // the next frame could pass the 4 GB the offsets can address
  VemoMakeStatusProc status;
  uint64_t next_rewrite_size;
  uint32_t next_rewrite_time;
  std::atomic<uint32_t> users, writers;  // the file lock
  // The frame coder's worker threads: started with the first frame that needs them, kept
  // from frame to frame (starting threads costs as much as coding a part of a frame) and
  // ended when the handle closes.
  VemoCrew crew;
};

void sleep_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// A user of the file: waits while a header rewrite holds it.
class FileUse {
 public:
  explicit FileUse(VemoMakeRecord &h) : h_(h) {
    for (;;) {
      h_.users.fetch_add(1);
      if (h_.writers.load() == 0) return;
      h_.users.fetch_sub(1);
      sleep_1ms();
    }
  }
  ~FileUse() { h_.users.fetch_sub(1); }
  FileUse(const FileUse &) = delete;
  FileUse &operator=(const FileUse &) = delete;

 private:
  VemoMakeRecord &h_;
};

uint32_t gcd(uint32_t a, uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::gcd(a, b);
}

uint64_t logical_size(VemoMakeRecord &h) { return std::max(TOVFileSize(h.file), TOVFileGetPos(h.file)); }

// Header, track tables and frame index as they stand.
void write_start(VemoMakeRecord &h) {
  VemoFileHeader header;
  header.file_size_minus_8 = static_cast<uint32_t>(std::max<uint64_t>(logical_size(h), 8) - 8);
  header.frame_count = h.pub.frames_written;
  header.largest_frame = h.largest_frame;
  header.index_entries = h.pub.frame_count;
  header.width = h.pub.width;
  header.height = h.pub.height;
  header.rate_numerator = h.pub.rate_numerator;
  header.rate_denominator = h.pub.rate_denominator;
  header.video_flags = h.pub.video_flags;
  header.track_count = h.track_count;
  uint8_t bytes[kVemoHeaderSize];
  vemo_write_header(header, bytes);
  TOVFilePut(h.file, bytes, sizeof bytes);
  for (uint32_t t = 0; t < h.track_count; ++t) TOVFilePut32(h.file, h.tracks[t].largest_decoded);
  for (uint32_t t = 0; t < h.track_count; ++t) TOVFilePut32(h.file, h.tracks[t].format);
  for (uint32_t t = 0; t < h.track_count; ++t) TOVFilePut32(h.file, h.tracks[t].track_id);
  TOVFilePut(h.file, h.pub.frame_index, (h.pub.frame_count + 1) * 4);
}

// Rewrites header, tables and index in place, as the writer of the file lock, and with
// flush_to_disk writes the file out to disk. False when the file stayed busy for 250 ms.
bool rewrite_header(VemoMakeRecord &h, bool flush_to_disk) {
  const uint32_t start = TOVTimerRead();
  for (;;) {
    if (h.writers.fetch_add(1) == 0 && h.users.load() == 0) break;
    h.writers.fetch_sub(1);
    if (TOVTimerRead() - start > kLockWaitMilliseconds) return false;
    sleep_1ms();
  }
  const uint64_t position = TOVFileGetPos(h.file);
  TOVFileSetPos(h.file, 0);
  write_start(h);
  TOVFileSetPos(h.file, position);
  // Flushed while the rewrite still holds the file alone: users may run on the caller's
  // thread at the same time as each other, so a flush from another thread must not be one.
  if (flush_to_disk) TOVFileFlush(h.file, 1);
  h.writers.fetch_sub(1);
  return true;
}

bool flush(VemoMakeRecord &h) { return rewrite_header(h, true); }

int stage_report(void *context, const char *text) {
  auto &h = *static_cast<VemoMakeRecord *>(context);
  h.pub.progress = -1;
  return h.status(1, &h.pub, text);
}

// Upper bound of one frame's bytes: the coded plane buffers and each track's chunk (the
// sound due in one frame plus the lead, at most 3/2 packet bytes per input byte, and one
// further packet).
uint64_t frame_bound(const VemoMakeRecord &h) {
  uint64_t bound = 16;
  for (unsigned p = 0; p < 4; ++p) bound += h.coder.coded_capacity[p] + 4;
  for (uint32_t t = 0; t < h.track_count; ++t) {
    const VemoMakeTrackState &s = h.tracks[t];
    // One frame's sound fits, since the track's whole sound does.
    uint32_t due = 0;
    if (!VemoSoundBytes(s.bytes_per_second, 1, h.pub.rate_numerator, h.pub.rate_denominator, due))
      return kLargestFile + 1;
    bound += 8 + (uint64_t{due} + s.lead_bytes + s.encoder->frame_bytes) * 3 / 2 * 2;
  }
  return bound;
}

void set_error(VemoMakeRecord &h) {
  if (h.pub.error == 0) VemoReport(h.status, 2, &h.pub, kVemoWriteMessage);
  h.pub.error = 1;
}

// Writes one coded frame (sound chunks, then the planes); returns the frame's first byte
// after its sound.
uint64_t write_frame(VemoMakeRecord &h, const uint32_t sizes[4]) {
  const uint32_t number = h.pub.frames_written;
  for (uint32_t t = 0; t < h.track_count; ++t)
    VemoMakeWriteAudioChunk(h.file, h.tracks[t], number, h.pub.rate_numerator, h.pub.rate_denominator, &h.pub);
  const uint64_t video = TOVFileGetPos(h.file);
  const VemoFrameGeometry &g = h.geometry;
  if (g.has_alpha) {
    TOVFilePut32(h.file, sizes[kVemoPlaneAlpha] + 4);
    TOVFilePut(h.file, h.coder.coded[kVemoPlaneAlpha], sizes[kVemoPlaneAlpha]);
  }
  TOVFilePut32(h.file, sizes[kVemoPlaneY] + 4);
  TOVFilePut(h.file, h.coder.coded[kVemoPlaneY], sizes[kVemoPlaneY]);
  if (g.has_chroma) {
    TOVFilePut(h.file, h.coder.coded[kVemoPlaneCr], sizes[kVemoPlaneCr]);
    TOVFilePut(h.file, h.coder.coded[kVemoPlaneCb], sizes[kVemoPlaneCb]);
  }
  return video;
}

const uint8_t *const *previous_planes(const VemoMakeRecord &h, uint32_t slot) {
  if (slot > 0) return h.source[slot - 1].data();
  return h.has_previous ? h.source[h.look_ahead].data() : nullptr;
}

// Codes the oldest queued frame, or every queued frame with all.
void encode_queued(VemoMakeRecord &h, bool all) {
  const uint32_t n = all ? h.queued : 1;
  const uint32_t queued = h.queued;
  uint64_t total_complexity = 0;
  int64_t targets = 0;
  for (uint32_t i = 0; i < queued; ++i) {
    total_complexity += h.complexity[i];
    targets += h.target[i];
  }
  int64_t window = h.bank + targets;
  uint32_t coded = 0;
  for (uint32_t k = 0; k < n && h.pub.error == 0; ++k) {
    const uint32_t number = h.pub.frames_written;
    uint64_t start;
    {
      FileUse use(h);
      start = TOVFileGetPos(h.file);
    }
    if (start + frame_bound(h) > kLargestFile) {
      VemoReport(h.status, 2, &h.pub, kFullMessage);
      h.full = true;
      break;
    }
    if (h.status != nullptr) {
      h.pub.progress = static_cast<int32_t>(number);
      if (h.status(1, &h.pub, "Compressing") != 0) h.cancel = true;
    }
    uint64_t sound = 0;
    for (uint32_t t = 0; t < h.track_count; ++t) {
      const VemoMakeTrackState &s = h.tracks[t];
      sound += VemoExpectedSound(s.bytes_per_second, queued - k, h.pub.rate_numerator, h.pub.rate_denominator,
                                 s.remaining, s.coded_tally, s.raw_tally);
    }
    uint32_t share = VemoWindowShare(window - static_cast<int64_t>(sound), h.complexity[k], total_complexity, queued);
    for (VemoPlaneController &c : h.coder.controllers) VemoUpdateController(c);
    share = VemoLimitShare(share, h.target[k], h.maximum[k], h.geometry, h.coder.controllers);
    // What the share was made from, for the rate-control test hook.
    VemoRateTrace trace{number, k, queued, window, total_complexity, h.complexity[k], sound, share, {}, 0, 0, 0, 0, 0};
    for (unsigned p = 0; p < 4; ++p) trace.block_type[p] = h.coder.controllers[p].estimates[kVemoEstimateBlockType];
    if (h.track_count != 0) {
      trace.remaining = h.tracks[0].remaining;
      trace.coded_tally = h.tracks[0].coded_tally;
      trace.raw_tally = h.tracks[0].raw_tally;
    }
    uint32_t sizes[4];
    uint64_t errors[4];
    h.coder.cancel = false;
    if (!VemoCodeFrame(h.coder, h.source[k].data(), h.key[k], share, sizes, errors)) {
      set_error(h);
      break;
    }
    if (h.coder.cancel) h.cancel = true;
    {
      FileUse use(h);
      h.pub.frame_index[number] = static_cast<uint32_t>(start) | (h.coder.coded_key ? kVemoIndexKey : 0);
      // Saturated: the planes of the largest pictures can differ by more than 32 bits hold.
      h.pub.frame_error[number] =
          static_cast<uint32_t>(std::min<uint64_t>(errors[0] + errors[1] + errors[2] + errors[3], UINT32_MAX));
      const uint64_t video = write_frame(h, sizes);
      const uint64_t end = TOVFileGetPos(h.file);
      h.largest_frame = std::max(h.largest_frame, static_cast<uint32_t>(end - start));
      const auto size = static_cast<int64_t>(end - (number == 0 ? video : start));
      window -= size;
      h.bank = static_cast<int32_t>(std::clamp<int64_t>(h.bank + int64_t{h.target[k]} - size, INT32_MIN, INT32_MAX));
      total_complexity -= h.complexity[k];
      h.pub.file_size = static_cast<uint32_t>(logical_size(h));
      if (TOVFileWriteError(h.file) != 0) {
        set_error(h);
        break;
      }
      h.pub.frame_index[number + 1] = static_cast<uint32_t>(end);
      h.pub.frames_written = number + 1;
      if (g_vemo_rate_observer != nullptr) {
        trace.size = size;
        trace.bank = h.bank;
        g_vemo_rate_observer(trace);
      }
    }
    ++coded;
    if (h.cancel) break;
  }
  // Shift the queue; the last coded frame's source lands in the spare slot.
  const uint32_t slots = h.look_ahead + 1;
  if (coded > 0) {
    std::rotate(h.target, h.target + coded, h.target + slots);
    std::rotate(h.maximum, h.maximum + coded, h.maximum + slots);
    std::rotate(h.key, h.key + coded, h.key + slots);
    std::rotate(h.complexity, h.complexity + coded, h.complexity + slots);
    std::rotate(h.source, h.source + coded, h.source + slots);
    h.queued -= coded;
    h.has_previous = true;
  }
  h.bank = static_cast<int32_t>(std::clamp<int64_t>(h.bank, -targets, targets));
  if (h.pub.error != 0) return;
  const uint32_t now = TOVTimerRead();
  uint64_t size;
  {
    // A flush from another thread moves the file's position while it rewrites the header.
    FileUse use(h);
    size = logical_size(h);
  }
  if (size > h.next_rewrite_size || now > h.next_rewrite_time) {
    h.next_rewrite_size = size + kRewriteBytes;
    h.next_rewrite_time = now + kRewriteMilliseconds;
    flush(h);
  }
}

bool accepting(const VemoMakeRecord &h) {
  return h.pub.error == 0 && !h.cancel && !h.full && h.pub.frames_written + h.queued < h.pub.frame_count;
}

// Checks the arguments VemoMake cannot work with; returns the message or null.
const char *argument_problem(const char *name, uint32_t width, uint32_t height, uint32_t frame_count,
                             uint32_t rate_numerator, uint32_t rate_denominator, uint32_t track_count,
                             const VemoMakeTrack *tracks) {
  char temporary[sizeof(VemoMakeHandle::temporary_name)];
  if (!VemoTemporaryName(name, temporary)) return "The Vemo output filename is missing or too long.";
  if (width == 0 || height == 0) return "The video has no pixels.";
  const uint64_t padded_width = (uint64_t{width} + 7) & ~uint64_t{7};
  const uint64_t padded_height = (uint64_t{height} + 7) & ~uint64_t{7};
  if (padded_width > kVemoMaxPaddedWidth || padded_width * padded_height > kVemoMaxPaddedPixels)
    return "The video is too large for a Vemo file.";
  if (rate_numerator == 0 || rate_denominator == 0) return "The frame rate is invalid.";
  if (frame_count == 0 || (uint64_t{frame_count} + 1) * 8 + 12ull * track_count + kVemoHeaderSize > kLargestFile)
    return "The frame count is invalid.";
  if (track_count != 0 && tracks == nullptr) return "The sound tracks are missing.";
  for (uint32_t t = 0; t < track_count; ++t)
    if (!VemoTrackRateValid(tracks[t].sample_rate)) return "A sound track's sample rate is invalid.";
  return nullptr;
}

void free_encoders(VemoMakeRecord &h) {
  for (uint32_t t = 0; t < h.track_count; ++t) {
    tovfree(h.tracks[t].encoder);
    h.tracks[t].encoder = nullptr;
  }
}

}  // namespace
}  // namespace tov::vemomake

using namespace tov;
using namespace tov::vemomake;

uint32_t VemoMakeSetMaxCPUs(uint32_t count) { return VemoSetThreadCount(count); }

VemoMakeHandle *VemoMake(const char *output_name, int32_t pitch, uint32_t width, uint32_t height, uint32_t frame_count,
                         uint32_t key_interval, uint32_t format_code, uint32_t rate_numerator,
                         uint32_t rate_denominator, uint32_t track_count, const VemoMakeTrack *tracks,
                         uint32_t look_ahead, VemoMakeStatusProc status) {
  VemoThreadCount();
  // The handle image under construction goes with every report before the handle exists;
  // a refusal of the arguments finds it all zero.
  VemoMakeHandle image{};
  if (const char *problem = argument_problem(output_name, width, height, frame_count, rate_numerator,
                                             rate_denominator, track_count, tracks)) {
    VemoReport(status, 2, &image, problem);
    return nullptr;
  }
  std::snprintf(image.output_name, sizeof image.output_name, "%s", output_name);
  VemoTemporaryName(output_name, image.temporary_name);
  int fd = -1;
  TOVFile *file = VemoCreateTemporary(kFileBuffer, image.temporary_name, fd);
  if (file == nullptr) {
    VemoReport(status, 2, &image, kCreateMessage);
    return nullptr;
  }
  const uint32_t divisor = gcd(rate_numerator, rate_denominator);
  look_ahead = std::clamp<uint32_t>(look_ahead, 2, kMaxLookAhead);
  const bool chroma = (format_code / 100) % 10 == 0, alpha = format_code / 1000 != 0;
  const VemoFrameGeometry g = VemoMakeGeometry(width, height, chroma, alpha);

  uint32_t *frame_index = nullptr, *frame_error = nullptr;
  VemoMakeTrackState *states = nullptr;
  std::array<uint8_t *, 4> source[kMaxLookAhead + 1] = {};
  uint8_t *reconstruction[2][4] = {};
  uint8_t *coded[4] = {};
  GroupAllocAdd(&frame_index, (frame_count + 1) * 4);
  GroupAllocAdd(&frame_error, (frame_count + 1) * 4);
  GroupAllocAdd(&states, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{track_count} * sizeof *states, 0xFFFFFFFFu)));
  for (uint32_t slot = 0; slot <= look_ahead; ++slot)
    for (unsigned p = 0; p < 4; ++p) GroupAllocAdd(&source[slot][p], static_cast<uint32_t>(g.plane_bytes(p)));
  for (auto &set : reconstruction)
    for (unsigned p = 0; p < 4; ++p) GroupAllocAdd(&set[p], static_cast<uint32_t>(g.plane_bytes(p)));
  for (unsigned p = 0; p < 4; ++p)
    GroupAllocAdd(&coded[p], static_cast<uint32_t>(VemoCodedPlaneCapacity(g.plane_width(p), g.plane_height(p))));
  auto *h = static_cast<VemoMakeRecord *>(GroupAllocate(sizeof(VemoMakeRecord)));
  if (h == nullptr) {
    VemoReport(status, 2, nullptr, "Out of memory!");
    VemoCloseTemporary(file, fd, image.temporary_name);
    TOVFileErase(image.temporary_name);
    return nullptr;
  }
  new (h) VemoMakeRecord{};
  h->pub = image;
  h->pub.frame_count = frame_count;
  h->pub.width = width;
  h->pub.height = height;
  h->pub.rate_numerator = rate_numerator / divisor;
  h->pub.rate_denominator = rate_denominator / divisor;
  h->scaling_code = format_code % 100;
  h->pub.video_flags = (h->scaling_code << kVemoScalingShift) | (chroma ? 0 : kVemoFlagGrey) | (alpha ? kVemoFlagAlpha : 0);
  h->pub.frame_index = frame_index;
  h->pub.frame_error = frame_error;
  std::memset(frame_index, 0, (frame_count + 1) * 4);
  std::memset(frame_error, 0, (frame_count + 1) * 4);
  h->pitch = pitch;
  h->look_ahead = look_ahead;
  h->geometry = g;
  h->tracks = states;
  h->key_interval = key_interval;
  h->key_countdown = static_cast<int32_t>(key_interval);
  h->file = file;
  h->fd = fd;
  std::copy(std::begin(source), std::end(source), h->source);
  h->status = status;
  VemoFrameCoder &c = h->coder;
  c.geometry = g;
  c.crew = &h->crew;
  std::memcpy(c.reconstruction, reconstruction, sizeof reconstruction);
  for (unsigned p = 0; p < 4; ++p) {
    VemoInitController(c.controllers[p], p);
    c.coded[p] = coded[p];
    c.coded_capacity[p] = VemoCodedPlaneCapacity(g.plane_width(p), g.plane_height(p));
  }
  if (status != nullptr) {
    c.report = stage_report;
    c.report_context = h;
  }
  const char *track_problem = nullptr;
  for (uint32_t t = 0; t < track_count && track_problem == nullptr; ++t) {
    const VemoTrackInit init =
        VemoMakeInitTrack(tracks[t], states[t], frame_count, h->pub.rate_numerator, h->pub.rate_denominator);
    h->track_count = t + 1;
    if (init == VemoTrackInit::kSoundTooLarge) track_problem = kSoundTooLargeMessage;
    if (init == VemoTrackInit::kNoEncoder) track_problem = "Out of memory!";
  }
  if (track_problem != nullptr) {
    VemoReport(status, 2, nullptr, track_problem);
    VemoMakeClose(&h->pub, 1);
    return nullptr;
  }
  {
    FileUse use(*h);
    write_start(*h);
  }
  return &h->pub;
}

void VemoMakePutVideo(VemoMakeHandle *handle, uint32_t target_bytes, uint32_t maximum_bytes, int32_t key,
                      const void *pixels) {
  if (handle == nullptr || pixels == nullptr) return;
  auto &h = *reinterpret_cast<VemoMakeRecord *>(handle);
  if (!accepting(h)) return;
  const uint32_t slot = h.queued;
  const std::array<uint8_t *, 4> &planes = h.source[slot];
  VemoConvertFrame(planes[kVemoPlaneAlpha], planes[kVemoPlaneY], planes[kVemoPlaneCr], planes[kVemoPlaneCb],
                   static_cast<const uint8_t *>(pixels), h.pitch, h.pub.width, h.pub.height, &h.crew);
  h.target[slot] = target_bytes;
  h.maximum[slot] = maximum_bytes;
  bool is_key = key != 0;
  if (h.key_interval != 0 && --h.key_countdown <= 0) is_key = true;
  if (is_key) h.key_countdown = static_cast<int32_t>(h.key_interval);
  h.key[slot] = is_key;
  h.complexity[slot] = VemoFrameComplexity(h.geometry, planes.data(), is_key ? nullptr : previous_planes(h, slot));
  ++h.queued;
  const bool last = h.pub.frames_written + h.queued == h.pub.frame_count;
  if (h.queued == h.look_ahead || last) encode_queued(h, last);
}

int32_t VemoMakeFlush(VemoMakeHandle *handle) {
  if (handle == nullptr) return 0;
  return flush(*reinterpret_cast<VemoMakeRecord *>(handle)) ? 1 : 0;
}

uint64_t VemoMakeClose(VemoMakeHandle *handle, int32_t abort) {
  if (handle == nullptr) return 0;
  auto &h = *reinterpret_cast<VemoMakeRecord *>(handle);
  if (abort == 0 && h.pub.error == 0) {
    if (!h.cancel && !h.full && h.queued > 0) encode_queued(h, true);
    if (h.pub.error == 0) flush(h);
  }
  free_encoders(h);
  uint64_t size;
  bool write_failed;
  {
    FileUse use(h);
    size = TOVFileSize(h.file);
    write_failed = !VemoCloseTemporary(h.file, h.fd, h.pub.temporary_name);
    h.file = nullptr;
  }
  if (write_failed && abort == 0) set_error(h);
  if (abort != 0 || h.pub.error != 0) {
    TOVFileErase(h.pub.temporary_name);
    if (h.pub.error != 0) size = 0;
  } else {
    VemoMoveToOutput(h.pub.output_name, h.pub.temporary_name, h.status, &h.pub);
  }
  h.~VemoMakeRecord();
  std::memset(static_cast<void *>(&h), 0, sizeof h);
  tovfree(&h);
  return size;
}
