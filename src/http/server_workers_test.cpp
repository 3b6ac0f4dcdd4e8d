#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http/server_connection.h"

namespace korvanta::http::detail {
namespace {

TEST(WorkerPool, EveryWorkerTakesAJobWhileTheOthersBlock) {
  // As many jobs as workers, each waiting until all have begun: they only finish when no job
  // waits behind a blocked one.
  constexpr int kWorkers = 6;
  WorkerPool pool(kWorkers);
  std::mutex m;
  std::condition_variable cv;
  int begun = 0, finished = 0;
  for (int i = 0; i < kWorkers; ++i)
    pool.post([&] {
      std::unique_lock lock(m);
      ++begun;
      cv.notify_all();
      if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return begun == kWorkers; })) ++finished;
    });
  pool.join();
  EXPECT_EQ(finished, kWorkers);
}

TEST(WorkerPool, JoinRunsEveryJobPostedBeforeIt) {
  // Far more jobs than workers, some posted by jobs themselves: the queue behind the busy
  // workers is emptied before the threads end.
  WorkerPool pool(2);
  std::atomic<int> runs{0};
  for (int i = 0; i < 500; ++i)
    pool.post([&pool, &runs, i] {
      if (i % 50 == 0) pool.post([&runs] { ++runs; });
      ++runs;
    });
  pool.join();
  EXPECT_EQ(runs.load(), 510);
}

}  // namespace
}  // namespace korvanta::http::detail
