// Allocation hooks that fail one chosen allocation.
#include "support/failing_memory.h"

#include <algorithm>

#include "tov_memory.h"

namespace tov::test {
namespace {

int g_allocations = 0;
int g_fail_at = -1;
uint32_t g_largest = 0;

void *failing_alloc(uint32_t size) {
  g_largest = std::max(g_largest, size);
  // nullptr lets the heap serve the request; -1 makes it fail.
  return g_allocations++ == g_fail_at ? reinterpret_cast<void *>(-1) : nullptr;
}

int heap_free(void *) { return 0; }

}  // namespace

FailingMemory::FailingMemory(int fail_at) {
  g_allocations = 0;
  g_fail_at = fail_at;
  g_largest = 0;
  TOVSetMemory(failing_alloc, heap_free);
}

FailingMemory::~FailingMemory() { TOVSetMemory(nullptr, nullptr); }

int FailingMemory::allocations() const { return g_allocations; }

uint32_t FailingMemory::largest_request() const { return g_largest; }

}  // namespace tov::test
