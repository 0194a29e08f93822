// The worker crew: every item of every stage is done exactly once, by the time the stage
// returns, whatever the thread count and however many threads each stage wants.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <mutex>

#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

struct Stage {
  uint32_t count, least_per_thread;
};

TEST(VemoCrew, StagesDoEveryItemOnceBeforeReturning) {
  const uint32_t before = VemoSetThreadCount(1);
  // Stages that want all threads, a few, one, none and no items, one after the other.
  const Stage stages[] = {{5000, 4}, {3, 1}, {0, 4}, {40, 8}, {1, 1}, {7, 4}, {5000, 1}, {2, 4}};
  for (const uint32_t threads : {1u, 2u, 7u, 32u}) {
    VemoSetThreadCount(threads);
    VemoCrew crew;
    for (const Stage &stage : stages) {
      auto done = std::make_unique<std::atomic<uint32_t>[]>(stage.count + 1);
      std::mutex mutex;
      std::set<std::thread::id> workers;
      auto work = [&](uint32_t n) {
        done[n].fetch_add(1);
        std::lock_guard lock(mutex);
        workers.insert(std::this_thread::get_id());
      };
      crew.run(stage.count, work, stage.least_per_thread);
      for (uint32_t n = 0; n < stage.count; ++n) ASSERT_EQ(done[n].load(), 1u) << threads << " threads, item " << n;
      EXPECT_LE(workers.size(), std::min(threads, 1 + stage.count / stage.least_per_thread)) << stage.count;
    }
  }
  VemoSetThreadCount(before);
}

}  // namespace
}  // namespace tov::vemomake
