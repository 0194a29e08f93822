// QuickTime sound formats: PCM of every width and order, the two companded formats and
// IMA ADPCM, with their chunk layout checked against the file.
#include "media/quicktime/qt_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/movie/byte_cursor.h"
#include "media/movie/sound_codecs.h"

namespace tov::media {

namespace {

// Maps a sound track's chunks onto one continuous run of sample frames and decodes any span of it
// to PCM. create picks the decoding from the sample description and builds the chunk table; read
// then finds the chunk holding the first wanted frame, loads bytes through the movie's source and
// passes them to convert or to the IMA ADPCM decoder. The reader keeps a reference to the movie,
// which must outlive it. Reads share two scratch buffers, so calls on one reader must not overlap.
constexpr uint32_t kLpcmFloat = 1;
constexpr uint32_t kLpcmBigEndian = 2;
constexpr uint32_t kLpcmSigned = 4;

// Low byte first whatever the host's order: -2 is stored as FE FF.
void put16(uint8_t *out, int v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Only the first sample description is used, and the track must have one.
std::unique_ptr<QtSoundReader> QtSoundReader::create(QtMovie &movie, const QtTrack &track, std::string &error) {
  std::unique_ptr<QtSoundReader> r(new QtSoundReader(movie));
  const QtSampleDescription &d = track.descriptions.front();
  r->channels_ = d.channels;
  r->rate_ = static_cast<uint32_t>(d.sample_rate);
  const uint32_t f = d.format;
  const uint32_t bits = d.sample_size;
  if (f == fourcc_be("raw ") || f == fourcc_be("twos") || f == fourcc_be("sowt") || f == fourcc_be("NONE")) {
    // Odd widths round up to whole bytes, so 12 bits take (12 + 7) / 8 = 2.
    r->sample_bytes_ = bits <= 8 ? 1 : (bits + 7) / 8;
    r->is_signed_ = f != fourcc_be("raw ");
    r->big_endian_ = f != fourcc_be("sowt");
  } else if (f == fourcc_be("in24") || f == fourcc_be("in32") || f == fourcc_be("fl32") || f == fourcc_be("fl64")) {
    r->sample_bytes_ = f == fourcc_be("in24") ? 3 : f == fourcc_be("fl64") ? 8 : 4;
    r->is_float_ = f == fourcc_be("fl32") || f == fourcc_be("fl64");
    r->big_endian_ = !d.little_endian;
  } else if (f == fourcc_be("lpcm")) {
    // The width comes from the frame size: 6 bytes over 2 channels are 3 each. Zero channels give
    // 0 here instead of a division by zero, and the check below refuses them.
    r->sample_bytes_ = d.channels ? d.bytes_per_frame / d.channels : 0;
    r->is_float_ = (d.lpcm_flags & kLpcmFloat) != 0;
    r->big_endian_ = (d.lpcm_flags & kLpcmBigEndian) != 0;
    r->is_signed_ = (d.lpcm_flags & kLpcmSigned) != 0 || r->is_float_;
  } else if (f == fourcc_be("ulaw") || f == fourcc_be("alaw")) {
    r->kind_ = f == fourcc_be("ulaw") ? Kind::kUlaw : Kind::kAlaw;
    r->sample_bytes_ = 1;
  } else if (f == fourcc_be("ima4")) {
    r->kind_ = Kind::kIma4;
    r->packet_frames_ = kIma4PacketSamples;
  } else {
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) code += static_cast<char>((f >> shift) & 0xFF);
    error = "unsupported QuickTime sound format '" + code + "'";
    return nullptr;
  }
  const bool pcm = r->kind_ == Kind::kPcm;
  // convert gathers a sample in 64 bits, hence the limit of 8 bytes. Non-zero widths and channels
  // also keep packet_bytes_ from being 0 in the divisions below.
  if (r->channels_ == 0 || r->channels_ > 16 || r->rate_ == 0 ||
      (pcm && (r->sample_bytes_ == 0 || r->sample_bytes_ > 8 || (r->is_float_ && r->sample_bytes_ != 4 && r->sample_bytes_ != 8)))) {
    error = "damaged QuickTime sound description";
    return nullptr;
  }
  r->out_bits_ = pcm && r->sample_bytes_ == 1 ? 8 : 16;
  r->packet_bytes_ = r->kind_ == Kind::kIma4 ? static_cast<uint32_t>(kIma4PacketBytes) * r->channels_
                                             : r->sample_bytes_ * r->channels_;
  // A chunk's frames are the durations of its samples. Its bytes follow from the frames
  // where a sample is smaller than a packet (the classic one-frame samples), else they
  // are the samples' sizes.
  const bool sized_by_frames = track.constant_size != 0 && track.constant_size < r->packet_bytes_;
  // Durations count in the media time scale: at 44100 Hz and a scale of 600, one unit is 73.5
  // frames.
  const double frames_per_unit = static_cast<double>(r->rate_) / track.media_time_scale;
  // The position in the time table carries over from chunk to chunk, so the chunks have to come in
  // sample order.
  size_t run = 0;
  uint32_t left_in_run = track.time_to_sample.empty() ? 0 : track.time_to_sample[0].first;
  for (const QtChunk &c : track.chunks) {
    uint64_t duration = 0;
    uint64_t bytes = 0;
    for (uint32_t s = c.first_sample; s < c.first_sample + c.samples; ++s) {
      while (left_in_run == 0 && run + 1 < track.time_to_sample.size()) left_in_run = track.time_to_sample[++run].first;
      // Samples past the end of the time table add no duration.
      if (left_in_run > 0) {
        duration += track.time_to_sample[run].second;
        --left_in_run;
      }
      if (!sized_by_frames) bytes += track.sample_size(s);
    }
    const auto frames = static_cast<uint64_t>(static_cast<double>(duration) * frames_per_unit);
    // A partly used packet is still stored whole: with 64-frame packets, 100 frames need (100 +
    // 63) / 64 = 2.
    if (sized_by_frames) bytes = (frames + r->packet_frames_ - 1) / r->packet_frames_ * r->packet_bytes_;
    // A chunk never holds more whole packets than its bytes.
    const uint64_t whole = bytes / r->packet_bytes_ * r->packet_frames_;
    if (!movie.source().contains(c.offset, bytes)) {
      error = "sound data lies past the end of the file";
      return nullptr;
    }
    // Each chunk starts at the running total, which keeps the table sorted and without gaps for
    // the search in read.
    r->chunks_.push_back({c.offset, r->total_frames_, std::min(frames, whole)});
    r->total_frames_ += std::min(frames, whole);
  }
  return r;
}

// Counts single samples, not frames. One-byte PCM writes one byte per sample and everything else
// two, matching out_bits_.
void QtSoundReader::convert(const uint8_t *in, size_t samples, uint8_t *out) const {
  for (size_t i = 0; i < samples; ++i, in += sample_bytes_) {
    if (kind_ == Kind::kUlaw || kind_ == Kind::kAlaw) {
      put16(out + 2 * i, kind_ == Kind::kUlaw ? ulaw_to_s16(*in) : alaw_to_s16(*in));
      continue;
    }
    if (sample_bytes_ == 1) {
      // Flipping the top bit moves signed to unsigned: 0 becomes 128 and -128 becomes 0.
      out[i] = static_cast<uint8_t>(is_signed_ ? *in ^ 0x80 : *in);
      continue;
    }
    uint64_t raw = 0;
    // Gathers the most significant byte first for either order, so little-endian 56 34 12 becomes
    // 0x123456.
    for (uint32_t b = 0; b < sample_bytes_; ++b) raw = raw << 8 | in[big_endian_ ? b : sample_bytes_ - 1 - b];
    int value;
    if (is_float_) {
      double v;
      if (sample_bytes_ == 4) {
        float single;
        const auto bits = static_cast<uint32_t>(raw);
        std::memcpy(&single, &bits, 4);
        v = single;
      } else {
        std::memcpy(&v, &raw, 8);
      }
      // Full scale 1.0 gives 32768 and is clamped to 32767. NaN is tested first because clamp
      // would let it through.
      value = std::isnan(v) ? 0 : static_cast<int>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)));
    } else {
      // Keep the top 16 bits; unsigned samples move to signed.
      const auto top = static_cast<uint32_t>(raw >> (8 * sample_bytes_ - 16)) & 0xFFFF;
      // The 24-bit 0x123456 keeps 0x1234; an unsigned midpoint of 0x8000 becomes 0.
      value = static_cast<int16_t>(is_signed_ ? top : top ^ 0x8000);
    }
    put16(out + 2 * i, value);
  }
}

