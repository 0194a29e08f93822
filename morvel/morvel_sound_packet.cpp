// The Morvel sound packet: delta-coded PCM with up to four byte trees.
#include <cstring>

#include "morvel/morvel_sound.h"
#include "morvel/morvel_trees.h"

namespace tov {

namespace {

constexpr uint32_t kAbsentTreeLeaf = 0x80000000u;  // a one-leaf tree of value 0

// Writes bytes into a ring, continuing at its start after each byte that reaches its end.
class RingWriter {
 public:
  RingWriter(uint8_t *start, uint8_t *end, uint8_t *at) : start_(start), end_(end), at_(at) {}
  void put(uint8_t byte) {
    *at_++ = byte;
    if (at_ == end_) at_ = start_;
  }

 private:
  uint8_t *start_;
  uint8_t *end_;
  uint8_t *at_;
};

// One delta symbol; once the packet's bits have run out every delta is 0.
uint8_t next_delta(MorvTreeBitReader &bits, const uint32_t *tree, bool &ended) {
  uint8_t value = 0;
  if (ended) return 0;
  if (!morv_decode_byte(bits, tree, value)) {
    ended = true;
    return 0;
  }
  return value;
}

}  // namespace

uint32_t MorvDecodeSoundPacket(std::span<const uint8_t> packet, uint32_t count, uint8_t *scratch, uint8_t *ring_start,
                               uint8_t *ring_end, uint8_t *write_position) {
  MorvTreeBitReader bits(packet);
  uint32_t present = 0;
  uint32_t stereo = 0;
  uint32_t sixteen = 0;
  if (!bits.read_bit(present) || present == 0) return 0;
  bits.read_bit(stereo);
  bits.read_bit(sixteen);
  const uint32_t channels = stereo != 0 ? 2 : 1;
  const uint32_t frame_bytes = channels * (sixteen != 0 ? 2 : 1);
  count -= count % frame_bytes;
  RingWriter out(ring_start, ring_end, write_position);

  // The delta trees: left (or mono) first, the low byte's tree before the high byte's.
  uint32_t *trees[4];
  const uint32_t tree_count = channels * (sixteen != 0 ? 2 : 1);
  bool trees_ok = true;
  for (uint32_t i = 0; i < tree_count; ++i) {
    trees[i] = reinterpret_cast<uint32_t *>(scratch + i * kMorvByteTreeAreaSize);
    uint32_t tree_present = 0;
    if (!bits.read_bit(tree_present)) {
      trees_ok = false;
      break;
    }
    if (tree_present == 0) {
      trees[i][0] = kAbsentTreeLeaf;
    } else if (!MorvBuildByteTree(bits, trees[i])) {
      trees_ok = false;
      break;
    }
  }
  if (!trees_ok) {
    // A malformed packet plays as silence of its full length.
    const uint8_t silence = sixteen != 0 ? 0 : 0x80;
    for (uint32_t i = 0; i < count; ++i) out.put(silence);
    return count;
  }
  if (count == 0) return 0;

  // The first sample frame as plain fields: the right channel first, high byte first.
  uint32_t field[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < frame_bytes; ++i) bits.read(8, field[i]);
  uint32_t sample[2] = {0, 0};  // left (or mono), right
  if (sixteen != 0) {
    if (stereo != 0) {
      sample[1] = field[0] << 8 | field[1];
      sample[0] = field[2] << 8 | field[3];
    } else {
      sample[0] = field[0] << 8 | field[1];
    }
  } else if (stereo != 0) {
    sample[1] = field[0];
    sample[0] = field[1];
  } else {
    sample[0] = field[0];
  }

  bool ended = false;
  uint32_t written = 0;
  for (;;) {
    for (uint32_t c = 0; c < channels; ++c) {
      if (sixteen != 0) {
        out.put(static_cast<uint8_t>(sample[c]));
        out.put(static_cast<uint8_t>(sample[c] >> 8));
      } else {
        out.put(static_cast<uint8_t>(sample[c]));
      }
    }
    written += frame_bytes;
    if (written >= count) break;
    for (uint32_t c = 0; c < channels; ++c) {
      if (sixteen != 0) {
        const uint32_t low = next_delta(bits, trees[2 * c], ended);
        const uint32_t high = next_delta(bits, trees[2 * c + 1], ended);
        sample[c] = (sample[c] + (high << 8 | low)) & 0xFFFF;
      } else {
        sample[c] = (sample[c] + next_delta(bits, trees[c], ended)) & 0xFF;
      }
    }
  }
  return written;
}

}  // namespace tov
