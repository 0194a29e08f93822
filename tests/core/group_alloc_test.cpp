// Tests of grouped allocation: stored piece sizes, slot filling, table growth and the
// overflow and failure paths.
#include "core/group_alloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tov_memory.h"

namespace {

using tov::GroupAllocAdd;
using tov::GroupAllocate;
using tov::GroupAllocTotal;

// Hooks that count their calls; the allocate hook serves from the heap for its first
// g_fail_from calls and refuses (all-ones) from then on.
int g_alloc_calls = 0;
int g_fail_from = 0;
uint32_t g_last_size = 0;

void *counting_alloc(uint32_t size) {
  g_last_size = size;
  if (g_alloc_calls++ >= g_fail_from) return reinterpret_cast<void *>(~uintptr_t{0});
  return std::malloc(size);
}
int counting_free(void *raw) {
  std::free(raw);
  return 0;
}

void *const kUntouched = reinterpret_cast<void *>(uintptr_t{0x5150});

// The registration is process-wide: every test leaves it empty and the hooks removed.
class GroupAllocTest : public testing::Test {
 protected:
  void SetUp() override {
    g_alloc_calls = 0;
    g_fail_from = 0;
    ASSERT_EQ(GroupAllocTotal(), 0u);
  }
  void TearDown() override {
    TOVSetMemory(nullptr, nullptr);
    EXPECT_EQ(GroupAllocTotal(), 0u);
  }
};

TEST_F(GroupAllocTest, StoredSizesFollowRoundingAndStagger) {
  struct Case {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> totals;  // running total after each piece
  };
  const Case cases[] = {
      {{1}, {32}},                  // rounded 32, stagger 0
      {{1, 1}, {32, 96}},           // second: 32 + 1 * 32
      {{1, 1, 1}, {32, 96, 224}},   // third: 32 + 3 * 32
      {{100}, {1056}},              // 128 + ((0 - 4 + 1) mod 32) * 32 = 128 + 928
      {{0}, {32}},                  // rounded 0, stagger 32
      {{64, 32}, {1056, 1120}},     // 64 + 992, then 32 + 32
      {{1024}, {1056}},             // 1024 + ((0 - 32 + 1) mod 32) * 32
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes));
    std::vector<void *> slots(c.sizes.size(), kUntouched);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(GroupAllocAdd(&slots[i], c.sizes[i]), i);
      EXPECT_EQ(GroupAllocTotal(), c.totals[i]);
    }
    auto *block = static_cast<unsigned char *>(GroupAllocate(40));  // head rounds to 64
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < slots.size(); ++i) {
      const uint32_t offset = i == 0 ? 0 : c.totals[i - 1];
      EXPECT_EQ(slots[i], block + 64 + offset) << "piece " << i;
      if (c.sizes[i] > 0) std::memset(slots[i], 0x5A, c.sizes[i]);
    }
    EXPECT_EQ(GroupAllocTotal(), 0u);
    tovfree(block);
  }
}

