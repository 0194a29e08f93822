// Test-only writer of whole Vemo files from plane layouts and encoded audio packets.
#include "vemo_file_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "audio_packets.h"
#include "vemo_plane_writer.h"
#include "vemo/audio_encoder.h"
#include "vemo/audio_packet.h"

namespace tov::test {
namespace {

// Builds a whole file in memory together with the planes each frame is meant to decode to. The
// fixture writer encodes every track's audio first, then makes the frames in order, because a
// skipped block keeps what the previous frame left in the current planes. The tables, the index
// and the frames are joined only after that, since offsets need the finished frame sizes, and the
// header is written last because it holds the file size. Block choices come from a hash of the
// plan's seed, so equal plans give equal pictures.
void put_word(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Stateless hash: equal inputs give equal results, products wrap modulo 2^32 and 0 maps to 0.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Chooses every block of a plane: in a key frame a fill or raw block, in other frames
// also skips that keep the previous frame's block. Writes the plane and updates samples
// to what it decodes to.
std::vector<uint8_t> make_plane(std::vector<uint8_t> &samples, uint32_t width, uint32_t height, bool key,
                                bool old_version, uint32_t seed) {
  VemoPlaneLayout layout;
  layout.width = width;
  layout.height = height;
  layout.old_version = old_version;
  // Whole blocks only: width and height must be multiples of 8, or the remaining samples get no
  // block and keep their old values.
  for (uint32_t by = 0; by < height / 8; ++by) {
    std::vector<VemoBlockContent> row;
    for (uint32_t bx = 0; bx < width / 8; ++bx) {
      const uint32_t h = mix(seed ^ (by * 977 + bx * 131));
      // 1 makes a fill and 2 a raw block. 0 skips, but in a key frame it ends in the raw branch
      // too, as a key frame may not lean on the previous one.
      const uint32_t choice = h % 3;
      if (!key && choice == 0) {
        row.push_back(vemo_block_skip());
        continue;
      }
      std::array<uint8_t, 64> block{};
      if (choice == 1) {
        block.fill(static_cast<uint8_t>(h >> 8));
      } else {
        // A ramp that starts at a hashed value, rises by 1 to 5 per sample and wraps modulo 256.
        for (uint32_t i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>((h >> 12) + i * (1 + (h >> 24) % 5));
      }
      // Sign-and-magnitude colours have no form for 0.
      if (old_version) std::replace(block.begin(), block.end(), uint8_t{0}, uint8_t{1});
      row.push_back(choice == 1 ? vemo_block_fill(block[0]) : vemo_block_raw(block));
      for (uint32_t r = 0; r < 8; ++r) {
        std::memcpy(&samples[size_t{by * 8 + r} * width + bx * 8], &block[r * 8], 8);
      }
    }
    layout.rows.push_back(std::move(row));
  }
  return vemo_write_plane(layout);
}

// The packets of one track, in the order the frames take them: a 440 Hz sine with a
// little noise, encoded in one run.
std::vector<std::vector<uint8_t>> track_packets(const VemoFixtureTrack &track, uint32_t frames,
                                                uint32_t &output_per_packet) {
  uint32_t count = 0;
  // The packets must be counted first to encode the track in one run. With packets per frame {1,
  // 0, 2} and 4 frames the count is 1 + 0 + 2 + 1 = 4. The list must not be empty, as its size is
  // the divisor.
  for (uint32_t f = 0; f < frames; ++f) count += track.packets_per_frame[f % track.packets_per_frame.size()];
  VemoAudioEncoder *encoder = VemoOpenAudioEncoder(track.rate, track.channels, track.dft ? 0 : kAudioFlagDct);
  if (encoder == nullptr) throw std::runtime_error("audio encoder");
  // Counted in bytes of 16-bit samples over all channels, hence the division by 2 for the PCM
  // length.
  output_per_packet = encoder->frame_bytes - encoder->overlap_bytes;
  std::vector<int16_t> pcm(size_t{count} * output_per_packet / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // The integer division gives interleaved channels the same time: in stereo, samples 6 and 7
    // both belong to instant 3.
    const double t = static_cast<double>(i / track.channels) / track.rate;
    // The noise lies between -100 and 99, so the sum stays well inside 16 bits.
    pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                  static_cast<int>(mix(static_cast<uint32_t>(i)) % 200) - 100);
  }
  const std::vector<EncodedPacket> encoded = encode_all_packets(encoder, pcm, 30);
  // The encoder is freed before the count check, so the throw below does not leak it.
  VemoFreeAudioCodec(encoder);
  if (encoded.size() < count) throw std::runtime_error("too few audio packets");
  std::vector<std::vector<uint8_t>> packets;
  for (uint32_t i = 0; i < count; ++i) packets.push_back(encoded[i].bytes);
  return packets;
}

}  // namespace

VemoFixture vemo_write_fixture(const VemoFixturePlan &plan) {
  VemoFixture fx;
  VemoFileHeader &h = fx.header;
  h.version = plan.version;
  h.frame_count = plan.frames;
  h.index_entries = plan.frames + plan.spare_index_entries;
  h.width = plan.width;
  h.height = plan.height;
  h.rate_numerator = plan.rate_numerator;
  h.rate_denominator = plan.rate_denominator;
  h.video_flags = (plan.alpha ? kVemoFlagAlpha : 0) | (plan.grey ? kVemoFlagGrey : 0) |
                  (plan.scaling_mode << kVemoScalingShift);
  h.track_count = static_cast<uint32_t>(plan.tracks.size());
  fx.sizes = vemo_plane_sizes(plan.width, plan.height);
  const VemoPlaneSizes &ps = fx.sizes;
  // Every version but 'i' takes the old form: sign-and-magnitude colours and no size word before
  // luma.
  const bool old_version = plan.version != 'i';

  std::vector<std::vector<std::vector<uint8_t>>> packets(plan.tracks.size());
  std::vector<uint32_t> output_per_packet(plan.tracks.size());
  // Runs on across frames, so each frame takes the packets right after those of the frame before.
  std::vector<size_t> next_packet(plan.tracks.size(), 0);
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    packets[t] = track_packets(plan.tracks[t], plan.frames, output_per_packet[t]);
  }
  fx.audio_bytes.assign(plan.tracks.size(), 0);
  fx.largest_audio.assign(plan.tracks.size(), 0);

