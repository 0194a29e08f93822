// A Vemo track's claim of its largest decoded sound per frame, raised far past what the
// track's chunks hold: the sound reader reserves what the chunks can decode to and reads
// the track's sound, and a track whose buffer cannot be had is refused with "Out of
// memory" rather than read as silence.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "support/failing_memory.h"
#include "tov_sound.h"
#include "tov_vemomake.h"
#include "vemo/vemo_format.h"

namespace tov {
namespace {

constexpr uint32_t kSide = 384, kFrames = 10;
constexpr uint32_t kPadding = 4u << 20;  // the file grows by 4 MB, its largest frame with it

uint32_t tone(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *out = static_cast<int16_t *>(buffer);
  auto &phase = *reinterpret_cast<uint32_t *>(user);
  for (uint32_t i = 0; i < bytes / 2; ++i) out[i] = static_cast<int16_t>(6000 * std::sin(0.03 * phase++));
  return bytes;
}

// Ten frames at 15 a second with a 44,100 Hz stereo track, made by the compressor. The
// pictures are noise, so each frame is mostly picture (about 200 KB against 1.5 KB of
// sound): a cap taken from whole frames would reserve hundreds of megabytes.
std::vector<uint8_t> clip(const std::string &name) {
  uint32_t phase = 0;
  const VemoMakeTrack track{1, 44100, 16, 2, 40, reinterpret_cast<uintptr_t>(&phase), tone};
  VemoMakeHandle *h = VemoMake(name.c_str(), kSide * 4, kSide, kSide, kFrames, 5, 0, 15, 1, 1, &track, 2, nullptr);
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return {};
  std::vector<uint8_t> px(size_t{kSide} * kSide * 4);
  uint32_t noise = 12345;
  for (uint32_t n = 0; n < kFrames; ++n) {
    for (uint8_t &p : px) {
      noise = noise * 1103515245 + 12345;
      p = static_cast<uint8_t>(noise >> 16);
    }
    VemoMakePutVideo(h, 400000, 600000, 0, px.data());
  }
  VemoMakeClose(h, 0);
  return test::read_all(name);
}

void put_word(std::vector<uint8_t> &file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t word_at(const std::vector<uint8_t> &file, size_t at) {
  uint32_t value;
  std::memcpy(&value, &file[at], 4);
  return value;
}

// The clip padded by 4 MB with a largest frame of 4 MB and the claim of its track; with
// chunk_grows the last frame's chunk takes the rest of that frame and the padding's first
// megabyte and claims as much as its packets could decode to, about a gigabyte.
std::vector<uint8_t> claiming(std::vector<uint8_t> file, uint32_t claim, bool chunk_grows) {
  VemoFileHeader h;
  EXPECT_EQ(vemo_parse_header(file, h), VemoFormatError::kNone);
  file.resize(file.size() + kPadding);
  h.file_size_minus_8 = static_cast<uint32_t>(file.size() - 8);
  h.largest_frame = kPadding;
  vemo_write_header(h, file);
  put_word(file, kVemoHeaderSize, claim);
  if (chunk_grows) {
    const size_t index = vemo_index_offset(h);
    const uint32_t start = word_at(file, index + 4 * (h.frame_count - 1)) & ~1u;
    const uint32_t end = word_at(file, index + 4 * h.frame_count) + (1u << 20);
    put_word(file, index + 4 * h.frame_count, end);
    put_word(file, start, end - start - 4);  // L: D and the packets, to the frame's end
    put_word(file, start + 4, claim);        // D
  }
  return file;
}

std::string g_message;
uint8_t keep_error(const char *text, int32_t kind) {
  if (kind == 2) g_message = text;
  return 0;
}

// What a child process saw of the track's sound.
struct Outcome {
  bool opened = false;
  bool same = false;       // the sound read equals the clip's
  uint32_t buffer = 0;     // bytes of the read buffer taken at the open
  uint64_t start_kb = 0;   // VmSize before the open
  uint64_t peak_kb = 0;    // VmPeak after the read
  char message[128] = {};  // the error reported
};

// A field of /proc/self/status in kB ("VmPeak", "VmSize").
uint64_t status_kb(const char *field) {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  uint64_t kb = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, field, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%" SCNu64, &kb) == 1)
      break;
  std::fclose(status);
  return kb;
}

std::vector<uint8_t> read_sound(const std::string &name, Outcome &outcome) {
  std::vector<uint8_t> sound;
  g_message.clear();
  SFile *sfile = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, keep_error);
  outcome.opened = sfile != nullptr;
  std::snprintf(outcome.message, sizeof outcome.message, "%s", g_message.c_str());
  if (sfile == nullptr) return sound;
  outcome.buffer = sfile->size;
  std::vector<uint8_t> piece(4096);
  for (uint32_t got; (got = SFileGet(sfile, piece.data(), static_cast<uint32_t>(piece.size()))) != 0;)
    sound.insert(sound.end(), piece.begin(), piece.begin() + got);
  SFileClose(sfile);
  return sound;
}

// Allocations of an open of name.
int open_allocations(const std::string &name) {
  const test::FailingMemory counting(-1);
  SFileClose(SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr));
  return counting.allocations();
}

// Reads name in a child process, with an address space of limit_mb above what the child
// holds at the start when limit_mb is not 0, or with the open's last allocation, the read
// buffer, failing.
Outcome read_in_child(const std::string &name, const std::vector<uint8_t> &expected, uint64_t limit_mb,
                      bool fail_buffer) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Outcome outcome;
    outcome.start_kb = status_kb("VmSize");
    if (limit_mb != 0) {
      const rlimit limit{(outcome.start_kb + limit_mb * 1024) * 1024, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::optional<test::FailingMemory> failing;
    if (fail_buffer) failing.emplace(open_allocations(name) - 1);
    outcome.same = read_sound(name, outcome) == expected;
    failing.reset();
    outcome.peak_kb = status_kb("VmPeak");
    const bool sent = write(channel[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  Outcome outcome;
  const bool got = read(channel[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return outcome;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

TEST(VemoSoundClaim, IsHeldToWhatTheChunksDecodeToOrTheTrackIsRefused) {
  test::TempDir dir;
  const std::string made = dir.file("clip.vmo"), name = dir.file("claim.vmo");
  const std::vector<uint8_t> bytes = clip(made);
  ASSERT_FALSE(bytes.empty());
  Outcome honest;
  const std::vector<uint8_t> expected = read_sound(made, honest);
  ASSERT_TRUE(honest.opened);
  ASSERT_GT(bytes.size(), 2000000u);   // picture-heavy frames
  ASSERT_GT(expected.size(), 80000u);  // two thirds of a second at 176,400 bytes a second

  // What reading the sound adds to the address space the test process already holds.
  constexpr uint64_t kMaxPeakKb = 1u << 20;  // 1 GB
  // MB: the reader's ring and frame buffer fit, what a whole frame's bytes of packets
  // could decode to (about 200 MB) does not.
  constexpr uint64_t kSmall = 64;
  const char *const kOutOfMemory = "Out of memory";
  struct Case {
    const char *what;
    uint32_t claim;
    bool chunk_grows;
    uint64_t limit_mb;  // 0: no limit
    bool fail_buffer;
    const char *refusal;  // null: the whole sound is read
  } cases[] = {
      {"claim of 3.75 GB", 0xF0000000, false, 0, false, nullptr},
      {"claim of 4 GB", 0xFFFFFFFF, false, 0, false, nullptr},
      {"claim of 1 GB in a small address space", 0x40000000, false, kSmall, false, nullptr},
      // A megabyte of packets can decode to a gigabyte of sound.
      {"claim of 1 GB that a chunk holds, in a small address space", 0x40000000, true, kSmall, false, kOutOfMemory},
      {"the read buffer cannot be had", 0x40000000, false, 0, true, kOutOfMemory},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The sanitizer reserves terabytes of address space: no limit can be set under it.
    if (kSanitized && c.limit_mb != 0) continue;
    test::write_all(name, claiming(bytes, c.claim, c.chunk_grows));
    const Outcome outcome = read_in_child(name, expected, c.limit_mb, c.fail_buffer);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(outcome.opened);
      EXPECT_STREQ(outcome.message, c.refusal);
      continue;
    }
    EXPECT_TRUE(outcome.opened) << outcome.message;
    EXPECT_TRUE(outcome.same);
    // The raised claim reserves what the honest one does: the largest chunk's sound.
    EXPECT_EQ(outcome.buffer, honest.buffer);
    if (!kSanitized) {
      EXPECT_LT(outcome.peak_kb - outcome.start_kb, kMaxPeakKb);
    }
  }
}

}  // namespace
}  // namespace tov
