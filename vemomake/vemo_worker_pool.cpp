// Thread count and worker pools on std::thread.
#include "vemomake/vemo_worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

namespace tov::vemomake {
namespace {

constexpr uint32_t kMostThreads = 32;

uint32_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 0;
  // The call fails when the kernel's mask is larger than cpu_set_t. The count then comes from
  // hardware_concurrency(), which may itself return 0, hence the floor of 1 below.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp<uint32_t>(static_cast<uint32_t>(std::max(count, 1)), 1, kMostThreads);
}

// 0 until first use.
std::atomic<uint32_t> g_thread_count{0};

void take_blocks(std::atomic<uint32_t> &next, uint32_t count, void (*work)(void *, uint32_t), void *context) {
  for (;;) {
    // Relaxed order is enough: the counter only hands out numbers, and the stage's data reaches
    // the helpers through mutex_. Every thread overshoots once, so 3 threads on 5 items leave next
    // at 8.
    const uint32_t n = next.fetch_add(1, std::memory_order_relaxed);
    if (n >= count) return;
    work(context, n);
  }
}

}  // namespace

uint32_t VemoThreadCount() {
  uint32_t count = g_thread_count.load();
  if (count == 0) {
    uint32_t expected = 0;
    const uint32_t found = available_processors();
    // If another thread stored a count first, the failed exchange loads that value into expected,
    // and it is returned.
    count = g_thread_count.compare_exchange_strong(expected, found) ? found : expected;
  }
  return count;
}

uint32_t VemoSetThreadCount(uint32_t count) {
  const uint32_t before = VemoThreadCount();
  if (count >= 1 && count <= kMostThreads) g_thread_count.store(count);
  return before;
}

VemoCrew::~VemoCrew() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread &thread : threads_) thread.join();
}

void VemoCrew::run(uint32_t count, void (*work)(void *context, uint32_t n), void *context,
                   uint32_t least_per_thread) {
  std::atomic<uint32_t> next{0};
  // The thread count is at least 1, so the subtraction cannot wrap. With 8 threads, 20 items and 4
  // per thread, min(7, 5) gives 5 helpers; 3 items give none.
  const uint32_t wanted = std::min(VemoThreadCount() - 1, count / std::max(least_per_thread, 1u));
  {
    std::lock_guard lock(mutex_);
    try {
      while (threads_.size() < wanted) {
        threads_.emplace_back(&VemoCrew::serve, this, static_cast<uint32_t>(threads_.size()));
      }
    } catch (const std::exception &) {
      // Fewer helpers: the caller's own loop still takes every item left.
    }
    ++stage_;
    helpers_ = std::min<uint32_t>(wanted, static_cast<uint32_t>(threads_.size()));
    finished_ = 0;
    count_ = count;
    work_ = work;
    context_ = context;
    next_ = &next;
  }
  if (helpers_ != 0) wake_.notify_all();
  take_blocks(next, count, work, context);
  std::unique_lock lock(mutex_);
  // Helpers hold a pointer to the local next, so even one that wakes too late to get an item must
  // report before this returns.
  done_.wait(lock, [this] { return finished_ == helpers_; });
}

// A worker thread: takes part in every stage that wants it, until the crew ends.
void VemoCrew::serve(uint32_t index) {
  // A thread started in run() sees stage_ already past 0 and joins without needing the
  // notification.
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || stage_ != seen; });
    if (quit_) return;
    seen = stage_;
    if (index >= helpers_) continue;
    // The stage's fields can be read unlocked because run() cannot return, and so no later stage
    // can overwrite them, until this helper is counted below.
    lock.unlock();
    take_blocks(*next_, count_, work_, context_);
    lock.lock();
    if (++finished_ == helpers_) done_.notify_one();
  }
}

}  // namespace tov::vemomake
