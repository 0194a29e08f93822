// The memory functions an application installs are called from the thread that calls the
// compressor, never from one of its worker threads, whatever the thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/temp_dir.h"
#include "support/synthetic_clip.h"
#include "tov_memory.h"
#include "tov_vemomake.h"

namespace tov {
namespace {

std::thread::id g_caller;
std::atomic<uint32_t> g_calls{0}, g_calls_elsewhere{0};

void note_call() {
  ++g_calls;
  if (std::this_thread::get_id() != g_caller) ++g_calls_elsewhere;
}

void *recording_alloc(uint32_t size) {
  note_call();
  return std::malloc(size);
}

int recording_free(void *block) {
  note_call();
  std::free(block);
  return 1;
}

// A mono tone, so that the sound encoder's memory goes through the hooks as well.
uint32_t tone(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *position = reinterpret_cast<uint32_t *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i, ++*position) out[i] = static_cast<int16_t>((*position * 97) % 8000 - 4000);
  return bytes & ~1u;
}

// A clip with alpha and sound, key and inter frames, large enough for every thread to take
// blocks of each stage.
TEST(VemoMakeMemoryHooks, CalledFromTheCallersThreadOnly) {
  constexpr uint32_t kWidth = 160, kHeight = 96, kFrames = 6;
  const uint32_t before = VemoMakeSetMaxCPUs(1);
  for (const uint32_t threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    VemoMakeSetMaxCPUs(threads);
    test::TempDir dir;
    const std::string name = dir.file("hooks.vmo");
    uint32_t position = 0;
    const VemoMakeTrack track = {1, 11025, 16, 1, 40, reinterpret_cast<uintptr_t>(&position), tone};
    g_caller = std::this_thread::get_id();
    g_calls = g_calls_elsewhere = 0;
    TOVSetMemory(recording_alloc, recording_free);
    VemoMakeHandle *handle =
        VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, kFrames, 4, 1000, 25, 1, 1, &track, 3, nullptr);
    ASSERT_NE(handle, nullptr);
    for (uint32_t f = 0; f < kFrames; ++f) {
      VemoMakePutVideo(handle, 2000, 4000, 0, test::synthetic_clip_frame(kWidth, kHeight, f, kFrames, 5).data());
    }
    EXPECT_NE(VemoMakeClose(handle, 0), 0u);
    TOVSetMemory(nullptr, nullptr);
    EXPECT_GT(g_calls.load(), 0u);
    EXPECT_EQ(g_calls_elsewhere.load(), 0u);
  }
  VemoMakeSetMaxCPUs(before);
}

}  // namespace
}  // namespace tov
