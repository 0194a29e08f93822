// File layer against an in-memory model of the bit stream: random sequences of bit,
// byte and value access, seeks, aligns and flushes at several buffer sizes.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tov_file.h"

namespace tov::test {
namespace {

#ifdef NDEBUG
constexpr int kSequences = 150;
#else
constexpr int kSequences = 30;
#endif
constexpr int kOperations = 300;

// The stream as a byte vector and a bit cursor. A byte that writing starts on is replaced
// whole (the rest is padded with zero bits); a switch between reading and writing moves
// the cursor back to the start of its byte.
struct Model {
  std::vector<uint8_t> data;
  uint64_t cursor = 0;
  bool writing = false;
  bool partial_is_new = false;  // the byte being written lies beyond the old end

  uint64_t position() const { return cursor / 8; }
  // While an appended byte is only partly written, it sits in data but does not count yet. After
  // ten whole bytes and three bits, data holds 11 bytes, the cursor is 83 and the size is 10. Once
  // the cursor moves to another byte, the padded byte counts and the size is 11.
  uint64_t size() const {
    uint64_t extent = data.size();
    if (writing && cursor % 8 != 0 && partial_is_new) --extent;
    return std::max(extent, position());
  }
  void to_reading() {
    if (writing) cursor &= ~uint64_t{7};
    writing = false;
  }
  void to_writing() {
    if (!writing) cursor &= ~uint64_t{7};
    writing = true;
  }
  // Bit i of value goes to bit cursor % 8 of the current byte, lowest first: put_bits(5, 3) at
  // cursor 80 makes byte 10 equal 0x05 and leaves the cursor at 83. Bits of value from n upwards
  // are ignored.
  void put_bits(uint64_t value, uint32_t n) {
    to_writing();
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t byte = cursor / 8;
      // A byte is cleared only when its first bit is written. to_writing has already rounded a
      // cursor left by reading down to bit 0, so old bits are gone before new ones are ORed in.
      if (cursor % 8 == 0) {
        partial_is_new = byte >= data.size();
        if (partial_is_new) data.resize(byte + 1);
        data[byte] = 0;
      }
      if ((value >> i) & 1) data[byte] |= static_cast<uint8_t>(1u << (cursor % 8));
      ++cursor;
    }
  }
  // Leaves the cursor alone and gives zero for bits past the data. n must not exceed 64, or the
  // shift by i would be undefined.
  uint64_t peek_bits(uint64_t at, uint32_t n) const {
    uint64_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t bit = at + i;
      if (bit / 8 < data.size() && ((data[bit / 8] >> (bit % 8)) & 1)) value |= uint64_t{1} << i;
    }
    return value;
  }
  // Reads n bits (the value holds the first 64 of them); the cursor stops at the end.
  uint64_t get_bits(uint32_t n) {
    to_reading();
    const uint64_t value = peek_bits(cursor, std::min<uint32_t>(n, 64));
    // The cursor stops at the end of the data but never moves back: with 3 bytes and cursor 19,
    // reading 8 bits yields the 5 that are left and stops at 24.
    cursor = std::min<uint64_t>(cursor + n, std::max<uint64_t>(cursor, data.size() * 8));
    return value;
  }
  // A seek to the byte the cursor is already in changes nothing, so cursor 12 with target 1 keeps
  // its bit offset of 4. Another target starts at bit 0.
  uint64_t set_pos(uint64_t target) {
    const uint64_t before = position();
    if (target != before) cursor = target * 8;
    return before;
  }
  void byte_align() { cursor = (cursor + 7) & ~uint64_t{7}; }
  // Zeros are written only beyond the existing bytes. Position 5, size 6 and n 4 give remainder 1
  // and target 8: the cursor goes to 6 and two zero bytes follow, so byte 5 keeps its value.
  void align(uint32_t n) {
    byte_align();
    const uint64_t remainder = position() % n;
    if (remainder == 0) return;
    const uint64_t target = position() + n - remainder;
    const uint64_t end = size();
    if (target <= end) {
      set_pos(target);
    } else {
      set_pos(end);
      for (uint64_t i = end; i < target; ++i) put_bits(0, 8);
    }
  }
};

class TovFileModelTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(TovFileModelTest, RandomSequencesMatchTheModel) {
  const int32_t buffer = GetParam();
  TempDir dir;
  const std::string name = dir.file("model.bin");
  // The seed depends on the buffer size alone (2 gives 15839), so a failing sequence comes back on
  // the next run.
  std::mt19937 rng(static_cast<uint32_t>(buffer) * 7919u + 1);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };

  for (int sequence = 0; sequence < kSequences; ++sequence) {
    Model model;
    TOVFile *f;
    if (below(2) == 0) {
      f = TOVFileCreate(buffer, name.c_str());
      model.writing = true;
    } else {
      model.data.resize(below(64));
      for (auto &b : model.data) b = static_cast<uint8_t>(rng());
      write_all(name, model.data);
      f = TOVFileOpen(buffer, name.c_str(), TOVFILE_READ_WRITE);
    }
    ASSERT_NE(f, nullptr);
    std::string trace;
    for (int op = 0; op < kOperations; ++op) {
      const uint32_t choice = below(14);
      trace += std::to_string(choice) + " ";
      SCOPED_TRACE("buffer " + std::to_string(buffer) + " sequence " + std::to_string(sequence) + " ops " +
                   trace);
      switch (choice) {
        case 0: {
          const uint32_t n = 1 + below(32);
          // The value has random bits above n too, which the file layer must ignore as the model
          // does.
          const uint32_t value = static_cast<uint32_t>(rng());
          TOVFilePutBits(f, value, n);
          model.put_bits(value, n);
          break;
        }
        case 1: {
          const uint32_t value = static_cast<uint32_t>(rng());
          const uint32_t bytes = 1u << below(3);
          if (bytes == 1) TOVFilePut8(f, value);
          if (bytes == 2) TOVFilePut16(f, value);
          if (bytes == 4) TOVFilePut32(f, value);
          model.put_bits(value, 8 * bytes);
          break;
        }
        case 2: {
          // Up to 39 bytes, more than several of the buffer sizes hold. An empty put leaves the
          // model untouched, so it must not disturb a partly read byte either.
          std::vector<uint8_t> bytes(below(40));
          for (auto &b : bytes) b = static_cast<uint8_t>(rng());
          EXPECT_EQ(TOVFilePut(f, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
          for (uint8_t b : bytes) model.put_bits(b, 8);
          break;
        }
        case 3:
        case 4: {
          const uint32_t n = 1 + below(32);
          const uint64_t expected = model.get_bits(n);
          EXPECT_EQ(TOVFileGetBits(f, n), expected) << "n " << n;
          break;
        }
        case 5: {
          const uint32_t bytes = 1u << below(3);
          const uint64_t expected = model.get_bits(8 * bytes);
          uint32_t got = 0;
          if (bytes == 1) got = TOVFileGet8(f);
          if (bytes == 2) got = TOVFileGet16(f);
          if (bytes == 4) got = TOVFileGet32(f);
          EXPECT_EQ(got, expected) << "bytes " << bytes;
          break;
        }
        case 6: {
          const uint32_t count = below(40);
          if (count == 0) {
            uint8_t unused = 0;
            EXPECT_EQ(TOVFileGet(f, &unused, 0), 0u);
            break;
          }
          model.to_reading();
          const uint64_t k = model.cursor % 8;
          // The rest of a partly read byte is not counted as delivered, only the whole bytes after
          // it. With 10 bytes and cursor 20, k is 4, first_raw is 3 and raw is 7, so a request for
          // 8 bytes reports 7.
          const uint64_t first_raw = model.position() + (k != 0 ? 1 : 0);
          const uint64_t raw = model.data.size() > first_raw ? model.data.size() - first_raw : 0;
          const auto delivered = static_cast<uint32_t>(std::min<uint64_t>(count, raw));
          std::vector<uint8_t> expected(count + 1);
          for (uint32_t i = 0; i <= count; ++i) {
            expected[i] = static_cast<uint8_t>(model.peek_bits(model.cursor + 8 * i, 8));
          }
          // Called only to move the cursor, after the expected bytes were peeked from its old
          // place.
          model.get_bits(8 * count);
          std::vector<uint8_t> got(count + 1, 0xEE);
          ASSERT_EQ(TOVFileGet(f, got.data(), count), delivered);
          // In the example above the eighth byte still gets its low four bits from the data, so it
          // is compared as well.
          const uint32_t checked = delivered + (k != 0 && delivered < count ? 1 : 0);
          EXPECT_TRUE(std::equal(got.begin(), got.begin() + checked, expected.begin()));
          break;
        }
        case 7:
        case 8: {
          const uint64_t target = below(static_cast<uint32_t>(model.size()) + 1);
          EXPECT_EQ(TOVFileSetPos(f, target), model.set_pos(target));
          break;
        }
        case 9: {
          // Starts at 1 because the model takes the remainder by n.
          const uint32_t n = 1 + below(9);
          TOVFileAlign(f, n);
          model.align(n);
          break;
        }
        case 10:
          TOVFileByteAlign(f);
          model.byte_align();
          break;
        case 11:
          TOVFileFlush(f, below(4) == 0 ? 1 : 0);
          model.byte_align();
          break;
        case 12:
          EXPECT_EQ(TOVFileSize(f), model.size());
          EXPECT_EQ(TOVFileAtEnd(f), model.position() >= model.size() ? 1 : 0);
          break;
        case 13: {
          // Close and reopen: the file holds exactly the model's bytes.
          model.byte_align();
          ASSERT_EQ(TOVFileClose(f), 0);
          ASSERT_EQ(read_all(name), model.data);
          f = TOVFileOpen(buffer, name.c_str(), TOVFILE_READ_WRITE);
          ASSERT_NE(f, nullptr);
          model.cursor = 0;
          // partial_is_new may keep an old value: size() looks at it only in the middle of a
          // written byte, and put_bits sets it at that byte's first bit.
          model.writing = false;
          break;
        }
        default:
          break;
      }
      // Stops at the first difference, since operations on diverged cursors would only add
      // follow-up errors.
      ASSERT_EQ(TOVFileGetPos(f), model.position());
      ASSERT_EQ(TOVFileBitPos(f), model.cursor % 8);
    }
    model.byte_align();
    ASSERT_EQ(TOVFileClose(f), 0);
    ASSERT_EQ(read_all(name), model.data) << "buffer " << buffer << " sequence " << sequence;
  }
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, TovFileModelTest, ::testing::Values(0, 1, 2, 3, 5, 16, 1024, -4096),
                         [](const ::testing::TestParamInfo<int32_t> &p) {
                           const std::string size = std::to_string(p.param);
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so -4096 becomes buffer_minus_4096.
                           return "buffer_" + (p.param < 0 ? "minus_" + size.substr(1) : size);
                         });

}  // namespace
}  // namespace tov::test
