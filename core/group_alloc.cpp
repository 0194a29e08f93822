// Grouped allocation: pieces registered one by one, then handed out from one block.
#include "core/group_alloc.h"

#include <cstring>

#include "tov_memory.h"

namespace tov {
namespace {

constexpr uint32_t kInitialCapacity = 32;
constexpr uint64_t kLargestBlock = 0xFFFFFFBFu;  // what tovmalloc still accepts

struct Registration {
  void *initial_slots[kInitialCapacity];
  uint64_t initial_sizes[kInitialCapacity];
  void **slots = initial_slots;
  uint64_t *sizes = initial_sizes;
  uint32_t count = 0;
  uint32_t capacity = kInitialCapacity;
  uint64_t total = 0;
  // Set when a piece was lost (tables could not grow) or a size overflowed; the next
  // GroupAllocate then fails instead of handing out a block that is too small.
  bool failed = false;

  ~Registration() {
    if (slots != initial_slots) {
      tovfree(slots);
      tovfree(sizes);
    }
  }
};

// One registration per thread: a caller registers and allocates in one uninterrupted
// sequence, and the compressor's worker threads may build objects at the same time.
thread_local Registration g_registration;

bool grow_tables(Registration &reg) {
  const uint64_t new_capacity = uint64_t{reg.capacity} * 2;
  if (new_capacity * sizeof(uint64_t) > kLargestBlock) return false;
  auto *slots = static_cast<void **>(tovmalloc(static_cast<uint32_t>(new_capacity * sizeof(void *))));
  auto *sizes = static_cast<uint64_t *>(tovmalloc(static_cast<uint32_t>(new_capacity * sizeof(uint64_t))));
  if (slots == nullptr || sizes == nullptr) {
    tovfree(slots);
    tovfree(sizes);
    return false;
  }
  std::memcpy(slots, reg.slots, reg.count * sizeof(void *));
  std::memcpy(sizes, reg.sizes, reg.count * sizeof(uint64_t));
  if (reg.slots != reg.initial_slots) {
    tovfree(reg.slots);
    tovfree(reg.sizes);
  }
  reg.slots = slots;
  reg.sizes = sizes;
  reg.capacity = static_cast<uint32_t>(new_capacity);
  return true;
}

void clear(Registration &reg) {
  reg.count = 0;
  reg.total = 0;
  reg.failed = false;
}

}  // namespace

uint32_t GroupAllocAdd(void *slot_address, uint32_t size) {
  Registration &reg = g_registration;
  const uint32_t index = reg.count;
  if (reg.count == reg.capacity && !grow_tables(reg)) {
    reg.failed = true;
    return index;
  }
  const uint64_t rounded = (uint64_t{size} + 31) & ~uint64_t{31};
  // Shifts consecutive pieces to different 32-byte offsets; unsigned arithmetic as the
  // layout requires (a signed remainder would shrink the piece below its size).
  const uint64_t stagger = ((reg.total / 32 - rounded / 32 + 1) % 32) * 32;
  const uint64_t stored = rounded + stagger;
  reg.slots[reg.count] = slot_address;
  reg.sizes[reg.count] = stored;
  reg.count++;
  reg.total += stored;
  if (reg.total > kLargestBlock) reg.failed = true;
  return index;
}

uint32_t GroupAllocTotal() {
  const uint64_t total = g_registration.total;
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

void *GroupAllocate(uint32_t head_size) {
  Registration &reg = g_registration;
  const uint64_t head = (uint64_t{head_size} + 31) & ~uint64_t{31};
  const uint64_t block_size = reg.total + head;
  void *block = nullptr;
  if (!reg.failed && block_size <= kLargestBlock) block = tovmalloc(static_cast<uint32_t>(block_size));
  if (block != nullptr) {
    auto *cursor = static_cast<unsigned char *>(block) + head;
    for (uint32_t i = 0; i < reg.count; ++i) {
      void *piece = cursor;
      std::memcpy(reg.slots[i], &piece, sizeof piece);
      cursor += reg.sizes[i];
    }
  }
  clear(reg);
  return block;
}

}  // namespace tov
