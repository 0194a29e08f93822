// File layer: worked examples, mode switches, positions, names, times and bad input.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_calls.h"
#include "support/failing_memory.h"
#include "temp_dir.h"
#include "tov_file.h"

namespace tov::test {
namespace {

using Bytes = std::vector<uint8_t>;

// GoogleTest builds a new fixture object for each test, so no test sees another's files. dir has
// to be declared before name, whose initializer uses it.
class TovFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string name = dir.file("f.bin");
};

TEST_F(TovFileTest, BitWritesPackLeastSignificantFirst) {
  for (int32_t buffer : {0, 1, 4096}) {
    TOVFile *f = TOVFileCreate(buffer, name.c_str());
    ASSERT_NE(f, nullptr);
    TOVFilePutBits(f, 1, 1);
    // The byte position counts completed bytes only, so one written bit shows up in the bit
    // position alone.
    EXPECT_EQ(TOVFileGetPos(f), 0u);
    EXPECT_EQ(TOVFileBitPos(f), 1u);
    TOVFilePutBits(f, 0, 1);
    TOVFilePutBits(f, 1, 1);
    EXPECT_EQ(TOVFileClose(f), 0);
    EXPECT_EQ(read_all(name), Bytes({0x05})) << "buffer " << buffer;

    f = TOVFileCreate(buffer, name.c_str());
    TOVFilePutBits(f, 0x1234, 16);
    // Only the low 12 bits, 0x234, are written: a byte 0x34, then 2 as the low half of the next
    // byte. The 0xA that follows fills the high half and makes it 0xA2.
    TOVFilePutBits(f, 0x1234, 12);
    TOVFilePutBits(f, 0xA, 4);
    for (int i = 0; i < 8; ++i) TOVFilePutBits(f, 1, 1);
    EXPECT_EQ(TOVFileGetPos(f), 5u);
    EXPECT_EQ(TOVFileBitPos(f), 0u);
    TOVFileClose(f);
    EXPECT_EQ(read_all(name), Bytes({0x34, 0x12, 0x34, 0xA2, 0xFF})) << "buffer " << buffer;
  }
}

TEST_F(TovFileTest, BitReadsFollowTheStream) {
  write_all(name, {0xB5, 0x6C, 0x01, 0x80});
  TOVFile *f = TOVFileOpen(16, name.c_str(), TOVFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(TOVFileGetBits(f, 0), 0u);
  EXPECT_EQ(TOVFileBitPos(f), 0u);
  EXPECT_EQ(TOVFileGetBits(f, 3), 0xB5u & 7);
  // Bits 3 to 10 of the stream.
  EXPECT_EQ(TOVFileGet8(f), ((0x6CB5u >> 3) & 0xFF));
  EXPECT_EQ(TOVFileGetPos(f), 1u);
  EXPECT_EQ(TOVFileBitPos(f), 3u);
  // n = 33 is taken as 1.
  EXPECT_EQ(TOVFileGetBits(f, 33), (0x6Cu >> 3) & 1);
  // Twelve bits have been read, so the position is 1 with bit offset 4. Seeking to another byte
  // drops that offset, and the 32-bit read starts at bit 0 of the file.
  TOVFileSetPos(f, 0);
  EXPECT_EQ(TOVFileGetBits(f, 32), 0x80016CB5u);
  TOVFileClose(f);
}

TEST_F(TovFileTest, ReadsPastTheEndAreZeroFilledAndReachTheEnd) {
  write_all(name, {0xFF, 0xFF, 0xFF});
  for (int32_t buffer : {0, 2, 64}) {
    TOVFile *f = TOVFileOpen(buffer, name.c_str(), TOVFILE_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(TOVFileGet16(f), 0xFFFFu);
    EXPECT_EQ(TOVFileGet32(f), 0xFFu);  // one real byte, then zero bits
    EXPECT_EQ(TOVFileAtEnd(f), 1);
    EXPECT_EQ(TOVFileGet8(f), 0u);
    // From byte 2 the file has eight bits left: three go to the first read, and the other five
    // come back as 0x1F with zeros above them. The position then stays at 3, the file size,
    // however much more is asked for.
    TOVFileSetPos(f, 2);
    EXPECT_EQ(TOVFileGetBits(f, 3), 7u);
    EXPECT_EQ(TOVFileGet8(f), 0x1Fu);  // the five bits left, then zeros
    EXPECT_EQ(TOVFileAtEnd(f), 1);
    EXPECT_EQ(TOVFileGetPos(f), 3u);
    EXPECT_EQ(TOVFileGetBits(f, 5), 0u);
    EXPECT_EQ(TOVFileGetPos(f), 3u) << "a bit read at the end must not step back";
    TOVFileClose(f);
  }
}

TEST_F(TovFileTest, ByteLoopOverAnOddBitPositionEnds) {
  write_all(name, Bytes(37, 0x5A));
  TOVFile *f = TOVFileOpen(8, name.c_str(), TOVFILE_READ);
  ASSERT_NE(f, nullptr);
  TOVFileGetBits(f, 5);
  int reads = 0;
  // After 5 bits, 36 byte reads lead to bit 293 of 296, which is still inside the last byte. The
  // 37th takes the remaining three bits and must reach the end. The limit of 100 turns a position
  // that never gets there into a failed count instead of an endless loop.
  while (!TOVFileAtEnd(f) && reads < 100) {
    TOVFileGet8(f);
    ++reads;
  }
  EXPECT_EQ(reads, 37);
  TOVFileClose(f);
}

TEST_F(TovFileTest, GetLineSplitsAndStripsLineEnds) {
  write_all(name, {'a', 'b', 'c', '\r', '\n'});
  TOVFile *f = TOVFileOpen(1024, name.c_str(), TOVFILE_READ);
  char line[256];
  EXPECT_STREQ(TOVFileGetLine(f, line, 256), "abc");
  EXPECT_EQ(TOVFileAtEnd(f), 1);
  TOVFileSetPos(f, 0);
  // A size of 3 leaves room for two characters and the terminator, so the line comes back in
  // pieces, and none of them carries a CR or LF.
  EXPECT_STREQ(TOVFileGetLine(f, line, 3), "ab");
  EXPECT_STREQ(TOVFileGetLine(f, line, 3), "c");
  EXPECT_STREQ(TOVFileGetLine(f, line, 3), "");
  EXPECT_EQ(TOVFileAtEnd(f), 1);
  // The old text makes sure that the empty result was really written by the call. A size of 1 has
  // room for the terminator only.
  std::strcpy(line, "x");
  EXPECT_STREQ(TOVFileGetLine(f, line, 1), "");
  TOVFileClose(f);
}

TEST_F(TovFileTest, GetLineEndsItsTextAtANulWithoutItsLineEnd) {
  // The bytes after a NUL are none of the text; the CRs in front of it are its line end.
  write_all(name, {'a', '\r', 0, 'b', '\r', '\n', 'c', '\r', '\r', 0, '\r', '\n', 0, 'd', '\n'});
  TOVFile *f = TOVFileOpen(1024, name.c_str(), TOVFILE_READ);
  char line[256];
  // The three lines are a CR NUL b CR LF, then c CR CR NUL CR LF, then NUL d LF. Each call has to
  // consume its line through the LF although the text ends earlier, or the b or d would turn up in
  // the next result.
  EXPECT_STREQ(TOVFileGetLine(f, line, 256), "a");
  EXPECT_STREQ(TOVFileGetLine(f, line, 256), "c");
  EXPECT_STREQ(TOVFileGetLine(f, line, 256), "");
  EXPECT_EQ(TOVFileAtEnd(f), 1);
  TOVFileClose(f);
}

TEST_F(TovFileTest, SetPosToTheCurrentPositionKeepsTheBitState) {
  write_all(name, {0x0F, 0xF0});
  TOVFile *f = TOVFileOpen(16, name.c_str(), TOVFILE_READ);
  TOVFileGetBits(f, 4);
  EXPECT_EQ(TOVFileSetPos(f, 0), 0u);
  EXPECT_EQ(TOVFileBitPos(f), 4u);
  // These eight bits are the high half of 0x0F and the low half of 0xF0, both zero. Had the seek
  // reset the bit offset, the result would be 0x0F.
  EXPECT_EQ(TOVFileGetBits(f, 8), 0x00u);
  EXPECT_EQ(TOVFileGetBits(f, 4), 0xFu);
  TOVFileClose(f);
}

TEST_F(TovFileTest, BackwardSeekInsideTheReadBufferMakesNoSystemCall) {
  Bytes bytes(100);
  // Each byte holds its own index, so a value read back tells which offset it came from.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  write_all(name, bytes);
  TOVFile *f = TOVFileOpen(64, name.c_str(), TOVFILE_READ);
  for (int i = 0; i < 10; ++i) TOVFileGet8(f);
  EXPECT_EQ(TOVFileIsInBuffer(f, 2), 1);
  EXPECT_EQ(TOVFileIsInBuffer(f, 64), 0);
  // The seeks and reads up to the next comparison must leave this count unchanged. The first read
  // filled the buffer with bytes 0 to 63, which covers offsets 2 and 40 but not 80.
  const uint64_t calls = platform::file_call_count();
  EXPECT_EQ(TOVFileSetPos(f, 2), 10u);
  EXPECT_EQ(TOVFileGetPos(f), 2u);
  EXPECT_EQ(TOVFileGet8(f), 2u);
  EXPECT_EQ(TOVFileSetPos(f, 40), 3u);  // forward, still buffered
  EXPECT_EQ(TOVFileGet8(f), 40u);
  EXPECT_EQ(platform::file_call_count(), calls);
  TOVFileSetPos(f, 80);  // beyond the buffer: one seek
  EXPECT_GT(platform::file_call_count(), calls);
  EXPECT_EQ(TOVFileGet8(f), 80u);
  TOVFileClose(f);
}

TEST_F(TovFileTest, AlignExtendsWithZeroBytes) {
  write_all(name, {1, 2, 3, 4, 5, 6});
  TOVFile *f = TOVFileOpen(16, name.c_str(), TOVFILE_READ_WRITE);
  TOVFileSetPos(f, 5);
  // Position 5 moves to 8, the next multiple of 4. Byte 5 exists and is skipped with its value 6
  // intact; only offsets 6 and 7 are new and get zeros.
  TOVFileAlign(f, 4);
  EXPECT_EQ(TOVFileGetPos(f), 8u);
  EXPECT_EQ(TOVFileSize(f), 8u);
  // An alignment of 0 must change nothing; the file still has eight bytes after the close.
  TOVFileAlign(f, 0);
  EXPECT_EQ(TOVFileClose(f), 0);
  EXPECT_EQ(read_all(name), Bytes({1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(TovFileTest, SizeCountsBufferedBytes) {
  TOVFile *f = TOVFileCreate(4096, name.c_str());
  for (int i = 0; i < 10; ++i) TOVFilePut8(f, 1);
  EXPECT_EQ(TOVFileSize(f), 10u);
  // The ten bytes fit in the 4096-byte buffer, so the file on disk is still empty while the size
  // already counts them.
  EXPECT_TRUE(read_all(name).empty());
  EXPECT_EQ(TOVFileAtEnd(f), 1);
  // A padded partial byte counts once it is written out, wherever the cursor goes next.
  TOVFilePutBits(f, 1, 3);
  EXPECT_EQ(TOVFileSize(f), 10u);
  TOVFileSetPos(f, 0);
  EXPECT_EQ(TOVFileSize(f), 11u);
  EXPECT_EQ(TOVFileAtEnd(f), 0);
  TOVFileClose(f);
}

TEST_F(TovFileTest, FailedWritesAndSeeksPastTheEndDoNotGrowTheSize) {
  write_all(name, {1, 2, 3, 4, 5});
  TOVFile *f = TOVFileOpen(16, name.c_str(), TOVFILE_READ);
  TOVFileSetPos(f, 4);
  TOVFileAlign(f, 9);  // tries to write four zero bytes into a read-only file
  TOVFileSetPos(f, 2);
  EXPECT_EQ(TOVFileSize(f), 5u);
  // The reads cover offsets 2, 3 and 4. If the refused zero bytes had raised the size to 9, the
  // loop would run longer than three rounds.
  int reads = 0;
  while (!TOVFileAtEnd(f) && reads < 100) {
    TOVFileGet8(f);
    ++reads;
  }
  EXPECT_EQ(reads, 3);
  TOVFileSetPos(f, 8);
  TOVFilePut8(f, 1);  // refused when it goes out
  TOVFileSetPos(f, 0);
  EXPECT_EQ(TOVFileSize(f), 5u);
  // The refused writes are remembered over the later seeks and reads, and the close reports them.
  EXPECT_EQ(TOVFileClose(f), 1);
  EXPECT_EQ(read_all(name), Bytes({1, 2, 3, 4, 5}));

  // Here the file is writable, but the cursor only visits offset 50 and nothing is written there.
  // The size stays 5 and the close has no error to report.
  f = TOVFileOpen(16, name.c_str(), TOVFILE_READ_WRITE);
  TOVFileSetPos(f, 50);
  TOVFileSetPos(f, 0);
  EXPECT_EQ(TOVFileSize(f), 5u);
  EXPECT_EQ(TOVFileClose(f), 0);
}

TEST_F(TovFileTest, AFailedSeekNeitherReadsNorWritesAtTheOldPlace) {
  const uint64_t unreachable = (uint64_t{1} << 63) + 5;  // no system seek goes there
  for (int32_t buffer : {0, 16}) {
    write_all(name, {1, 2, 3, 4, 5, 6});
    TOVFile *f = TOVFileOpen(buffer, name.c_str(), TOVFILE_READ_WRITE);
    EXPECT_EQ(TOVFileGet8(f), 1u);
    TOVFileSetPos(f, unreachable);
    EXPECT_EQ(TOVFileGet8(f), 0u) << "buffer " << buffer;
    EXPECT_EQ(TOVFileAtEnd(f), 1);
    // This byte has no reachable place to go, so it must be dropped and not land near the start of
    // the file. The loss stays on record: the close returns 1 even though the next seek succeeds.
    TOVFilePut8(f, 0xEE);
    TOVFileSetPos(f, 3);  // a good seek recovers the handle
    EXPECT_EQ(TOVFileGet8(f), 4u);
    EXPECT_EQ(TOVFileClose(f), 1) << "buffer " << buffer;
    EXPECT_EQ(read_all(name), Bytes({1, 2, 3, 4, 5, 6})) << "buffer " << buffer;
  }
}

TEST_F(TovFileTest, AtEndWithAnExactlyFullWriteBuffer) {
  TOVFile *f = TOVFileCreate(4, name.c_str());
  EXPECT_EQ(TOVFileAtEnd(f), 1);  // size known as 0 from here on
  // Four bytes fill the buffer exactly. The end test has to count them on top of the size of 0
  // learned before, or the position 4 would not match the end.
  TOVFilePut32(f, 0x01020304);
  EXPECT_EQ(TOVFileGetPos(f), 4u);
  EXPECT_EQ(TOVFileAtEnd(f), 1);
  TOVFileSetPos(f, 1);
  EXPECT_EQ(TOVFileAtEnd(f), 0);
  // The value is stored low byte first as 04 03 02 01, so offset 1 holds 3.
  EXPECT_EQ(TOVFileGet8(f), 3u);
  TOVFileClose(f);
}

TEST_F(TovFileTest, SwitchingModesRereadsAPaddedByteAndDropsReadBits) {
  TOVFile *f = TOVFileCreate(8, name.c_str());
  TOVFilePut8(f, 0xAA);
  TOVFilePutBits(f, 5, 3);
  EXPECT_EQ(TOVFileGet8(f), 0x05u);  // the partly written byte, padded, read from its start
  EXPECT_EQ(TOVFileGetPos(f), 2u);
  TOVFileSetPos(f, 0);
  TOVFileGetBits(f, 4);
  // The four bits read before are dropped and the whole of byte 0 is replaced. Byte 1 keeps the
  // padded 0x05 from the first switch.
  TOVFilePut8(f, 0x11);  // writing starts at the partly read byte
  EXPECT_EQ(TOVFileClose(f), 0);
  EXPECT_EQ(read_all(name), Bytes({0x11, 0x05}));
}

TEST_F(TovFileTest, NoBitByteAccessLeavesThePartialByte) {
  write_all(name, {0x0F, 0x22, 0x33});
  TOVFile *f = TOVFileOpen(0, name.c_str(), TOVFILE_READ);
  TOVFileGetBits(f, 4);
  uint8_t b = 0;
  // The plain byte read takes the next whole byte, 0x22, past the half-read 0x0F. The four bits
  // still held from that byte stay available, and once they are used up the stream goes on at
  // 0x33.
  EXPECT_EQ(TOVFileGetNB(f, &b, 1), 1u);
  EXPECT_EQ(b, 0x22);
  EXPECT_EQ(TOVFileBitPos(f), 4u);
  EXPECT_EQ(TOVFileGetBits(f, 4), 0u);  // the rest of the first byte
  EXPECT_EQ(TOVFileGet8(f), 0x33u);
  TOVFileClose(f);
}

TEST_F(TovFileTest, HardFlushSyncsOnlyAfterWrites) {
  TOVFile *f = TOVFileCreate(64, name.c_str());
  uint64_t calls = platform::file_call_count();
  TOVFileFlush(f, 1);
  EXPECT_EQ(platform::file_call_count(), calls);  // nothing written: no write, no sync
  TOVFilePutBits(f, 3, 2);
  TOVFileFlush(f, 1);
  EXPECT_EQ(platform::file_call_count(), calls + 2);  // the padded byte, then the sync
  EXPECT_EQ(TOVFileBitPos(f), 0u);
  EXPECT_EQ(read_all(name), Bytes({3}));
  calls = platform::file_call_count();
  TOVFileFlush(f, 1);
  EXPECT_EQ(platform::file_call_count(), calls);
  EXPECT_EQ(TOVFileClose(f), 0);
}

TEST_F(TovFileTest, LargeTransfersBypassTheBuffer) {
  Bytes bytes(10000);
  // The pattern repeats only after 256 bytes, so a block that is shifted, swapped or lost shows up
  // in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  TOVFile *f = TOVFileCreate(1024, name.c_str());
  EXPECT_EQ(TOVFilePut(f, bytes.data(), 3), 3u);
  // Three bytes are still waiting in the buffer when this transfer, larger than the buffer,
  // arrives. They have to go out first to keep the order. The read below is the mirror case: bytes
  // already buffered by the 5-byte read must be used before the rest is fetched.
  EXPECT_EQ(TOVFilePut(f, bytes.data() + 3, 9997), 9997u);
  TOVFileSetPos(f, 0);
  Bytes back(10000);
  EXPECT_EQ(TOVFileGet(f, back.data(), 5), 5u);
  EXPECT_EQ(TOVFileGet(f, back.data() + 5, 9995), 9995u);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(TOVFileClose(f), 0);
  EXPECT_EQ(read_all(name), bytes);
}

// Without memory for its buffer a handle works unbuffered: every access goes to the system
// and the bytes are the same.
TEST_F(TovFileTest, BufferAllocationFailureFallsBackToUnbufferedAccess) {
  TOVFile *f = nullptr;
  {
    const FailingMemory memory(2);  // the handle and its name are served, the buffer is not
    f = TOVFileCreate(1024, name.c_str());
    ASSERT_NE(f, nullptr);
    const uint64_t calls = platform::file_call_count();
    EXPECT_EQ(TOVFilePut32(f, 0x44332211), 4u);
    TOVFilePutBits(f, 0x5, 3);
    EXPECT_GT(platform::file_call_count(), calls) << "written straight through";
    // The refused buffer request is counted too. No further request follows, so the handle does
    // not try again for a buffer on later writes.
    EXPECT_EQ(memory.allocations(), 3);
  }
  EXPECT_EQ(TOVFileClose(f), 0);
  EXPECT_EQ(read_all(name), Bytes({0x11, 0x22, 0x33, 0x44, 0x05}));
  {
    const FailingMemory memory(2);
    f = TOVFileOpen(1024, name.c_str(), TOVFILE_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(TOVFileGet16(f), 0x2211u);
    // Bytes 0x33 and 0x44 form 0x4433, whose low 12 bits are 0x433. The next 12 bits are the 4
    // that is left and then 0x05, giving 0x054.
    EXPECT_EQ(TOVFileGetBits(f, 12), 0x433u);
    EXPECT_EQ(TOVFileGetBits(f, 12), 0x054u);
  }
  EXPECT_EQ(TOVFileClose(f), 0);
}

TEST_F(TovFileTest, OpenRefusesBadModesNamesAndNonRegularFiles) {
  write_all(name, {1, 2, 3});
  // An unknown mode is refused before the file is touched, so its content must survive.
  EXPECT_EQ(TOVFileOpen(0, name.c_str(), 252), nullptr);
  EXPECT_EQ(read_all(name), Bytes({1, 2, 3}));
  EXPECT_EQ(TOVFileOpen(0, nullptr, TOVFILE_READ), nullptr);
  EXPECT_EQ(TOVFileOpen(0, dir.file("missing").c_str(), TOVFILE_READ), nullptr);
  EXPECT_EQ(TOVFileOpen(0, dir.path().c_str(), TOVFILE_READ), nullptr);
  EXPECT_EQ(TOVFileCreate(0, dir.path().c_str()), nullptr);
  // A plain open of a FIFO for reading waits until some process opens it for writing. None does
  // here, so these calls have to refuse without waiting.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TOVFileOpen(0, fifo.c_str(), TOVFILE_READ), nullptr);
  EXPECT_EQ(TOVFileOpen(0, fifo.c_str(), TOVFILE_READ_WRITE), nullptr);
  EXPECT_EQ(TOVFileCreate(0, fifo.c_str()), nullptr);
}

TEST_F(TovFileTest, NullHandleActsAsClosed) {
  char line[8] = "x";
  uint8_t b = 0;
  EXPECT_EQ(TOVFileClose(nullptr), 0);
  EXPECT_EQ(TOVFileWriteError(nullptr), 0);
  EXPECT_EQ(TOVFileGetNB(nullptr, &b, 1), 0u);
  EXPECT_EQ(TOVFileGet(nullptr, &b, 1), 0u);
  EXPECT_EQ(TOVFileGet32(nullptr), 0u);
  EXPECT_EQ(TOVFileGetBits(nullptr, 5), 0u);
  EXPECT_STREQ(TOVFileGetLine(nullptr, line, 8), "");
  EXPECT_EQ(TOVFilePut(nullptr, &b, 1), 0u);
  EXPECT_EQ(TOVFilePut16(nullptr, 1), 0u);
  TOVFilePutBits(nullptr, 1, 1);
  EXPECT_EQ(TOVFileSetPos(nullptr, 5), 0u);
  EXPECT_EQ(TOVFileGetPos(nullptr), 0u);
  EXPECT_EQ(TOVFileSize(nullptr), 0u);
  // Reporting the end lets a loop that reads until the end stop at once on a null handle.
  EXPECT_EQ(TOVFileAtEnd(nullptr), 1);
  EXPECT_EQ(TOVFileIsInBuffer(nullptr, 0), 0);
  TOVFileAlign(nullptr, 4);
  TOVFileByteAlign(nullptr);
  TOVFileFlush(nullptr, 1);
  EXPECT_EQ(TOVFileGetName(nullptr, line), nullptr);
  EXPECT_EQ(TOVFileGetTime(nullptr), 0u);
  TOVFileSetTime(nullptr, 1);
}

TEST_F(TovFileTest, LongNamesAreKeptWholeAndCopiedOutBounded) {
  const std::string long_name = dir.file(std::string(200, 'n'));
  TOVFile *f = TOVFileCreate(0, long_name.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(TOVFileGetName(f, nullptr)), long_name);
  TOVFileClose(f);

  // A name longer than the 256-byte buffers callers copy into: it is cut at 255 bytes.
  std::string deep = dir.path().string();
  // File systems commonly limit one name to 255 bytes, so the long path is built from nested
  // folders with 40-letter names, each created before the next one is added.
  while (deep.size() < 300) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  deep += "/file";
  f = TOVFileCreate(0, deep.c_str());
  ASSERT_NE(f, nullptr);
  // The 16 extra bytes are a guard zone: the '#' at index 256 must survive, which shows that the
  // copy stayed within 256 bytes including its terminator.
  char copy[256 + 16];
  std::memset(copy, '#', sizeof copy);
  EXPECT_EQ(std::string(TOVFileGetName(f, copy)), deep);
  EXPECT_EQ(std::string(copy), deep.substr(0, 255));
  EXPECT_EQ(copy[256], '#');
  TOVFileClose(f);
}

TEST_F(TovFileTest, FileTimesConvertExactly) {
  TOVFile *f = TOVFileCreate(64, name.c_str());
  TOVFilePut8(f, 9);
  // 2001-09-09 01:46:40 UTC (Unix time 1e9) is file time 126456192000000000.
  const uint64_t ticks = 126456192000000000ull;
  const auto high = static_cast<uint32_t>(ticks >> 32);
  // The byte written above is still buffered. It has to go out before the time is set, because a
  // later write would change the modification time again.
  TOVFileSetTime(f, high);
  EXPECT_EQ(TOVFileGetTime(f), high);
  EXPECT_EQ(TOVFileClose(f), 0);
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  // Only the upper 32 bits of the tick count are passed, so the lower half is zero. A tick is 100
  // ns: dividing by 10000000 gives seconds since 1601, and 11644473600 seconds lie between that
  // start and 1970.
  const uint64_t set_ticks = uint64_t{high} << 32;
  EXPECT_EQ(static_cast<int64_t>(status.st_mtim.tv_sec), static_cast<int64_t>(set_ticks / 10000000) - 11644473600);
  EXPECT_EQ(status.st_mtim.tv_nsec, static_cast<long>(set_ticks % 10000000 * 100));
  EXPECT_EQ(read_all(name), Bytes({9}));  // pending data went out first
}

TEST(TovFileTimes, TimesBeyondTheFileTimeRangeClampToTheLargestValue) {
  // Some file systems (tmpfs among them) keep any 64-bit modification time; the file-time
  // count of such a time does not fit 64 bits.
  std::string pattern = "/dev/shm/tovtest.XXXXXX";
  // mkstemp replaces the X characters in place, so pattern holds the real file name afterwards.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) GTEST_SKIP() << "no /dev/shm";
  const struct timespec far[2] = {{0, 0}, {INT64_MAX - 1000, 0}};
  // The time is read back because a file system may accept the call and still store a smaller
  // value.
  const bool kept = futimens(fd, far) == 0 && [&] {
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_mtim.tv_sec == INT64_MAX - 1000;
  }();
  close(fd);
  if (kept) {
    TOVFile *f = TOVFileOpen(0, pattern.c_str(), TOVFILE_READ);
    ASSERT_NE(f, nullptr);
    // The largest 64-bit count has all bits set, and the function returns its upper half.
    EXPECT_EQ(TOVFileGetTime(f), 0xFFFFFFFFu);
    TOVFileClose(f);
  }
  unlink(pattern.c_str());
  if (!kept) GTEST_SKIP() << "the file system clamps modification times";
}

TEST_F(TovFileTest, EraseAndRenameReportOutcomes) {
  const std::string a = dir.file("a"), b = dir.file("b");
  // An erase or rename gives 0 for success, 1 when the file to act on is missing, and 2 when it is
  // refused for another reason, here an existing target or a folder.
  EXPECT_EQ(TOVFileErase(a.c_str()), 1);
  EXPECT_EQ(TOVFileRename(b.c_str(), a.c_str()), 1);
  write_all(a, {1});
  write_all(b, {2});
  EXPECT_EQ(TOVFileRename(b.c_str(), a.c_str()), 2);
  EXPECT_EQ(read_all(a), Bytes({1}));
  EXPECT_EQ(read_all(b), Bytes({2}));
  EXPECT_EQ(TOVFileErase(b.c_str()), 0);
  // The new name comes first and the old name second: the content of a ends up in b, and a is
  // gone.
  EXPECT_EQ(TOVFileRename(b.c_str(), a.c_str()), 0);
  EXPECT_EQ(read_all(b), Bytes({1}));
  EXPECT_EQ(access(a.c_str(), F_OK), -1);
  EXPECT_EQ(TOVFileErase(dir.path().c_str()), 2);
}

TEST_F(TovFileTest, LogStringAppendsAndCreatesButNeverTruncates) {
  LogString(name.c_str(), "one ");
  LogString(name.c_str(), "two");
  const std::string text = "one two";
  EXPECT_EQ(read_all(name), Bytes(text.begin(), text.end()));
  if (geteuid() != 0) {  // root opens anything; the refusal needs an ordinary user
    chmod(name.c_str(), 0400);
    LogString(name.c_str(), "three");
    EXPECT_EQ(read_all(name), Bytes(text.begin(), text.end()));
  }
  LogString(dir.path().c_str(), "x");  // a folder is refused quietly
}

// Writes into a file capped by RLIMIT_FSIZE in a child process; the exit code tells what
// the close reported.
int close_result_with_file_size_limit(const std::string &name, int32_t buffer) {
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal ends the process when a write crosses the limit. Ignored, it lets the
    // write fail with an error that the file layer can record.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    TOVFile *f = TOVFileCreate(buffer, name.c_str());
    if (f == nullptr) _exit(3);
    // This is 12000 bytes in all, well over the limit of 4096.
    for (int i = 0; i < 3000; ++i) TOVFilePut32(f, static_cast<uint32_t>(i));
    const int flagged = TOVFileWriteError(f);
    // _exit skips the exit handlers and stream buffers inherited from the test process, which
    // would otherwise run or be written out twice.
    _exit(TOVFileClose(f) == 1 ? (flagged ? 1 : 2) : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TovFileTest, WriteFailureIsReportedByClose) {
  for (int32_t buffer : {0, 1024, 64000}) {
    // The 64000-byte buffer takes all 12000 bytes, so the first write happens in the close and the
    // result is 2. With 1024 bytes, four full buffers reach 4096 exactly and the fifth fails
    // during the loop, so the flag is already set.
    EXPECT_EQ(close_result_with_file_size_limit(name, buffer), buffer == 64000 ? 2 : 1) << "buffer " << buffer;
  }
  // A full buffer that only fails when it goes out on close.
  TOVFile *f = TOVFileCreate(64, name.c_str());
  TOVFilePut8(f, 1);
  EXPECT_EQ(TOVFileWriteError(f), 0);
  // The limit applied to the child alone, so this write succeeds and no error is reported.
  EXPECT_EQ(TOVFileClose(f), 0);
}

}  // namespace
}  // namespace tov::test
