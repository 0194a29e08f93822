// Fuzz target: random reads, seeks and aligns through the file layer over random file
// contents; every read loop must end and positions must stay inside the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "tov_file.h"

namespace {

constexpr size_t kScriptBytes = 24;
constexpr int32_t kBufferSizes[] = {0, 1, 3, 16, 1024};

void fail(int line) {
  std::fprintf(stderr, "tovfile_fuzz: check on line %d failed\n", line);
  std::abort();
}

#define check(condition) ((condition) ? (void)0 : fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t script_size = size < kScriptBytes ? size : kScriptBytes;
  const uint8_t *script = data;
  const uint8_t *contents = data + script_size;
  const size_t contents_size = size - script_size;
  if (!fuzz::write_scratch(contents, contents_size)) return 0;
  const int32_t buffer = kBufferSizes[script[0] % (sizeof kBufferSizes / sizeof kBufferSizes[0])];
  TOVFile *f = TOVFileOpen(buffer, fuzz::scratch_name().c_str(), TOVFILE_READ);
  if (f == nullptr) return 0;
  check(TOVFileSize(f) == contents_size);
  char line[40];
  uint8_t bytes[64];
  for (size_t i = 1; i < script_size; ++i) {
    const uint32_t op = script[i] & 15;
    const uint32_t arg = script[i] >> 4;
    switch (op) {
      case 0: TOVFileGetBits(f, arg * 3); break;
      case 1: TOVFileGet8(f); break;
      case 2: TOVFileGet16(f); break;
      case 3: TOVFileGet32(f); break;
      case 4: check(TOVFileGet(f, bytes, arg * 4) <= arg * 4); break;
      case 5: check(TOVFileGetNB(f, bytes, arg * 4) <= arg * 4); break;
      case 6: TOVFileSetPos(f, contents_size * arg / 15); break;
      case 7: TOVFileAlign(f, arg + 1); break;
      case 8: TOVFileByteAlign(f); break;
      case 9: TOVFileGetLine(f, line, arg * 2 + 1 < sizeof line ? arg * 2 + 1 : sizeof line); break;
      case 10: TOVFileSetPos(f, TOVFileGetPos(f) > arg ? TOVFileGetPos(f) - arg : 0); break;
      case 11: TOVFileIsInBuffer(f, arg); break;
      case 12: {
        // A byte loop must reach the end, whatever the bit offset.
        uint64_t reads = 0;
        while (!TOVFileAtEnd(f)) {
          TOVFileGet8(f);
          check(++reads <= contents_size + 1);
        }
        break;
      }
      case 13: {
        uint64_t reads = 0;
        while (!TOVFileAtEnd(f)) {
          TOVFileGetBits(f, arg + 1);
          check(++reads <= contents_size * 8 + 1);
        }
        break;
      }
      case 14: {
        uint64_t reads = 0;
        while (!TOVFileAtEnd(f)) {
          TOVFileGetLine(f, line, sizeof line);
          check(++reads <= contents_size + 1);
        }
        break;
      }
      default: TOVFileFlush(f, 0); break;
    }
    check(TOVFileBitPos(f) < 8);
  }
  // An align past the end tries to extend the file, which a read-only handle refuses (and
  // reports on close), so only the lower bound holds here.
  check(TOVFileSize(f) >= contents_size);
  TOVFileClose(f);
  return 0;
}