TEST_F(GroupAllocTest, HeadIsRoundedUpToThirtyTwo) {
  const struct {
    uint32_t head_size;
    uint32_t first_offset;
  } cases[] = {{0, 0}, {1, 32}, {32, 32}, {33, 64}, {1000, 1024}};
  for (const auto &c : cases) {
    void *slot = kUntouched;
    GroupAllocAdd(&slot, 8);
    auto *block = static_cast<unsigned char *>(GroupAllocate(c.head_size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(slot, block + c.first_offset) << c.head_size;
    tovfree(block);
  }
}

TEST_F(GroupAllocTest, HundredPiecesGrowTheTablesAndFillEverySlot) {
  constexpr uint32_t kPieces = 100;
  std::vector<void *> slots(kPieces, kUntouched);
  for (uint32_t i = 0; i < kPieces; ++i) EXPECT_EQ(GroupAllocAdd(&slots[i], i * 3 + 1), i);
  const uint32_t total = GroupAllocTotal();
  auto *block = static_cast<unsigned char *>(GroupAllocate(24));
  ASSERT_NE(block, nullptr);
  // Slots in registration order, each piece whole inside the block and apart from the
  // next; writing every byte lets the sanitizer catch a piece past the end.
  unsigned char *expected = block + 32;
  for (uint32_t i = 0; i < kPieces; ++i) {
    auto *piece = static_cast<unsigned char *>(slots[i]);
    ASSERT_GE(piece, expected) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 32, 0u);
    std::memset(piece, static_cast<int>(i), i * 3 + 1);
    expected = piece + i * 3 + 1;
  }
  EXPECT_LE(expected, block + 32 + total);
  tovfree(block);
}

TEST_F(GroupAllocTest, FailedAllocationWritesNoSlotAndEmptiesTheRegistration) {
  TOVSetMemory(counting_alloc, counting_free);  // refuses every call
  void *slots[3] = {kUntouched, kUntouched, kUntouched};
  for (void *&slot : slots) GroupAllocAdd(&slot, 10);
  EXPECT_EQ(GroupAllocate(0), nullptr);
  EXPECT_EQ(g_alloc_calls, 1);
  for (void *slot : slots) EXPECT_EQ(slot, kUntouched);
  EXPECT_EQ(GroupAllocTotal(), 0u);

  // Registering again starts from index 0.
  TOVSetMemory(nullptr, nullptr);
  void *again = kUntouched;
  EXPECT_EQ(GroupAllocAdd(&again, 10), 0u);
  void *block = GroupAllocate(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(again, block);
  tovfree(block);
}

// Sums that do not fit the block size must fail, not wrap into a small block.
TEST_F(GroupAllocTest, OversizedTotalsFailWithoutAllocating) {
  TOVSetMemory(counting_alloc, counting_free);  // refuses, and shows what was asked for
  const struct {
    std::vector<uint32_t> sizes;
    uint32_t head_size;
    uint32_t reported_total;
  } cases[] = {
      {{0xFFFFFFFFu}, 0, 0xFFFFFFFFu},              // rounding past 32 bits
      {{0x7FFFFFE0u, 0x7FFFFFE0u}, 0, 0xFFFFFFFFu},  // sum past 32 bits (wraps to 0x60)
      {{1}, 0xFFFFFFFFu, 32},                        // head rounding past 32 bits
      {{1}, 0xFFFFFFA0u, 32},                        // 0xFFFFFFC0 bytes: one too many
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes) + " head " + std::to_string(c.head_size));
    std::vector<void *> slots(c.sizes.size(), kUntouched);
    for (size_t i = 0; i < c.sizes.size(); ++i) GroupAllocAdd(&slots[i], c.sizes[i]);
    EXPECT_EQ(GroupAllocTotal(), c.reported_total);
    EXPECT_EQ(GroupAllocate(c.head_size), nullptr);
    EXPECT_EQ(g_alloc_calls, 0);
    for (void *slot : slots) EXPECT_EQ(slot, kUntouched);
    EXPECT_EQ(GroupAllocTotal(), 0u);
  }

  // The largest block that still fits goes to the allocator (which refuses it here).
  void *slot = kUntouched;
  GroupAllocAdd(&slot, 1);
  EXPECT_EQ(GroupAllocate(0xFFFFFF80u), nullptr);
  EXPECT_EQ(g_alloc_calls, 1);
  EXPECT_EQ(g_last_size, 0xFFFFFFA0u + 64);
  EXPECT_EQ(slot, kUntouched);
}

// A registration that lost pieces because its tables could not grow must not hand out
// a block, even when the block itself could be allocated.
TEST_F(GroupAllocTest, FailedTableGrowthMakesTheNextAllocationFail) {
  // The hook serves the first table and refuses the second, so growth fails half-way
  // (the leak checker sees whether the first table is given back).
  g_fail_from = 1;
  TOVSetMemory(counting_alloc, counting_free);
  // More pieces than the tables can hold after any growth the other tests cause.
  constexpr uint32_t kPieces = 300;
  std::vector<void *> slots(kPieces, kUntouched);
  for (uint32_t i = 0; i < kPieces; ++i) GroupAllocAdd(&slots[i], 4);
  EXPECT_GE(g_alloc_calls, 2);

  TOVSetMemory(nullptr, nullptr);
  EXPECT_EQ(GroupAllocate(0), nullptr);
  for (void *slot : slots) EXPECT_EQ(slot, kUntouched);
  EXPECT_EQ(GroupAllocTotal(), 0u);

  // The failure is cleared with the registration.
  void *slot = kUntouched;
  EXPECT_EQ(GroupAllocAdd(&slot, 4), 0u);
  void *block = GroupAllocate(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(slot, block);
  tovfree(block);
}

}  // namespace

// Threads that build objects at the same time each see only their own pieces.
TEST_F(GroupAllocTest, ThreadsRegisterIndependently) {
  constexpr int kThreads = 4;
  constexpr uint32_t kPieces = 40;  // past the first table growth
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      for (int round = 0; round < 50; ++round) {
        std::vector<void *> slots(kPieces, nullptr);
        for (uint32_t i = 0; i < kPieces; ++i) {
          if (GroupAllocAdd(&slots[i], 8u * (i + 1) + static_cast<uint32_t>(t)) != i) ++failures;
        }
        auto *block = static_cast<unsigned char *>(GroupAllocate(16));
        if (block == nullptr) {
          ++failures;
          continue;
        }
        for (uint32_t i = 0; i < kPieces; ++i) std::memset(slots[i], t, 8u * (i + 1) + static_cast<uint32_t>(t));
        tovfree(block);
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}