uint64_t QtSoundReader::read(uint64_t first, uint64_t count, uint8_t *out) {
  uint64_t done = 0;
  // Finds the first chunk starting after the frame; the one before it is where reading begins.
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), first,
                             [](uint64_t f, const Chunk &c) { return f < c.first_frame; });
  if (it == chunks_.begin()) return 0;
  for (--it; it != chunks_.end() && done < count; ++it) {
    const uint64_t inside = first + done - it->first_frame;
    // Passes over empty chunks, and over the last chunk when first lies beyond the end.
    if (inside >= it->frames) continue;
    const uint64_t take = std::min(it->frames - inside, count - done);
    uint8_t *dest = out + done * frame_bytes();
    if (kind_ == Kind::kIma4) {
      // Whole packets: decode each one that overlaps the span, keep the frames asked for.
      uint64_t frame = inside;
      while (frame < inside + take) {
        const uint64_t packet = frame / packet_frames_;
        packet_.resize(packet_bytes_);
        // A failure here leaves out this chunk's frames already written, since done grows only
        // once a chunk's span is complete.
        if (!movie_.source().read_at(it->offset + packet * packet_bytes_, packet_)) return done;
        decoded_.resize(kIma4PacketSamples * channels_);
        // Each channel has its own packet, stored one after another; the start offset and stride
        // interleave them in decoded_.
        for (uint32_t c = 0; c < channels_; ++c)
          decode_ima4_packet(std::span<const uint8_t, kIma4PacketBytes>(packet_.data() + c * kIma4PacketBytes, kIma4PacketBytes),
                             decoded_.data() + c, channels_);
        // With 64-frame packets, frame 100 lies in packet 1 at position 36, leaving at most 28
        // frames to take.
        const uint64_t from = frame - packet * packet_frames_;
        const uint64_t n = std::min<uint64_t>(packet_frames_ - from, inside + take - frame);
        for (uint64_t s = 0; s < n * channels_; ++s) put16(dest + 2 * ((frame - inside) * channels_ + s - 0), decoded_[from * channels_ + s]);
        frame += n;
      }
    } else {
      // Outside IMA ADPCM a packet is one frame, so any frame can be addressed directly and the
      // span is loaded in one read.
      packet_.resize(static_cast<size_t>(take * packet_bytes_));
      if (!movie_.source().read_at(it->offset + inside * packet_bytes_, packet_)) return done;
      convert(packet_.data(), static_cast<size_t>(take * channels_), dest);
    }
    done += take;
  }
  return done;
}

}  // namespace tov::media
