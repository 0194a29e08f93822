// Test-only Morvel sound writer, built from the sound packet format and the Vemo encoder.
#include "morvel_sound_writer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "vemo/audio_encoder.h"

namespace tov::test {

// The rate takes the low 24 bits and anything above them is cut off, so it cannot disturb the
// flags; more_bits is merged in unchanged.
uint32_t track_word(uint32_t rate, bool stereo, bool sixteen, uint32_t more_bits) {
  return (rate & 0xFFFFFF) | (stereo ? kTrackStereo : 0) | (sixteen ? kTrack16Bit : 0) | more_bits;
}

// Writes the header bits, the trees that exist, the first sample frame in full, and then one
// difference per tree for each later frame. Throws if pcm ends inside a sample frame.
std::vector<uint8_t> sound_packet(std::span<const uint8_t> pcm, const PacketOptions &options) {
  const size_t channels = options.stereo ? 2 : 1;
  const size_t width = options.sixteen ? 2 : 1;
  const size_t frame_bytes = channels * width;
  if (pcm.size() % frame_bytes != 0) throw std::invalid_argument("pcm is not whole sample frames");
  const size_t frames = pcm.size() / frame_bytes;
  // 16-bit samples are read low byte first. The result is unsigned, so the differences below wrap
  // instead of going negative.
  auto sample = [&](size_t frame, size_t channel) -> uint32_t {
    const size_t at = frame * frame_bytes + channel * width;
    return options.sixteen ? uint32_t{pcm[at]} | uint32_t{pcm[at + 1]} << 8 : pcm[at];
  };

  // Delta byte streams in tree order: per channel, the low byte's then the high byte's.
  const size_t tree_count = channels * width;
  std::vector<std::vector<uint32_t>> deltas(tree_count);
  for (size_t f = 1; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) {
      const uint32_t mask = options.sixteen ? 0xFFFF : 0xFF;
      // The difference is taken over the whole sample and then split, so a borrow reaches the high
      // byte: 0x0100 to 0x00FF gives 0xFFFF, coded as FF and FF. In 8 bits, 250 to 4 gives 10.
      const uint32_t delta = (sample(f, c) - sample(f - 1, c)) & mask;
      deltas[c * width].push_back(delta & 0xFF);
      if (options.sixteen) deltas[c * width + 1].push_back(delta >> 8);
    }
  }
  std::vector<std::optional<CodeTree>> trees(tree_count);
  for (size_t t = 0; t < tree_count; ++t) {
    // A stream has no tree when the options say so or when there are no differences, as with a
    // single sample frame.
    if (!options.absent_trees && !deltas[t].empty()) {
      std::map<uint32_t, uint64_t> counts;
      for (uint32_t d : deltas[t]) ++counts[d];
      trees[t] = tree_from_frequencies({counts.begin(), counts.end()});
    }
  }

  BitWriter out;
  out.put(1, 1);
  out.put(options.stereo ? 1 : 0, 1);
  out.put(options.sixteen ? 1 : 0, 1);
  for (const auto &tree : trees) {
    out.put(tree ? 1 : 0, 1);
    if (tree) write_byte_tree(out, *tree);
  }
  // Without sample frames the packet is just the header and a 0 bit for each tree.
  if (frames == 0) return out.bytes();
  // The first sample frame: the right channel first, the high byte first.
  for (size_t k = 0; k < channels; ++k) {
    const uint32_t value = sample(0, channels - 1 - k);
    if (options.sixteen) out.put(value >> 8, 8);
    out.put(value & 0xFF, 8);
  }
  // Each tree has its own read position, and every sample frame takes one code from each of them
  // in turn.
  std::vector<size_t> next(tree_count, 0);
  for (size_t f = 1; f < frames; ++f) {
    for (size_t t = 0; t < tree_count; ++t) {
      const uint32_t delta = deltas[t][next[t]++];
      if (!trees[t]) {
        // An absent tree writes no bits and stands for an unchanged value. With absent_trees the
        // packet can therefore only hold sound that repeats its first sample frame.
        if (delta != 0) throw std::invalid_argument("absent tree needs delta 0");
        continue;
      }
      out.put_code(trees[t]->codes.at(delta));
    }
  }
  return out.bytes();
}

