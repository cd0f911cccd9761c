#include "app/base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kestro {
namespace {

TEST(SerialQueue, BarrierAllWaitsForEveryQueueButTheCallersOwn) {
  SerialQueue first("test.first");
  SerialQueue second("test.second");
  SerialQueue idle("test.idle");  // never given a job: nothing to wait for
  std::atomic<int> firstDone{0};
  std::atomic<int> secondDone{0};
  for (int i = 0; i < 2000; ++i) {
    first.async([&] { firstDone.fetch_add(1); });
    second.async([&] { secondDone.fetch_add(1); });
  }
  SerialQueue::barrierAll();
  EXPECT_EQ(firstDone.load(), 2000);
  EXPECT_EQ(secondDone.load(), 2000);

  // From a job, the job's own queue cannot be waited for; the others still are.
  second.async([&] { secondDone.fetch_add(1); });
  int seenFromJob = 0;
  first.sync([&] {
    SerialQueue::barrierAll();
    seenFromJob = secondDone.load();
  });
  EXPECT_EQ(seenFromJob, 2001);
}

}  // namespace
}  // namespace kestro
