// Worker pools of the compressor: the process-wide encoder thread count and the pool
// that spreads a stage's blocks over that many threads, the caller included.
#pragma once

#include <cstdint>

namespace tov::vemomake {

// Encoder threads in use. On first use: the processors this process may run on (its
// affinity mask), clamped to 1..32.
uint32_t VemoThreadCount();

// Sets the thread count to count when it lies in 1..32 (else leaves it); returns the count
// in force before the call.
uint32_t VemoSetThreadCount(uint32_t count);

// Calls work(context, n) once for every n in 0..count-1, spread over VemoThreadCount() - 1
// worker threads and the calling thread, which share one atomic next-item counter. Each
// thread is given least_per_thread items or more: starting a thread costs about as much
// as analysing a few blocks, so small stages start fewer helpers. Returns after every
// started thread has ended. Threads that cannot be started leave the work to the others.
void VemoRunPool(uint32_t count, void (*work)(void *context, uint32_t n), void *context,
                 uint32_t least_per_thread);

template <class Work>
void VemoRunPool(uint32_t count, Work &work, uint32_t least_per_thread = 4) {
  VemoRunPool(count, [](void *context, uint32_t n) { (*static_cast<Work *>(context))(n); }, &work, least_per_thread);
}

}  // namespace tov::vemomake
