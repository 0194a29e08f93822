// Memory hooks for tests of allocation failures: while one is alive, the allocation with
// the chosen number (counted from 0) fails and the heap serves every other one.
#pragma once

#include <cstdint>

namespace tov::test {

class FailingMemory {
 public:
  explicit FailingMemory(int fail_at);
  ~FailingMemory();
  FailingMemory(const FailingMemory &) = delete;
  FailingMemory &operator=(const FailingMemory &) = delete;

  // Allocations asked for so far, the failed one included.
  int allocations() const;
  // The largest size asked for so far.
  uint32_t largest_request() const;
};

}  // namespace tov::test
