// The sound of Morvel and Vemo files for the sound reader, and the refill of its read
// buffer from every source kind.
#include <algorithm>
#include <cstring>

#include "media/read_warnings.h"
#include "media/sound/sfile.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_sound.h"
#include "tov_memory.h"
#include "vemo/vemo_reader.h"

namespace tov {
namespace {

SFileFormat format_of(uint32_t rate, uint32_t bits, uint32_t channels) {
  return SFileFormat{rate, bits, channels, bits * channels / 8};
}

// Bytes of sound a video of frames frames of frame_time (10 us units) holds, rounded
// down to a multiple of 4.
uint64_t video_sound_bytes(uint64_t per_second, uint64_t frames, uint32_t frame_time) {
  const uint64_t total = mul_div(per_second * frames, frame_time, 100000);
  return total & ~uint64_t{3};
}

bool morvel_track_usable(uint32_t word) { return word != 0 && (word & kMorvTrackRateMask) != 0; }

// Drops the bytes still to skip from the head of what a frame gave.
uint32_t drop_skipped(SFile *sfile, uint8_t *data, uint32_t got) {
  if (sfile->skip == 0 || got == 0) return got;
  if (sfile->skip >= got) {
    sfile->skip -= got;
    return 0;
  }
  const auto dropped = static_cast<uint32_t>(sfile->skip);
  std::memmove(data, data + dropped, got - dropped);
  sfile->skip = 0;
  return got - dropped;
}

// One frame's sound of a Morvel or Vemo source into the buffer's free space; advances to
// the next frame, or marks the source done at the last one.
uint32_t read_video_frame_sound(SFile *sfile, uint8_t *destination, uint32_t capacity) {
  uint32_t got;
  bool last;
  if (sfile->kind == SFILE_KIND_MORVEL) {
    MorvHandle *handle = morvel_of(sfile);
    got = MorvExtractTrackAudio(handle, destination, capacity, sfile->morvel_track_bit);
    if (got == 0xFFFFFFFF || got > capacity) got = 0;
    last = handle->read_error != 0 || handle->frame_index + 1 >= handle->header.frame_count;
    if (!last) MorvAdvanceFrame(handle);
  } else {
    VemoReader *reader = vemo_of(sfile);
    got = std::min(VemoDecodeTrackAudio(track_of(sfile), destination), capacity);
    last = reader->read_error != 0 || reader->current_frame >= reader->frame_count;
    // A damaged index ends the sound early: say so, as the picture reader does, rather
    // than let the end pass for the end of the sound. The reading goes on (a warning).
    if (reader->index_damaged != 0) sfile_report(sfile, kVemoReadWarning, 4);
    if (!last) VemoAdvanceFrame(reader);
  }
  got = drop_skipped(sfile, destination, got);
  got = static_cast<uint32_t>(std::min<uint64_t>(got, sfile->remaining));
  if (last) {
    sfile->remaining = got;
    sfile->source_done = 1;
  }
  return got;
}

}  // namespace

bool sfile_open_morvel(SFile *sfile, const char *name, int fd, uint32_t track) {
  const MorvSource source = fd >= 0 ? MorvSource::from_descriptor(fd) : MorvSource::file(name);
  MorvHandle *handle = MorvOpen(source, 0, -1);
  if (handle == nullptr) return false;
  sfile->morvel = handle;
  sfile->kind = SFILE_KIND_MORVEL;
  int index = -1;
  if (track > 0) {
    index = static_cast<int>(std::min<uint32_t>(track, kMorvTrackCount)) - 1;
    if (!morvel_track_usable(handle->header.tracks[index])) {
      sfile_report(sfile, "No sound found in the specified Morvel track.", 2);
      return false;
    }
  } else {
    for (int n = 0; n < kMorvTrackCount && index < 0; ++n) {
      if (morvel_track_usable(handle->header.tracks[n])) index = n;
    }
    if (index < 0) {
      sfile_report(sfile, kNoMorvelSound, 2);
      return false;
    }
    std::strcpy(sfile->type, "Morvel");
  }
  if (name != nullptr) std::strcpy(sfile->name, name);
  const uint32_t word = handle->header.tracks[index];
  sfile->morvel_track_bit = kMorvOpenTrack0 << index;
  sfile->src = format_of(word & kMorvTrackRateMask, (word & kMorvTrack16Bit) != 0 ? 16 : 8,
                         (word & kMorvTrackStereo) != 0 ? 2 : 1);
  sfile->frame_time = handle->frame_time;
  const uint64_t per_second = uint64_t{sfile->src.rate} * sfile->src.frame_bytes;
  sfile->total = video_sound_bytes(per_second, handle->header.frame_count, sfile->frame_time);
  sfile->size = static_cast<uint32_t>(2 * per_second);
  return true;
}

bool sfile_open_vemo(SFile *sfile, const char *name, int fd, uint32_t track) {
  VemoSelectSoundTracks(0, nullptr);
  const uint32_t flags = fd >= 0 ? kVemoOpenCallerThread | kVemoOpenHandle | kVemoOpenNoFill | kVemoOpenKeepTracks
                                 : kVemoOpenCallerThread | kVemoOpenKeepTracks;
  VemoReader *reader = VemoOpenReader(fd >= 0 ? vemo_handle_argument(fd) : name, flags);
  if (reader == nullptr) return false;
  sfile->vemo = reader;
  sfile->kind = SFILE_KIND_VEMO;
  VemoEnableVideo(reader, 0);
  sfile->track = VemoCreateTrackDecoder(reader, track);
  const VemoTrackDecoder *decoder = track_of(sfile);
  // One frame's sound and the part of a sample frame kept from the one before; a claim
  // whose buffer would not fit 32 bits marks the track as damaged.
  const uint64_t size = decoder == nullptr ? 0 : ((uint64_t{decoder->largest_output} + 3) & ~uint64_t{3}) + 8;
  if (decoder == nullptr || size > UINT32_MAX || decoder->sample_rate == 0 || reader->rate_numerator == 0 ||
      (decoder->bits_per_sample != 8 && decoder->bits_per_sample != 16) ||
      (decoder->channels != 1 && decoder->channels != 2)) {
    sfile_report(sfile, kNoVemoSound, 2);
    return false;
  }
  if (name != nullptr) std::strcpy(sfile->name, name);
  sfile->src = format_of(decoder->sample_rate, decoder->bits_per_sample, decoder->channels);
  sfile->frame_time =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{100000} * reader->rate_denominator / reader->rate_numerator,
                                               UINT32_MAX));
  const uint64_t per_second = uint64_t{sfile->src.rate} * sfile->src.frame_bytes;
  sfile->total = video_sound_bytes(per_second, reader->frame_count, sfile->frame_time);
  sfile->size = static_cast<uint32_t>(size);
  return true;
}

