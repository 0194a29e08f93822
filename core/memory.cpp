// 32-byte aligned memory blocks with replaceable allocation and free hooks.
#include "tov_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSlack = 64;                       // raw block = size + 64
constexpr uint32_t kLargestSize = 0xFFFFFFFFu - kSlack;  // size + 64 must not wrap
constexpr uint8_t kOriginHeap = 0;
constexpr uint8_t kOriginHook = 3;
// The free hook pointer sits 8-byte aligned in the 16 bytes in front of the block.
constexpr std::ptrdiff_t kHookOffset = 16;

std::atomic<TOVAllocHook> g_alloc_hook{nullptr};
std::atomic<TOVFreeHook> g_free_hook{nullptr};

void *const kHookFailure = reinterpret_cast<void *>(~uintptr_t{0});

// Places the caller's block at the first 32-byte boundary at least 33 bytes into raw
// and writes the header in front of it.
void *place_block(void *raw, uint8_t origin, TOVFreeHook free_hook) {
  const auto raw_address = reinterpret_cast<uintptr_t>(raw);
  const auto distance = static_cast<uint8_t>(kSlack - raw_address % 32);
  auto *block = static_cast<unsigned char *>(raw) + distance;
  block[-1] = distance;
  block[-2] = origin;
  if (origin == kOriginHook) std::memcpy(block - kHookOffset, &free_hook, sizeof free_hook);
  return block;
}

}  // namespace

void TOVSetMemory(TOVAllocHook alloc_hook, TOVFreeHook free_hook) {
  g_alloc_hook.store(alloc_hook);
  g_free_hook.store(free_hook);
}

void *tovmalloc(uint32_t size) {
  if (size == 0 || size > kLargestSize) return nullptr;
  const uint32_t raw_size = size + kSlack;
  const TOVAllocHook alloc_hook = g_alloc_hook.load();
  const TOVFreeHook free_hook = g_free_hook.load();
  if (alloc_hook != nullptr && free_hook != nullptr) {
    void *raw = alloc_hook(raw_size);
    if (raw == kHookFailure) return nullptr;
    if (raw != nullptr) return place_block(raw, kOriginHook, free_hook);
  }
  void *raw = std::malloc(raw_size);
  if (raw == nullptr) return nullptr;
  return place_block(raw, kOriginHeap, nullptr);
}

int tovfree(void *block) {
  if (block == nullptr) return 0;
  auto *bytes = static_cast<unsigned char *>(block);
  void *raw = bytes - bytes[-1];
  if (bytes[-2] == kOriginHook) {
    TOVFreeHook free_hook;
    std::memcpy(&free_hook, bytes - kHookOffset, sizeof free_hook);
    return free_hook(raw);
  }
  std::free(raw);
  return 0;
}
