// Header fields of stored movie files that later steps divide by, size buffers from or
// loop over, set to 0 or to a huge value: every reader of the file (GFile, the sound
// reader and the format's own reader, and the mixer for Vemo files) refuses the file or
// reads it without a crash, and a field without which nothing can be shown is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/movie_exercise.h"
#include "gfile_fixtures.h"
#include "quicktime_test_builder.h"
#include "tov_flic.h"
#include "tov_gfile.h"
#include "tov_sound.h"
#include "tov_vemomake.h"
#include "vemo/vemo_reader.h"

namespace tov::test {
namespace {

// Builds one small valid movie per format in memory, overwrites a single header field, writes the
// result to a scratch file and runs it through the readers of that format. The test drives this
// from a table: fixture makes the bytes, set_field damages them, read_with_every_reader opens the
// file and reports whether GFile delivered a first frame. Intact fixtures go through the same path
// first, so a later refusal can be put down to the changed field. The order of these enumerators
// is also the index into the arrays of extension and gfile_type, so all three must change
// together.
enum class Format { kVemo, kMorvel, kFlic, kAvi, kQuickTime };

// A field: bytes wide, at offset after the start of the occurrence-th copy of marker (the
// file's start for an empty marker).
struct Field {
  // Searched for byte by byte through the whole file, so the same letters inside sample data would
  // count as a copy too.
  const char *marker;
  // Counts from 0: with "strf", 0 picks the video stream's format and 1 the sound stream's.
  int occurrence;
  // Counted from the marker's first letter, not from the end of the chunk header. In an AVI file
  // the scale lies 20 bytes into the stream header, and the 4 bytes of "strh" and 4 of chunk size
  // before it make the offset 28.
  size_t offset;
  // At most 4, as the value written is 32 bits wide; a narrower field takes the value's low bytes.
  size_t bytes;
  // True for the QuickTime fields, whose numbers are stored high byte first; the other formats
  // here store the low byte first.
  bool big_endian;
};

// One damaged file: a fresh fixture of the format with exactly this field changed. The name only
// labels a failure.
struct Case {
  Format format;
  const char *name;
  Field field;
  uint32_t value;
  bool refused;  // nothing can be shown without the field; otherwise any outcome but a crash
};

// All bits set, so a reader that takes the field as signed sees -1. Entries that need a large
// positive signed number use 0x7FFFFFFF instead.
constexpr uint32_t kHuge = 0xFFFFFFFF;

// The one default track is needed: the fields from offset 44 on belong to the first track's
// tables, and vemo_readers decodes track 0.
std::vector<uint8_t> vemo_fixture() {
  VemoFixturePlan plan;
  plan.tracks.push_back(VemoFixtureTrack{});
  return vemo_write_fixture(plan).bytes;
}

// 4 × 4 pixels of 32 bits, three frames, beside 8-bit mono sound.
std::vector<uint8_t> quicktime_fixture() {
  QtMovieSpec spec;
  spec.duration = 3;
  QtTrackSpec video;
  video.description = video_description("raw ", 4, 4, 32);
  // 64 bytes is one whole picture: 4 x 4 pixels of 4 bytes each.
  video.samples.assign(3, std::vector<uint8_t>(64, 0x40));
  video.width = video.height = 4;
  QtTrackSpec sound;
  sound.handler = "soun";
  sound.description = sound_description("twos", 1, 8, 8000);
  sound.time_scale = 8000;
  // A single block of 2400 one-byte samples, 0.3 seconds at 8000 a second. The constant size of 1
  // and the count of 2400 below must multiply to its length.
  sound.samples = {std::vector<uint8_t>(2400, 0x10)};
  sound.constant_size = 1;
  sound.sample_count = 2400;
  // The video track has to stay first, because the table reaches its atoms as occurrence 0 and
  // those of the sound track as occurrence 1.
  spec.tracks = {video, sound};
  return build_mov(spec);
}

// Builds the file anew at each call, so damage done to one copy does not carry over to the next
// case.
std::vector<uint8_t> fixture(Format format) {
  switch (format) {
    case Format::kVemo: return vemo_fixture();
    case Format::kMorvel: return morvel_bytes(64, 32, 4, 40);
    case Format::kFlic: return flic_bytes(8, 4, 3, 66);
    case Format::kAvi: return avi_bytes(8, 4, 3, 15, 1, 400);
    case Format::kQuickTime: return quicktime_fixture();
  }
  // Reached only by a value outside the enumeration. The empty file then makes set_field return
  // false.
  return {};
}

// The names stand in the order of Format, which is cast to the index.
const char *extension(Format format) {
  constexpr const char *kNames[] = {".vmo", ".mrv", ".flc", ".avi", ".mov"};
  return kNames[static_cast<int>(format)];
}

// The type GFile must report for the format, again looked up by the enumerator's position.
uint32_t gfile_type(Format format) {
  constexpr uint32_t kTypes[] = {GFILE_VEMO, GFILE_MORVEL, GFILE_FLIC, GFILE_AVI, GFILE_QUICKTIME};
  return kTypes[static_cast<int>(format)];
}

// Writes the value into the field; false when the marker is not in the file.
bool set_field(std::vector<uint8_t> &bytes, const Field &f, uint32_t value) {
  // Stays 0 for an empty marker, which makes the offset count from the start of the file.
  size_t at = 0;
  if (*f.marker != '\0') {
    const size_t length = std::strlen(f.marker);
    auto from = bytes.begin();
    // Each pass steps one byte past the match it found, so the next search cannot find the same
    // copy again. For occurrence 1 the first pass finds copy 0 and the second finds copy 1.
    for (int n = 0; n <= f.occurrence; ++n, ++from) {
      from = std::search(from, bytes.end(), f.marker, f.marker + length);
      if (from == bytes.end()) return false;
    }
    // The loop's last step left the iterator one byte past the wanted match, hence the 1 taken
    // off.
    at = static_cast<size_t>(from - 1 - bytes.begin());
  }
  at += f.offset;
  // A field that would run past the end is reported like a missing marker, before any byte is
  // changed.
  if (at + f.bytes > bytes.size()) return false;
  for (size_t i = 0; i < f.bytes; ++i) {
    // For a 2-byte big-endian field the shifts are 8, then 0; for a little-endian one 0, then 8.
    // So 0x7FFFFFFF in a 4-byte little-endian field is stored as FF FF FF 7F.
    const size_t shift = 8 * (f.big_endian ? f.bytes - 1 - i : i);
    bytes[at + i] = static_cast<uint8_t>(value >> shift);
  }
  return true;
}

// Opens through GFile and reads every frame (at most 8); true when GFile took the file
// as a file of its format (not, say, as sound alone) and the first frame came out.
bool gfile_reads(const std::string &name, uint32_t type_code) {
  GFile *file = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, 0, 0, nullptr, nullptr,
                          nullptr);
  if (file == nullptr) return false;
  // Kept in a variable because the type is read from the file object, which is closed before the
  // return.
  const bool first = GFileGet(file, 0, 0, 0, 100, 1.0f, 0) != 0 && file->type_code == type_code;
  // Frame 0 was fetched above, so this adds frames 1 to 7 at most. Without the cap a huge stored
  // frame count could keep the loop running for a very long time. The results are ignored, as
  // later frames may fail without changing the answer.
  for (uint32_t n = 1; n < std::min<uint32_t>(file->output_frames, 8); ++n) GFileGet(file, 0, 0, 0, 100, 1.0f, 0);
  GFileClose(file);
  return first;
}

// Reads some of the sound, when the sound reader takes the file.
void read_sound(const std::string &name) {
  SFile *sound = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  std::vector<uint8_t> pcm(65536);
  // Stops at the first read that gives nothing, and after four reads (262,144 bytes) in any case,
  // so a field that claims endless sound cannot hold up the test.
  for (int i = 0; i < 4 && SFileGet(sound, pcm.data(), static_cast<uint32_t>(pcm.size())) != 0; ++i) {
  }
  SFileClose(sound);
}

// Sound source of the track that vemo_readers mixes in. It fills the whole request and returns its
// full size.
uint32_t silence(void *, uintptr_t, void *buffer, uint32_t bytes) {
  std::memset(buffer, 0, bytes);
  return bytes;
}

// Decodes every frame with its sound, then mixes a track into a copy.
void vemo_readers(const std::string &name) {
  if (VemoReader *r = VemoOpenReader(name.c_str(), kVemoOpenCallerThread)) {
    // Without tracks, as when the track count is set to 0, there is no track 0 to make a decoder
    // for.
    VemoTrackDecoder *d = r->track_count > 0 ? VemoCreateTrackDecoder(r, 0) : nullptr;
    // Sized from the decoder's own figure for its largest output, so the track's claimed size
    // reaches an allocation here too.
    std::vector<uint8_t> pcm(d != nullptr ? d->largest_output + 4 : 4);
    // Vemo frames are numbered from 1 in this loop, unlike the GFile frames above, which start at
    // 0. The cap of 8 bounds a huge frame count.
    for (uint32_t k = 1; k <= std::min<uint32_t>(r->frame_count, 8); ++k) {
      // The order matters: the seek selects the frame, the decode handles its picture, and then
      // the track's sound is taken.
      VemoSeekFrame(r, k, 0);
      VemoDecodeFrame(r);
      VemoDecodeTrackAudio(d, pcm.data());
    }
    // The decoder was made from the reader, so it goes first.
    VemoDestroyTrackDecoder(d);
    VemoCloseReader(r);
  }
  // 16-bit mono at 8000 samples a second, supplied by silence. The mixer runs even when the reader
  // refused the file, because it opens the file by name itself.
  VemoMakeTrack added{9, 8000, 16, 1, 30, 0, silence};
  const std::string output = name + ".mixed.vmo";
  VemoMix(name.c_str(), output.c_str(), 0, 0, 0, 0, 1, &added, nullptr);
  // The output's name is the same for each Vemo case, so it is removed before the next one. If the
  // mixer made no file, the call merely fails.
  std::remove(output.c_str());
}

void flic_reader(const std::string &name) {
  TOVFlic *flic = TOVFlicOpen(name.c_str());
  if (flic == nullptr) return;
  // The cast makes the product 64 bits wide where size_t is, so large stored dimensions do not
  // wrap it to a small buffer.
  std::vector<uint8_t> picture(size_t{flic->pitch} * flic->padded_height);
  // Forward to frame 2, then back to 1. Flic frames are stored as changes to the one before, so
  // going back takes a different path from going on.
  TOVFlicGoto(flic, 2, picture.data());
  TOVFlicGoto(flic, 1, picture.data());
  TOVFlicClose(flic);
}

// Every reader of the format; true when GFile read the first frame.
bool read_with_every_reader(Format format, const std::string &name, const std::vector<uint8_t> &bytes) {
  switch (format) {
    case Format::kVemo: vemo_readers(name); break;
    case Format::kFlic: flic_reader(name); break;
    case Format::kAvi: media::exercise_avi(bytes); break;
    case Format::kQuickTime: media::exercise_quicktime(bytes); break;
    case Format::kMorvel: break;  // GFile and the sound reader are its readers here
  }
  read_sound(name);
  // Only GFile's answer is returned. The other readers are run to see that they survive, and their
  // results do not count.
  return gfile_reads(name, gfile_type(format));
}

// The fields, by format. Vemo: 44-byte header, then the track tables (one track).
// Morvel: 104-byte header. Flic: 128-byte header. AVI: the video stream's header and
// format come first, the sound stream's second. QuickTime: the video track comes first.
const Case kCases[] = {
    {Format::kVemo, "frame count 0", {"", 0, 8, 4, false}, 0, true},
    {Format::kVemo, "frame count huge", {"", 0, 8, 4, false}, kHuge, true},
    {Format::kVemo, "largest frame 0", {"", 0, 12, 4, false}, 0, false},
    {Format::kVemo, "largest frame huge", {"", 0, 12, 4, false}, kHuge, true},
    {Format::kVemo, "index entries 0", {"", 0, 16, 4, false}, 0, true},
    {Format::kVemo, "index entries huge", {"", 0, 16, 4, false}, kHuge, true},
    {Format::kVemo, "width 0", {"", 0, 20, 4, false}, 0, true},
    {Format::kVemo, "width huge", {"", 0, 20, 4, false}, kHuge, true},
    {Format::kVemo, "height 0", {"", 0, 24, 4, false}, 0, true},
    {Format::kVemo, "height huge", {"", 0, 24, 4, false}, kHuge, true},
    {Format::kVemo, "rate numerator 0", {"", 0, 28, 4, false}, 0, false},
    {Format::kVemo, "rate numerator huge", {"", 0, 28, 4, false}, kHuge, false},
    {Format::kVemo, "rate denominator 0", {"", 0, 32, 4, false}, 0, true},
    {Format::kVemo, "rate denominator huge", {"", 0, 32, 4, false}, kHuge, false},
    {Format::kVemo, "track count 0", {"", 0, 40, 4, false}, 0, false},
    {Format::kVemo, "track count huge", {"", 0, 40, 4, false}, kHuge, true},
    {Format::kVemo, "track largest audio 0", {"", 0, 44, 4, false}, 0, false},
    {Format::kVemo, "track largest audio huge", {"", 0, 44, 4, false}, kHuge, false},
    {Format::kVemo, "track sample rate 0", {"", 0, 48, 4, false}, 1u << 28, false},
    {Format::kVemo, "track format huge", {"", 0, 48, 4, false}, kHuge, false},

    {Format::kMorvel, "width 0", {"", 0, 4, 4, false}, 0, true},
    {Format::kMorvel, "width huge", {"", 0, 4, 4, false}, kHuge, true},
    {Format::kMorvel, "height 0", {"", 0, 8, 4, false}, 0, true},
    {Format::kMorvel, "height huge", {"", 0, 8, 4, false}, kHuge, true},
    {Format::kMorvel, "frame count 0", {"", 0, 12, 4, false}, 0, true},
    {Format::kMorvel, "frame count huge", {"", 0, 12, 4, false}, kHuge, true},
    {Format::kMorvel, "frame time 0", {"", 0, 16, 4, false}, 0, false},
    {Format::kMorvel, "frame time most negative", {"", 0, 16, 4, false}, 0x80000000u, false},
    {Format::kMorvel, "frame time huge", {"", 0, 16, 4, false}, 0x7FFFFFFF, false},
    {Format::kMorvel, "tree data size 0", {"", 0, 52, 4, false}, 0, true},
    {Format::kMorvel, "tree data size huge", {"", 0, 52, 4, false}, kHuge, true},
    {Format::kMorvel, "node area size 0", {"", 0, 56, 4, false}, 0, true},
    {Format::kMorvel, "node area size huge", {"", 0, 56, 4, false}, kHuge, true},
    {Format::kMorvel, "sound track rate huge", {"", 0, 72, 4, false}, kHuge, false},

    {Format::kFlic, "frame count 0", {"", 0, 6, 2, false}, 0, true},
    {Format::kFlic, "frame count huge", {"", 0, 6, 2, false}, 0xFFFF, false},
    {Format::kFlic, "width 0", {"", 0, 8, 2, false}, 0, true},
    {Format::kFlic, "width huge", {"", 0, 8, 2, false}, 0xFFFF, true},
    {Format::kFlic, "height 0", {"", 0, 10, 2, false}, 0, true},
    {Format::kFlic, "height huge", {"", 0, 10, 2, false}, 0xFFFF, true},
    {Format::kFlic, "speed 0", {"", 0, 16, 4, false}, 0, false},
    {Format::kFlic, "speed huge", {"", 0, 16, 4, false}, kHuge, false},
    {Format::kFlic, "first frame offset huge", {"", 0, 80, 4, false}, kHuge, true},

    {Format::kAvi, "video scale 0", {"strh", 0, 28, 4, false}, 0, false},
    {Format::kAvi, "video scale huge", {"strh", 0, 28, 4, false}, kHuge, false},
    {Format::kAvi, "video rate 0", {"strh", 0, 32, 4, false}, 0, false},
    {Format::kAvi, "video rate huge", {"strh", 0, 32, 4, false}, kHuge, false},
    {Format::kAvi, "video length huge", {"strh", 0, 40, 4, false}, kHuge, false},
    {Format::kAvi, "width 0", {"strf", 0, 12, 4, false}, 0, true},
    {Format::kAvi, "width huge", {"strf", 0, 12, 4, false}, kHuge, true},
    {Format::kAvi, "height 0", {"strf", 0, 16, 4, false}, 0, true},
    {Format::kAvi, "height huge", {"strf", 0, 16, 4, false}, 0x7FFFFFFF, true},
    {Format::kAvi, "bits per pixel 0", {"strf", 0, 22, 2, false}, 0, true},
    {Format::kAvi, "sound scale 0", {"strh", 1, 28, 4, false}, 0, false},
    {Format::kAvi, "sound rate 0", {"strh", 1, 32, 4, false}, 0, false},
    {Format::kAvi, "channels 0", {"strf", 1, 10, 2, false}, 0, false},
    {Format::kAvi, "channels huge", {"strf", 1, 10, 2, false}, 0xFFFF, false},
    {Format::kAvi, "sample rate 0", {"strf", 1, 12, 4, false}, 0, false},
    {Format::kAvi, "sample rate huge", {"strf", 1, 12, 4, false}, kHuge, false},
    {Format::kAvi, "bytes per second 0", {"strf", 1, 16, 4, false}, 0, false},
    {Format::kAvi, "block align 0", {"strf", 1, 20, 2, false}, 0, false},
    {Format::kAvi, "block align huge", {"strf", 1, 20, 2, false}, 0xFFFF, false},
    {Format::kAvi, "bits per sample 0", {"strf", 1, 22, 2, false}, 0, false},
    {Format::kAvi, "bits per sample huge", {"strf", 1, 22, 2, false}, 0xFFFF, false},

    {Format::kQuickTime, "movie time scale 0", {"mvhd", 0, 16, 4, true}, 0, true},
    {Format::kQuickTime, "movie time scale huge", {"mvhd", 0, 16, 4, true}, kHuge, false},
    {Format::kQuickTime, "movie duration 0", {"mvhd", 0, 20, 4, true}, 0, false},
    {Format::kQuickTime, "movie duration huge", {"mvhd", 0, 20, 4, true}, kHuge, false},
    {Format::kQuickTime, "video time scale 0", {"mdhd", 0, 16, 4, true}, 0, true},
    {Format::kQuickTime, "video time scale huge", {"mdhd", 0, 16, 4, true}, kHuge, false},
    {Format::kQuickTime, "video sample count huge", {"stts", 0, 12, 4, true}, kHuge, false},
    {Format::kQuickTime, "video sample duration 0", {"stts", 0, 16, 4, true}, 0, false},
    {Format::kQuickTime, "video sample duration huge", {"stts", 0, 16, 4, true}, kHuge, false},
    {Format::kQuickTime, "width 0", {"stsd", 0, 44, 2, true}, 0, true},
    {Format::kQuickTime, "width huge", {"stsd", 0, 44, 2, true}, 0xFFFF, true},
    {Format::kQuickTime, "height 0", {"stsd", 0, 46, 2, true}, 0, true},
    {Format::kQuickTime, "depth 0", {"stsd", 0, 94, 2, true}, 0, true},
    {Format::kQuickTime, "samples per chunk huge", {"stsc", 0, 16, 4, true}, kHuge, false},
    {Format::kQuickTime, "sample size count huge", {"stsz", 0, 12, 4, true}, kHuge, true},
    {Format::kQuickTime, "sound time scale 0", {"mdhd", 1, 16, 4, true}, 0, true},
    {Format::kQuickTime, "sound time scale huge", {"mdhd", 1, 16, 4, true}, kHuge, false},
    {Format::kQuickTime, "sound sample duration 0", {"stts", 1, 16, 4, true}, 0, false},
    {Format::kQuickTime, "sound sample duration huge", {"stts", 1, 16, 4, true}, kHuge, false},
    {Format::kQuickTime, "channels 0", {"stsd", 1, 36, 2, true}, 0, false},
    {Format::kQuickTime, "channels huge", {"stsd", 1, 36, 2, true}, 0xFFFF, false},
    {Format::kQuickTime, "bits per sample 0", {"stsd", 1, 38, 2, true}, 0, false},
    {Format::kQuickTime, "bits per sample huge", {"stsd", 1, 38, 2, true}, 0xFFFF, false},
    {Format::kQuickTime, "sample rate 0", {"stsd", 1, 44, 4, true}, 0, false},
    {Format::kQuickTime, "sample rate huge", {"stsd", 1, 44, 4, true}, kHuge, false},
};

TEST(StoredHeaderFields, ZeroOrHugeFieldsAreRefusedOrReadWithoutACrash) {
  GFileScratch dir;
  // Each fixture as written reads through GFile.
  for (Format format : {Format::kVemo, Format::kMorvel, Format::kFlic, Format::kAvi, Format::kQuickTime}) {
    const std::string name = dir.file(std::string("good") + extension(format));
    const std::vector<uint8_t> bytes = fixture(format);
    write_file(name, bytes);
    // Guards the cases below: a fixture that GFile could not read even when intact would make each
    // expected refusal pass without testing anything.
    EXPECT_TRUE(read_with_every_reader(format, name, bytes)) << extension(format);
  }
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(extension(c.format)) + " " + c.name);
    std::vector<uint8_t> bytes = fixture(c.format);
    // Ends the test when the field is not found, since the case would otherwise run on an
    // undamaged file and prove nothing.
    ASSERT_TRUE(set_field(bytes, c.field, c.value));
    // One name per format, overwritten by each case, with the extension kept to match the format.
    const std::string name = dir.file(std::string("damaged") + extension(c.format));
    write_file(name, bytes);
    const bool read = read_with_every_reader(c.format, name, bytes);
    // Where refusal is not demanded, either answer passes, and the case checks only that the
    // readers return.
    if (c.refused) {
      EXPECT_FALSE(read);
    }
  }
}

}  // namespace
}  // namespace tov::test
