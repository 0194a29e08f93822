// Worker pools of the compressor: the process-wide encoder thread count, and the crew of
// worker threads that spreads a stage's items over that many threads, the caller included.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tov::vemomake {

// Encoder threads in use. On first use: the processors this process may run on (its
// affinity mask), clamped to 1..32.
uint32_t VemoThreadCount();

// Sets the thread count to count when it lies in 1..32 (else leaves it); returns the count
// in force before the call.
uint32_t VemoSetThreadCount(uint32_t count);

// Worker threads kept for the stages of one job (a frame's analysis, allocation and
// writing): the threads are started when a stage first needs them, wait between stages,
// and all end when the crew is destroyed, so a job's threads end before the job returns.
// One thread at a time runs a crew's stages.
class VemoCrew {
 public:
  VemoCrew() = default;
  ~VemoCrew();
  VemoCrew(const VemoCrew &) = delete;
  VemoCrew &operator=(const VemoCrew &) = delete;

  // Calls work(context, n) once for every n in 0..count-1, spread over up to
  // VemoThreadCount() - 1 worker threads and the calling thread, which share one atomic
  // next-item counter. Each thread is given least_per_thread items or more: waking a
  // thread costs about as much as analysing a block, so small stages use fewer. Returns
  // when every item is done. Threads that cannot be started leave the work to the others.
  void run(uint32_t count, void (*work)(void *context, uint32_t n), void *context, uint32_t least_per_thread);

  template <class Work>
  void run(uint32_t count, Work &work, uint32_t least_per_thread = 4) {
    run(count, [](void *context, uint32_t n) { (*static_cast<Work *>(context))(n); }, &work, least_per_thread);
  }

 private:
  void serve(uint32_t index);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  // The stage in progress: its number (0 before the first), the helpers taking part, those
  // that have finished it, and the work.
  uint64_t stage_ = 0;
  uint32_t helpers_ = 0, finished_ = 0;
  bool quit_ = false;
  uint32_t count_ = 0;
  void (*work_)(void *, uint32_t) = nullptr;
  void *context_ = nullptr;
  std::atomic<uint32_t> *next_ = nullptr;
};

}  // namespace tov::vemomake