  VemoFixturePlanes current{std::vector<uint8_t>(size_t{ps.luma_width} * ps.luma_height),
                            std::vector<uint8_t>(size_t{ps.chroma_width} * ps.chroma_height),
                            std::vector<uint8_t>(size_t{ps.chroma_width} * ps.chroma_height),
                            plan.alpha ? std::vector<uint8_t>(size_t{ps.luma_width} * ps.luma_height)
                                       : std::vector<uint8_t>()};
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> keys;
  for (uint32_t f = 0; f < plan.frames; ++f) {
    // Frame 0 is a key frame whatever the interval; with an interval of 3 so are frames 3, 6 and
    // so on.
    const bool key = f == 0 || (plan.key_interval != 0 && f % plan.key_interval == 0);
    std::vector<uint8_t> frame;
    fx.decoded.emplace_back(plan.tracks.size(), 0);
    for (size_t t = 0; t < plan.tracks.size(); ++t) {
      const VemoFixtureTrack &track = plan.tracks[t];
      const uint32_t count = track.packets_per_frame[f % track.packets_per_frame.size()];
      if (count == 0) {
        put_word(frame, 0);
        continue;
      }
      std::vector<uint8_t> chunk;
      for (uint32_t p = 0; p < count; ++p) {
        const std::vector<uint8_t> &packet = packets[t][next_packet[t]++];
        chunk.insert(chunk.end(), packet.begin(), packet.end());
      }
      // The cut must not exceed the packets' output, or the unsigned subtraction wraps.
      const uint32_t decoded = count * output_per_packet[t] - track.cut;
      // The length counts the D word that follows it: 100 bytes of packets give 104.
      put_word(frame, static_cast<uint32_t>(chunk.size() + 4));
      put_word(frame, decoded);
      frame.insert(frame.end(), chunk.begin(), chunk.end());
      fx.audio_bytes[t] += decoded;
      fx.decoded.back()[t] = decoded;
      fx.largest_audio[t] = std::max(fx.largest_audio[t], decoded);
    }
    const uint32_t seed = mix(plan.seed * 7919 + f);
    if (plan.alpha) {
      const std::vector<uint8_t> bits =
          make_plane(current.alpha, ps.luma_width, ps.luma_height, key, old_version, seed ^ 0xA1);
      put_word(frame, static_cast<uint32_t>(bits.size() + 4));
      frame.insert(frame.end(), bits.begin(), bits.end());
    }
    const std::vector<uint8_t> luma = make_plane(current.luma, ps.luma_width, ps.luma_height, key, old_version, seed);
    // The size word includes its own 4 bytes and the padding, which is appended below; the old
    // form has neither.
    if (!old_version) put_word(frame, static_cast<uint32_t>(luma.size() + 4 + plan.luma_size_padding));
    frame.insert(frame.end(), luma.begin(), luma.end());
    if (!old_version) frame.insert(frame.end(), plan.luma_size_padding, 0xEE);
    if (!plan.grey) {
      for (auto *plane : {&current.cr, &current.cb}) {
        // Each plane gets its own variation of the frame's seed, so that the planes of a frame
        // differ.
        const std::vector<uint8_t> bits = make_plane(*plane, ps.chroma_width, ps.chroma_height, key, old_version,
                                                     seed ^ (plane == &current.cr ? 0xC5u : 0xCBu));
        frame.insert(frame.end(), bits.begin(), bits.end());
      }
    }
    // A copy, since current goes on as the base of the next frame. Grey files keep chroma at its
    // initial zeros.
    fx.frames.push_back(current);
    h.largest_frame = std::max(h.largest_frame, static_cast<uint32_t>(frame.size()));
    frames.push_back(std::move(frame));
    keys.push_back(key);
  }

