// Vemo reader: open, frame reading and decoding, the blit of the latest picture and the
// per-track sound decoding.
#include "vemo/vemo_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "core/group_alloc.h"
#include "tov_memory.h"
#include "tov_yuv.h"
#include "vemo/audio_packet.h"
#include "vemo/vemo_format.h"
#include "vemo/vemo_plane_decoder.h"
#include "vemo/yuv_blit.h"

namespace tov {
namespace {

// The sound-track list of VemoSelectSoundTracks; the reader opens no sound outputs, so it
// is only kept, per thread like every reader.
struct SoundTrackList {
  uint32_t count = 1;
  uint32_t ids[8] = {};
};
thread_local SoundTrackList t_sound_tracks;

uint64_t round_up8(uint64_t v) { return (v + 7) & ~uint64_t{7}; }

// Reads count little-endian words at the stream's position; false on a short read.
bool read_words(VemoStream &stream, uint32_t *words, uint32_t count) {
  const uint32_t bytes = count * 4;  // the header check keeps the tables below 4 GB
  if (stream.read_at(&stream, kVemoStreamHere, words, bytes) != bytes) return false;
  if constexpr (std::endian::native != std::endian::little) {
    for (uint32_t i = 0; i < count; ++i) words[i] = __builtin_bswap32(words[i]);
  }
  return true;
}

uint64_t file_size_of(const VemoReader *r) { return uint64_t{r->file_size_minus_8} + 8; }

// Busiest second: the most bytes of any run of frames_per_second frames; without such a
// run, or when every run is empty, the average rate over the stored frames.
uint32_t busiest_second(const uint32_t *index, uint32_t frame_count, uint32_t fps) {
  uint64_t busiest = 0;
  for (uint64_t k = 0; k + fps < frame_count; ++k) {
    const uint32_t from = index[k] & ~kVemoIndexKey, to = index[k + fps] & ~kVemoIndexKey;
    if (to > from) busiest = std::max<uint64_t>(busiest, to - from);
  }
  if (busiest == 0) {
    const uint32_t from = index[0] & ~kVemoIndexKey, to = index[frame_count] & ~kVemoIndexKey;
    if (to > from) busiest = uint64_t{to - from} * fps / frame_count;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(busiest, UINT32_MAX));
}

// Makes frame n (1-based; 0 counts as 1) current. A frame whose index entries start
// before the first frame, run backwards, leave the file or exceed the largest frame, or
// whose bytes cannot be read, puts the reader into the read-error state.
void read_frame(VemoReader *r, uint32_t n) {
  if (n == 0) n = 1;
  r->previous_frame = r->current_frame;
  r->current_frame = n;
  r->frame_size = 0;
  VemoFrameSpan span;
  if (vemo_frame_span({r->frame_index, size_t{r->index_entries} + 1}, r->header, file_size_of(r), n, span) !=
      VemoFormatError::kNone) {
    r->read_error = 1;
    r->index_damaged = 1;
    return;
  }
  const uint32_t start = span.offset, size = span.size;
  const uint64_t first = vemo_first_frame_offset(r->header);
  if (r->preloaded != nullptr) {
    // Only the frames inside the bytes that were loaded are there.
    if (uint64_t{start} + size - first > r->preloaded_size) {
      r->read_error = 1;
      return;
    }
    r->frame_data = r->preloaded + (start - first);
    r->frame_size = size;
    return;
  }
  r->frame_data = r->frame_buffer;
  if (r->stream.read_frame(&r->stream, n - 1, start, r->frame_buffer, size) == size) r->frame_size = size;
}

// The most sound a chunk of packet_bytes can decode to, rounded up to whole words. A
// packet takes at least two words (its first floats alone pass 32 bits), and the last,
// cut short by the chunk's end, still gives one packet of silence.
uint64_t decodable_bytes(uint32_t packet_bytes, const AudioCodecParams &codec) {
  constexpr uint32_t kSmallestPacket = 8;
  const uint64_t packets = packet_bytes / kSmallestPacket + 1;
  return (packets * (codec.frame_bytes - codec.overlap_bytes) + 3) & ~uint64_t{3};
}

// Copies count bytes of the file at offset without moving the stream: from the preloaded
// frames, or by a positioned read. False when the bytes are not all there.
bool peek(const VemoReader *r, uint64_t offset, uint8_t *destination, uint32_t count) {
  if (r->preloaded == nullptr) return VemoStreamPeek(&r->stream, offset, destination, count) == count;
  const uint64_t first = vemo_first_frame_offset(r->header);
  if (offset < first || offset - first > r->preloaded_size || r->preloaded_size - (offset - first) < count)
    return false;
  std::memcpy(destination, r->preloaded + (offset - first), count);
  return true;
}

uint32_t little_endian_word(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The most sound one frame of the track decodes to (in 16-bit bytes): over the stored
// frames, the chunk's decoded size D held to what its packets can give, which is all a
// decode takes. Chunks are found by their length words, as a decode finds them; a frame
// whose words run past its end gives nothing.
uint64_t largest_track_output(const VemoReader *r, uint32_t track, const AudioCodecParams &codec) {
  uint64_t largest = 0;
  VemoFrameSpan span;
  for (uint32_t n = 1; n <= r->frame_count; ++n) {
    if (vemo_frame_span({r->frame_index, size_t{r->index_entries} + 1}, r->header, file_size_of(r), n, span) !=
        VemoFormatError::kNone)
      continue;
    uint64_t at = span.offset;
    const uint64_t end = at + span.size;
    for (uint32_t t = 0; t <= track; ++t) {
      uint8_t words[8];  // L, then D when the chunk is not empty
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(end - at, sizeof words));
      if (count < 4 || !peek(r, at, words, count)) break;
      const uint32_t length = little_endian_word(words);
      at += 4;
      if (length != 0 && (length < 4 || length > end - at)) break;
      if (t == track && length != 0) {
        const uint64_t decoded = little_endian_word(words + 4);
        largest = std::max(largest, std::min(decoded, decodable_bytes(length - 4, codec)));
      }
      at += length;
    }
  }
  return (largest + 3) & ~uint64_t{3};
}

// Reads one ring block when the ring has fallen below three quarters of its target.
void top_up(VemoReader *r) {
  if (r->preloaded != nullptr) return;
  const VemoStream &s = r->stream;
  if ((uint64_t{s.buffered} + 1) * 100 / (uint64_t{s.target_fill} + 1) < 75) r->stream.idle(&r->stream);
}

// The video part of the current frame: what follows the audio chunks (empty when they
// are damaged).
std::span<const uint8_t> frame_video(const VemoReader *r) {
  std::span<const uint8_t> video;
  vemo_split_frame({r->frame_data, r->frame_size}, r->track_count, 0, nullptr, video);
  return video;
}

void release(VemoReader *r, void *plane_block) {
  if (r->preloaded != nullptr) {
    tovfree(r->preloaded);
  } else {
    r->stream.close(&r->stream);
    tovfree(r->ring);
  }
  tovfree(plane_block);
  std::memset(static_cast<void *>(r), 0, sizeof(VemoReader));
  tovfree(r);
}

}  // namespace

void VemoSelectSoundTracks(uint32_t count, const uint32_t *ids) {
  t_sound_tracks.count = std::min<uint32_t>(count, 8);
  for (uint32_t i = 0; i < t_sound_tracks.count; ++i) t_sound_tracks.ids[i] = ids != nullptr ? ids[i] : 0;
}

VemoReader *VemoOpenReader(const void *name_or_handle, uint32_t open_flags) {
  if ((open_flags & kVemoOpenKeepTracks) == 0) t_sound_tracks = SoundTrackList{};

  VemoStream stream;
  const bool by_handle = (open_flags & kVemoOpenHandle) != 0;
  if (VemoStreamOpen(&stream, by_handle ? nullptr : static_cast<const char *>(name_or_handle),
                     by_handle ? static_cast<int>(reinterpret_cast<intptr_t>(name_or_handle)) : -1,
                     by_handle) == 0) {
    return nullptr;
  }
  auto fail = [&stream]() -> VemoReader * {
    stream.close(&stream);
    return nullptr;
  };

  uint8_t raw[kVemoHeaderSize];
  VemoFileHeader h;
  if (stream.read_at(&stream, 0, raw, kVemoHeaderSize) != kVemoHeaderSize ||
      vemo_parse_header(raw, h) != VemoFormatError::kNone || h.rate_denominator == 0) {
    return fail();
  }
  // Every allocation below is sized from the header's counts: they must fit the file.
  const uint64_t data_size = VemoStreamDataSize(&stream);
  if (vemo_check_data_size(h, data_size) != VemoFormatError::kNone) return fail();

  // Plane sizes; a plane set must stay below 4 GB so that every plane offset and pitch
  // fits the blit's 32-bit arguments.
  const uint64_t chroma_pitch = round_up8((uint64_t{h.width} + 1) / 2);
  const uint64_t chroma_height = round_up8((uint64_t{h.height} + 1) / 2);
  const uint64_t luma_bytes = 4 * chroma_pitch * chroma_height;
  const uint64_t set_bytes = luma_bytes + 2 * chroma_pitch * chroma_height;
  if (set_bytes > UINT32_MAX) return fail();
  const uint32_t luma_pitch = static_cast<uint32_t>(2 * chroma_pitch);
  VemoBundleSizeArray bundle_sizes;
  VemoBundleSizes(bundle_sizes, luma_pitch);
  for (size_t size : bundle_sizes) {
    if (size > UINT32_MAX) return fail();
  }

  const uint64_t fps64 = (uint64_t{h.rate_numerator} + h.rate_denominator / 2) / h.rate_denominator;
  const uint32_t fps = static_cast<uint32_t>(std::clamp<uint64_t>(fps64, 1, UINT32_MAX));

  // The record with its bundle buffers, index and track tables as one block. Nothing may
  // return between the first GroupAllocAdd and GroupAllocate.
  uint8_t *bundles[kVemoBundleCount] = {};
  uint32_t *index = nullptr, *largest_audio = nullptr, *formats = nullptr, *ids = nullptr;
  for (size_t b = 0; b < kVemoBundleCount; ++b) GroupAllocAdd(&bundles[b], static_cast<uint32_t>(bundle_sizes[b]));
  GroupAllocAdd(&index, (h.index_entries + 1) * 4);  // the header check keeps these below 4 GB
  GroupAllocAdd(&largest_audio, h.track_count * 4);
  GroupAllocAdd(&formats, h.track_count * 4);
  GroupAllocAdd(&ids, h.track_count * 4);
  auto *r = static_cast<VemoReader *>(GroupAllocate(sizeof(VemoReader)));
  if (r == nullptr) return fail();
  *r = VemoReader{};
  for (size_t b = 0; b < kVemoBundleCount; ++b) {
    r->bundle[b] = bundles[b];
    r->bundle_size[b] = static_cast<uint32_t>(bundle_sizes[b]);
  }
  r->frame_index = index;
  r->track_largest_audio = largest_audio;
  r->track_formats = formats;
  r->track_ids = ids;
  auto fail_record = [&]() -> VemoReader * {
    tovfree(r);
    return fail();
  };

  const unsigned mode = vemo_scaling_mode(h.video_flags);
  r->coded_width = h.width;
  r->coded_height = h.height;
  vemo_shown_size(h.width, h.height, mode, r->shown_width, r->shown_height);
  r->chroma_pitch = static_cast<uint32_t>(chroma_pitch);
  r->chroma_buffer_height = static_cast<uint32_t>(chroma_height);
  r->luma_pitch = luma_pitch;
  r->luma_buffer_height = static_cast<uint32_t>(2 * chroma_height);

  uint32_t flags = (open_flags & ~0x70000000u & ~kVemoObjectAlpha) | (h.video_flags & kVemoObjectGrey) |
                   (uint32_t{mode} << kVemoScalingShift) | (open_flags & h.video_flags & kVemoObjectAlpha);
  if (h.version != 'i') flags |= kVemoObjectOldVersion;
  if (h.version == 'f' || h.version == 'g') flags |= kVemoObjectExchange;
  r->object_flags = flags;
  r->video_flags = h.video_flags;
  r->frame_count = h.frame_count;
  r->index_entries = h.index_entries;
  r->largest_frame = h.largest_frame;
  r->track_count = h.track_count;
  r->rate_numerator = h.rate_numerator;
  r->rate_denominator = h.rate_denominator;
  r->file_size_minus_8 = h.file_size_minus_8;
  r->frames_per_second = fps;
  r->header = h;

  if (!read_words(stream, r->track_largest_audio, h.track_count) ||
      !read_words(stream, r->track_formats, h.track_count) || !read_words(stream, r->track_ids, h.track_count) ||
      !read_words(stream, r->frame_index, h.index_entries + 1)) {
    return fail_record();
  }

  r->busiest_second = busiest_second(r->frame_index, h.frame_count, fps);
  bool all_key = true;
  for (uint32_t i = 0; i < h.frame_count && all_key; ++i) all_key = (r->frame_index[i] & kVemoIndexKey) != 0;

  // Plane sets and alpha planes; every frame a key frame needs one set only.
  uint8_t *set1 = nullptr, *alpha0 = nullptr, *alpha1 = nullptr;
  const bool alpha = (flags & kVemoObjectAlpha) != 0;
  if (alpha) {
    GroupAllocAdd(&alpha0, static_cast<uint32_t>(luma_bytes));
    if (!all_key) GroupAllocAdd(&alpha1, static_cast<uint32_t>(luma_bytes));
  }
  if (!all_key) GroupAllocAdd(&set1, static_cast<uint32_t>(set_bytes));
  auto *set0 = static_cast<uint8_t *>(GroupAllocate(static_cast<uint32_t>(set_bytes)));
  if (set0 == nullptr) return fail_record();
  // Cleared so that a blit before the first decode shows a defined picture.
  std::memset(set0, 0, set_bytes);
  if (set1 != nullptr) std::memset(set1, 0, set_bytes);
  if (alpha0 != nullptr) std::memset(alpha0, 0, luma_bytes);
  if (alpha1 != nullptr) std::memset(alpha1, 0, luma_bytes);
  r->plane_set[0] = set0;
  r->plane_set[1] = all_key ? set0 : set1;
  r->alpha_plane[0] = alpha0;
  r->alpha_plane[1] = all_key ? alpha0 : alpha1;
  auto fail_planes = [&]() -> VemoReader * {
    tovfree(set0);
    return fail_record();
  };

  const uint64_t file_size = file_size_of(r);
  const uint64_t first = vemo_first_frame_offset(h);
  if (file_size < first) return fail_planes();
  r->ring_size = stream.buffer_size(&stream, std::max<uint32_t>(r->busiest_second, 1));
  if (uint64_t{r->ring_size} * 10 >= uint64_t{h.file_size_minus_8} * 9) {
    // Small compared with its busiest second: load every frame now.
    r->object_flags |= kVemoObjectPreloaded;
    // Only what the file really holds is loaded, whatever its header says.
    const uint64_t bytes = std::min(file_size, data_size) - first;
    if (bytes > UINT32_MAX - 64) return fail_planes();
    r->preloaded = static_cast<uint8_t *>(tovmalloc(std::max<uint32_t>(static_cast<uint32_t>(bytes), 4)));
    if (r->preloaded == nullptr) return fail_planes();
    stream.set_buffer(&stream, nullptr, 0, file_size);
    r->preloaded_size =
        stream.read_frame(&stream, 0, static_cast<uint32_t>(first), r->preloaded, static_cast<uint32_t>(bytes));
    stream.close(&stream);
    // A short load fails only the frames beyond it (see read_frame).
    stream.end_of_data = 0;
    r->ring_size = 0;
  } else {
    // A ring larger than the frame bytes the file really holds would never fill.
    const auto stored = static_cast<uint32_t>(std::clamp<uint64_t>(data_size - first, 1, UINT32_MAX));
    r->ring_size = std::min(r->ring_size, stream.buffer_size(&stream, stored));
    uint8_t *frame_buffer = nullptr;
    GroupAllocAdd(&frame_buffer, r->largest_frame);
    r->ring = static_cast<uint8_t *>(GroupAllocate(r->ring_size));
    if (r->ring == nullptr) return fail_planes();
    r->frame_buffer = frame_buffer;
    stream.set_buffer(&stream, r->ring, r->ring_size, file_size);
  }
  r->stream = stream;

  read_frame(r, 1);
  r->video_enabled = 1;
  r->last_decoded_frame = 0;
  if (r->preloaded == nullptr && (open_flags & kVemoOpenNoFill) == 0) {
    while (r->stream.idle(&r->stream) != 0) {
    }
  }
  return r;
}

uint32_t VemoDecodeFrame(VemoReader *r) {
  if (r == nullptr) return 1;
  if (r->current_frame == r->last_decoded_frame) return 0;
  if (r->stream.end_of_data != 0) r->read_error = 1;
  if (r->read_error != 0) return 1;
  if (r->video_enabled != 0) {
    top_up(r);
    VemoBundleBuffers bundles;
    for (size_t b = 0; b < kVemoBundleCount; ++b) bundles.buffers[b] = {r->bundle[b], r->bundle_size[b]};
    const uint32_t next = r->latest_set ^ 1;
    VemoDecodeFramePlanes(r->plane_set[next], r->plane_set[r->latest_set], r->alpha_plane[next],
                          r->alpha_plane[r->latest_set], r->coded_width, r->coded_height, r->luma_pitch,
                          r->luma_buffer_height, frame_video(r), bundles, r->object_flags, r->video_flags);
    r->latest_set = next;
  }
  r->last_decoded_frame = r->current_frame;
  return 0;
}

uint32_t VemoBlitFrameRect(VemoReader *r, void *destination, int32_t destination_pitch,
                           int32_t destination_height, int32_t destination_x, int32_t destination_y,
                           int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                           uint32_t blit_flags) {
  if (r == nullptr || destination == nullptr) return 0;
  // Shown to coded pixels.
  auto scale = [](int32_t v, uint32_t coded, uint32_t shown) {
    return v <= 0 ? int64_t{0} : int64_t{v} * coded / shown;
  };
  int64_t x = std::min<int64_t>(scale(source_x, r->coded_width, r->shown_width), r->coded_width);
  int64_t y = std::min<int64_t>(scale(source_y, r->coded_height, r->shown_height), r->coded_height);
  int64_t w = std::min<int64_t>(scale(source_width, r->coded_width, r->shown_width), r->coded_width - x);
  int64_t h = std::min<int64_t>(scale(source_height, r->coded_height, r->shown_height), r->coded_height - y);
  if (w <= 0 || h <= 0) return 0;

  const uint32_t flags = blit_flags | (r->object_flags & kVemoBlitObjectBits);
  YUV_init(flags & 0xF);

  // Rows beyond the destination are not drawn: cut the source height to the rows that the
  // scaling mode puts inside it.
  if (destination_x < 0 || destination_y < 0 || destination_y >= destination_height) return 0;
  const int64_t rows = int64_t{destination_height} - destination_y;
  const unsigned mode = (flags >> TOV_YUV_MODE_SHIFT) & 7;
  switch (mode) {
    case 1:
    case 4: h = std::min(h, rows / 2); break;            // two lines per source row
    case 2:
    case 5: h = std::min(h, (rows + 1) / 2); break;      // every other line
    case 6: h = std::min(h, 2 * ((rows + 1) / 2) + 1); break;  // every other source row on every other line
    default: h = std::min(h, rows); break;
  }
  if (h <= 0) return 0;

  auto *dest = static_cast<uint8_t *>(destination);
  int32_t dy = destination_y;
  if (destination_pitch < 0) {
    // Bottom-up buffer: row y is stored destination_height - y - 1 rows from the start.
    dest += (int64_t{destination_height} - destination_y - 1) * -int64_t{destination_pitch};
    dy = 0;
  }
  top_up(r);

  const uint32_t surface = flags & 0xF;
  const uint8_t *luma = r->plane_set[r->latest_set];
  const uint8_t *alpha = r->alpha_plane[r->latest_set];
  const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  const auto iw = static_cast<int32_t>(w), ih = static_cast<int32_t>(h);
  const auto pitch = static_cast<int32_t>(r->luma_pitch), height = static_cast<int32_t>(r->luma_buffer_height);
  if (surface == kVemoSurface32Alpha && alpha != nullptr) {
    YUV_blit_32abpp(dest, destination_x, dy, destination_pitch, luma, ix, iy, iw, ih, pitch, height, alpha, flags);
  } else if (surface == kVemoSurface32 || surface == kVemoSurface32Alpha) {
    YUV_blit_32bpp(dest, destination_x, dy, destination_pitch, luma, ix, iy, iw, ih, pitch, height, flags);
  }
  return 0;
}

uint32_t VemoBlitFrame(VemoReader *r, void *destination, int32_t destination_pitch, int32_t destination_height,
                       int32_t x, int32_t y, uint32_t blit_flags) {
  if (r == nullptr) return 0;
  return VemoBlitFrameRect(r, destination, destination_pitch, destination_height, x, y, 0, 0,
                           static_cast<int32_t>(std::min<uint32_t>(r->shown_width, INT32_MAX)),
                           static_cast<int32_t>(std::min<uint32_t>(r->shown_height, INT32_MAX)), blit_flags);
}

void VemoAdvanceFrame(VemoReader *r) {
  if (r == nullptr) return;
  read_frame(r, r->current_frame >= r->frame_count ? 1 : r->current_frame + 1);
}

void VemoSeekFrame(VemoReader *r, uint32_t frame, uint32_t /*flags*/) {
  if (r == nullptr) return;
  frame = std::clamp<uint32_t>(frame, 1, r->frame_count);
  if (frame != r->current_frame) read_frame(r, frame);
}

void VemoCloseReader(VemoReader *r) {
  if (r == nullptr) return;
  YUVFreeScratch();
  release(r, r->plane_set[0]);
}

uint32_t VemoLookupTrackFormat(const VemoReader *r, uint32_t track) {
  return r == nullptr || track >= r->track_count ? 0 : r->track_formats[track];
}

uint32_t VemoLookupTrackID(const VemoReader *r, uint32_t track) {
  return r == nullptr || track >= r->track_count ? 0 : r->track_ids[track];
}

VemoTrackDecoder *VemoCreateTrackDecoder(VemoReader *r, uint32_t track) {
  if (r == nullptr || track >= r->track_count) return nullptr;
  const uint32_t format = r->track_formats[track];
  if (!vemo_track_has_decoder(format)) return nullptr;
  const uint32_t rate = format & kVemoTrackRateMask;
  const uint32_t channels = (format & kVemoTrackStereo) != 0 ? 2 : 1;
  const bool dct = (format & kVemoTrackDft) == 0;
  VemoAudioDecoder *audio = VemoOpenAudioDecoder(rate, channels, dct ? kAudioFlagDct : 0);
  if (audio == nullptr) return nullptr;
  auto *d = static_cast<VemoTrackDecoder *>(tovmalloc(sizeof(VemoTrackDecoder)));
  if (d == nullptr) {
    VemoFreeAudioCodec(audio);
    return nullptr;
  }
  const uint32_t bits = (format & kVemoTrack16Bit) != 0 ? 16 : 8;
  // The table's word is the file's claim, held to what the track's own chunks decode to.
  const uint64_t most = largest_track_output(r, track, audio_codec_params(rate, channels, 0));
  const uint32_t largest = static_cast<uint32_t>(std::min<uint64_t>(
      {(uint64_t{r->track_largest_audio[track]} + 3) & ~uint64_t{3}, most, UINT32_MAX & ~3u}));
  *d = VemoTrackDecoder{rate, bits, channels, bits == 16 ? largest : largest / 2, r, audio, track};
  return d;
}

void VemoDestroyTrackDecoder(VemoTrackDecoder *d) {
  if (d == nullptr) return;
  VemoFreeAudioCodec(d->decoder);
  tovfree(d);
}

uint32_t VemoDecodeTrackAudio(VemoTrackDecoder *d, void *destination) {
  if (d == nullptr || destination == nullptr) return 0;
  const VemoReader *r = d->reader;
  if (r->read_error != 0 || r->frame_size == 0) return 0;
  VemoAudioChunk chunk;
  std::span<const uint8_t> video;
  if (vemo_split_frame({r->frame_data, r->frame_size}, r->track_count, d->track, &chunk, video) !=
      VemoFormatError::kNone) {
    return 0;
  }
  // Decoding stops at the chunk's end and never writes more than the track's largest
  // output per frame, whatever D the chunk claims.
  const uint8_t *p = chunk.packets.data();
  const uint8_t *const chunk_end = p + chunk.packets.size();
  const bool eight_bit = d->bits_per_sample == 8;
  const uint32_t limit = eight_bit ? 2 * d->largest_output : d->largest_output;
  const uint32_t wanted = std::min(chunk.decoded_size, limit) & ~1u;
  auto *out = static_cast<uint8_t *>(destination);
  uint32_t taken = 0;
  while (taken < wanted && p < chunk_end) {
    const int16_t *samples = nullptr;
    uint32_t bytes = 0;
    const uint8_t *next = chunk_end;
    VemoDecodeAudioPacket(d->decoder, &samples, &bytes, p, chunk_end, &next);
    const uint32_t take = std::min(bytes & ~1u, wanted - taken);
    if (samples != nullptr && take > 0) {
      if (eight_bit) {
        for (uint32_t i = 0; i < take / 2; ++i) {
          out[taken / 2 + i] = static_cast<uint8_t>((static_cast<uint16_t>(samples[i]) >> 8) ^ 0x80);
        }
      } else {
        std::memcpy(out + taken, samples, take);
      }
    }
    taken += take;
    if (next <= p) break;
    p = next;
  }
  return eight_bit ? taken / 2 : taken;
}

uint32_t VemoEnableVideo(VemoReader *r, uint32_t on) {
  if (r != nullptr) r->video_enabled = on;
  return on;
}

}  // namespace tov