bool sfile_refill(SFile *sfile) {
  const uint32_t frame = sfile->src.frame_bytes;
  const uint32_t rest = sfile->fill - sfile->position;
  std::memmove(sfile->buffer, sfile->buffer + sfile->position, rest);
  sfile->fill = rest;
  sfile->position = 0;
  while (sfile->fill < frame && !sfile->source_done) {
    uint8_t *destination = sfile->buffer + sfile->fill;
    const uint32_t capacity = sfile->size - sfile->fill;
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(capacity, sfile->remaining));
    uint32_t got = 0;
    switch (sfile->kind) {
      case SFILE_KIND_FILE:
        got = wanted == 0 ? 0 : TOVFileGetNB(sfile->file, destination, wanted);
        if (got == 0) sfile->source_done = 1;
        break;
      case SFILE_KIND_MOVIE:
        got = wanted < frame ? 0 : movie_of(sfile)->read(destination, wanted - wanted % frame);
        if (got == 0) sfile->source_done = 1;
        break;
      case SFILE_KIND_MORVEL:
      case SFILE_KIND_VEMO:
        if (sfile->remaining == 0) {
          sfile->source_done = 1;
          break;
        }
        got = read_video_frame_sound(sfile, destination, capacity);
        break;
      default:
        sfile->source_done = 1;
        break;
    }
    got = static_cast<uint32_t>(std::min<uint64_t>(got, sfile->remaining));
    sfile->remaining -= got;
    sfile->fill += got;
  }
  return sfile->fill >= frame;
}

}  // namespace tov