  std::vector<uint8_t> &out = fx.bytes;
  out.assign(kVemoHeaderSize, 0);
  for (size_t t = 0; t < plan.tracks.size(); ++t) {
    // The minimum stops the subtraction at 0. The reduced value also stays in the fixture, so it
    // agrees with the table.
    fx.largest_audio[t] -= std::min(fx.largest_audio[t], plan.tracks[t].largest_cut);
    put_word(out, fx.largest_audio[t]);
  }
  for (const VemoFixtureTrack &track : plan.tracks) {
    const uint32_t coding = track.format_bits != 0 ? track.format_bits : track.dft ? kVemoTrackDft : kVemoTrackDct;
    put_word(out, track.rate | coding | (track.channels == 2 ? kVemoTrackStereo : 0) |
                      (track.sixteen_bit ? kVemoTrack16Bit : 0));
  }
  for (const VemoFixtureTrack &track : plan.tracks) put_word(out, track.id);
  // The index is right only if this equals the number of bytes written up to the end of the index.
  uint32_t offset = static_cast<uint32_t>(vemo_first_frame_offset(h));
  for (uint32_t f = 0; f < plan.frames; ++f) {
    put_word(out, offset | (keys[f] ? kVemoIndexKey : 0));
    fx.frame_offsets.push_back(offset);
    fx.frame_sizes.push_back(static_cast<uint32_t>(frames[f].size()));
    offset += static_cast<uint32_t>(frames[f].size());
  }
  // The bound is inclusive, so one closing entry follows the spare ones: 4 frames with 2 spare
  // entries add three words, all holding the end of the last frame.
  for (uint32_t i = plan.frames; i <= h.index_entries; ++i) put_word(out, offset);
  for (const auto &frame : frames) out.insert(out.end(), frame.begin(), frame.end());
  h.file_size_minus_8 = static_cast<uint32_t>(out.size() - 8);
  vemo_write_header(h, out);
  return fx;
}

}  // namespace tov::test
