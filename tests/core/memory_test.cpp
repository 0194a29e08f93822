// Tests of tovmalloc and tovfree: block layout, refused sizes and the replaceable hooks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tov_memory.h"

namespace {

// Counting hooks. Hook A serves blocks from an arena at a chosen misalignment, so every
// distance of the header can be produced; hook B serves from the heap.
struct HookLog {
  int alloc_calls = 0;
  uint32_t last_size = 0;
  void *last_raw = nullptr;
  int free_calls = 0;
  void *last_freed = nullptr;
};
HookLog g_a;
HookLog g_b;

alignas(64) unsigned char g_arena[4096];
size_t g_arena_offset = 0;

void *alloc_a(uint32_t size) {
  ++g_a.alloc_calls;
  g_a.last_size = size;
  g_a.last_raw = size <= sizeof g_arena - g_arena_offset ? g_arena + g_arena_offset : nullptr;
  return g_a.last_raw;
}
int free_a(void *raw) {
  ++g_a.free_calls;
  g_a.last_freed = raw;
  return 1234;
}

void *alloc_b(uint32_t size) {
  ++g_b.alloc_calls;
  g_b.last_size = size;
  g_b.last_raw = std::malloc(size);
  return g_b.last_raw;
}
int free_b(void *raw) {
  ++g_b.free_calls;
  g_b.last_freed = raw;
  std::free(raw);
  return 5;
}

void *alloc_null(uint32_t) {
  ++g_a.alloc_calls;
  return nullptr;
}
void *alloc_fail(uint32_t size) {
  ++g_a.alloc_calls;
  g_a.last_size = size;
  return reinterpret_cast<void *>(~uintptr_t{0});
}

struct Header {
  uint8_t distance;
  uint8_t origin;
  TOVFreeHook free_hook;  // only meaningful for origin 3
};

Header header_of(void *block) {
  const auto *bytes = static_cast<const unsigned char *>(block);
  Header header{bytes[-1], bytes[-2], nullptr};
  std::memcpy(&header.free_hook, bytes - 16, sizeof header.free_hook);
  return header;
}

class MemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    g_a = {};
    g_b = {};
    g_arena_offset = 0;
  }
  void TearDown() override { TOVSetMemory(nullptr, nullptr); }
};

TEST_F(MemoryTest, RefusedSizesNeverReachAHook) {
  TOVSetMemory(alloc_fail, free_a);
  for (const uint32_t size : {0u, 0xFFFFFFC0u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    EXPECT_EQ(tovmalloc(size), nullptr) << size;
  }
  EXPECT_EQ(g_a.alloc_calls, 0);

  // The largest accepted size asks the hook for exactly 0xFFFFFFFF bytes.
  EXPECT_EQ(tovmalloc(0xFFFFFFBFu), nullptr);
  EXPECT_EQ(g_a.alloc_calls, 1);
  EXPECT_EQ(g_a.last_size, 0xFFFFFFFFu);
}

TEST_F(MemoryTest, HeapBlocksAreAlignedWithHeader) {
  std::vector<void *> blocks;
  for (uint32_t size = 1; size <= 300; size += 7) {
    void *block = tovmalloc(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    const Header header = header_of(block);
    EXPECT_GE(header.distance, 33);
    EXPECT_LE(header.distance, 64);
    EXPECT_EQ(header.origin, 0);
    std::memset(block, 0xA5, size);  // the whole usable area belongs to the caller
    blocks.push_back(block);
  }
  for (void *block : blocks) EXPECT_EQ(tovfree(block), 0);
  EXPECT_EQ(tovfree(nullptr), 0);
}

TEST_F(MemoryTest, HookBlocksRecordDistanceOriginAndFreeHook) {
  TOVSetMemory(alloc_a, free_a);
  for (size_t offset = 0; offset < 32; ++offset) {
    SCOPED_TRACE(offset);
    g_arena_offset = offset;
    void *block = tovmalloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(g_a.last_size, 164u);  // 64 bytes more than asked
    const uintptr_t expected_distance = 64 - offset;  // arena is 64-aligned
    EXPECT_EQ(static_cast<unsigned char *>(block), g_arena + offset + expected_distance);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    const Header header = header_of(block);
    EXPECT_EQ(header.distance, expected_distance);
    EXPECT_EQ(header.origin, 3);
    EXPECT_EQ(header.free_hook, &free_a);

    // The free hook gets the raw block exactly as the allocate hook gave it, and its
    // result is passed back.
    EXPECT_EQ(tovfree(block), 1234);
    EXPECT_EQ(g_a.last_freed, g_a.last_raw);
  }
  EXPECT_EQ(g_a.free_calls, 32);
}

TEST_F(MemoryTest, HookResultsNullAndAllOnes) {
  // A null result falls back to the heap; such a block is freed with free, not the hook.
  TOVSetMemory(alloc_null, free_a);
  void *block = tovmalloc(40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(g_a.alloc_calls, 1);
  EXPECT_EQ(header_of(block).origin, 0);
  EXPECT_EQ(tovfree(block), 0);
  EXPECT_EQ(g_a.free_calls, 0);

  // All-ones is a refusal: no fallback to the heap.
  TOVSetMemory(alloc_fail, free_a);
  EXPECT_EQ(tovmalloc(40), nullptr);
  EXPECT_EQ(g_a.alloc_calls, 2);
}

TEST_F(MemoryTest, BlockKeepsTheFreeHookOfItsAllocation) {
  TOVSetMemory(alloc_b, free_b);
  void *first = tovmalloc(10);
  ASSERT_NE(first, nullptr);
  TOVSetMemory(alloc_a, free_a);
  void *second = tovmalloc(10);
  ASSERT_NE(second, nullptr);
  TOVSetMemory(nullptr, nullptr);

  EXPECT_EQ(tovfree(first), 5);
  EXPECT_EQ(g_b.free_calls, 1);
  EXPECT_EQ(g_a.free_calls, 0);
  EXPECT_EQ(tovfree(second), 1234);
  EXPECT_EQ(g_a.free_calls, 1);
  EXPECT_EQ(g_b.free_calls, 1);
}

TEST_F(MemoryTest, AllocateHookNeedsAFreeHook) {
  // Without a free hook a hook block could never be given back: the heap serves instead.
  TOVSetMemory(alloc_b, nullptr);
  void *block = tovmalloc(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(g_b.alloc_calls, 0);
  EXPECT_EQ(header_of(block).origin, 0);

  // A free hook alone changes nothing either.
  TOVSetMemory(nullptr, free_b);
  void *other = tovmalloc(10);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(header_of(other).origin, 0);
  EXPECT_EQ(tovfree(block), 0);
  EXPECT_EQ(tovfree(other), 0);
  EXPECT_EQ(g_b.free_calls, 0);
}

}  // namespace