// The chunk states the size of the plain PCM in bytes, not that of the packet.
std::vector<uint8_t> packet_sound_chunk(std::span<const uint8_t> pcm, const PacketOptions &options) {
  return compressed_sound_chunk(static_cast<uint32_t>(pcm.size()), sound_packet(pcm, options));
}

// Keeps its own copy of the samples, so the caller's span need not outlive the call. The object
// owns the encoder until its destructor frees it.
VemoChunkWriter::VemoChunkWriter(uint32_t rate, uint32_t channels, uint32_t flags, std::span<const uint8_t> pcm,
                                 int level)
    : encoder_(VemoOpenAudioEncoder(rate, channels, flags)), pcm_(pcm.begin(), pcm.end()), level_(level) {
  if (encoder_ == nullptr) throw std::runtime_error("no encoder");
}

VemoChunkWriter::~VemoChunkWriter() { VemoFreeAudioCodec(encoder_); }

// Encodes whole packets until they stand for at least the bytes asked for, going on from where the
// last call stopped. If each packet stood for 2048 bytes, asking for 5000 would give three and a
// chunk that states 6144.
std::vector<uint8_t> VemoChunkWriter::chunk(uint32_t bytes) {
  auto *encoder = static_cast<VemoAudioEncoder *>(encoder_);
  std::vector<uint8_t> payload;
  uint32_t stands_for = 0;
  uint32_t left = bytes;
  while (left > 0) {
    int16_t *input = nullptr;
    uint32_t wanted = 0;
    VemoGetEncoderInput(encoder, &input, &wanted);
    const auto given = static_cast<uint32_t>(std::min<size_t>(wanted, pcm_.size() - position_));
    // Cleared first, so that the part past the end of the samples is silence. Once they run out,
    // given is 0 and the whole input is silent.
    std::memset(input, 0, wanted);
    if (given > 0) std::memcpy(input, pcm_.data() + position_, given);
    position_ += given;
    const uint8_t *packet = nullptr;
    uint32_t packet_bytes = 0;
    uint32_t used = 0;
    VemoEncodeAudioPacket(encoder, level_, given, &packet, &packet_bytes, &used);
    // A call may yield no packet. Non-empty ones go into the payload and, one by one, into packets
    // for tests to look at.
    if (packet_bytes > 0) {
      payload.insert(payload.end(), packet, packet + packet_bytes);
      packets.emplace_back(packet, packet + packet_bytes);
    }
    stands_for += used;
    // Without progress the loop would not end, and once used reaches left, the subtraction below
    // would finish at zero or wrap.
    if (used == 0 || used >= left) break;
    left -= used;
  }
  return compressed_sound_chunk(stands_for, payload);
}

std::vector<uint8_t> test_tone(uint32_t frames, bool stereo, bool sixteen, uint32_t seed) {
  std::vector<uint8_t> pcm;
  // The noise comes from this state alone, so equal arguments give equal sound on each run.
  // Unsigned overflow is intended here and in the step below.
  uint32_t state = seed * 2654435761u + 7;
  const size_t channels = stereo ? 2 : 1;
  for (uint32_t f = 0; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) {
      state = state * 1664525u + 1013904223u;
      // A sine of 0.6 plus noise of at most 0.05, so no value clips: 16-bit samples stay within
      // 13000 of zero and 8-bit ones between 63 and 193. The second channel runs at twice the
      // frequency, so swapped channels show up.
      const double wave = std::sin(0.05 * f * static_cast<double>(c + 1) + seed) * 0.6 + ((state >> 24) / 255.0 - 0.5) * 0.1;
      if (sixteen) {
        const auto value = static_cast<int16_t>(std::lround(wave * 20000));
        // Low byte first, the order in which sound_packet reads its samples.
        pcm.push_back(static_cast<uint8_t>(value & 0xFF));
        pcm.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
      } else {
        pcm.push_back(static_cast<uint8_t>(std::lround(128 + wave * 100)));
      }
    }
  }
  return pcm;
}

}  // namespace tov::test
