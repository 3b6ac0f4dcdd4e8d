#include "ocr/work_share.h"

#include <gtest/gtest.h>

#include <deque>

namespace korvanta::ocr {
namespace {

// Tickets for `caller` on a server of `workers`, as many as the share grants.
std::size_t take_all(std::deque<OcrTicket>& held, std::size_t workers, const std::string& caller) {
  std::size_t n = 0;
  while (auto t = start_ocr_work({workers, caller})) {
    held.push_back(std::move(*t));
    ++n;
  }
  return n;
}

TEST(OcrWorkShare, OneCallerHoldsAtMostHalfTheShare) {
  struct Case {
    std::size_t workers, share, per_caller;
  };
  for (const Case c : {Case{1, 1, 1}, {4, 1, 1}, {8, 2, 1}, {16, 4, 2}, {17, 4, 2}, {32, 8, 4},
                       {36, 9, 4}}) {
    SCOPED_TRACE(c.workers);
    EXPECT_EQ(ocr_worker_share(c.workers), c.share);
    EXPECT_EQ(ocr_caller_share(c.workers), c.per_caller);
    std::deque<OcrTicket> held;
    // One caller gets its part; others share what is left; past the share nobody gets one.
    EXPECT_EQ(take_all(held, c.workers, "u1"), c.per_caller);
    std::size_t others = 0;
    for (int i = 2; i < 40; ++i) others += take_all(held, c.workers, "u" + std::to_string(i));
    EXPECT_EQ(held.size(), c.share);
    EXPECT_EQ(others, c.share - c.per_caller);
    // A ticket given back is there again, for its own caller too.
    held.pop_front();
    EXPECT_TRUE(start_ocr_work({c.workers, "u1"}).has_value());
  }
  // All given back: the whole part is there again.
  std::deque<OcrTicket> held;
  EXPECT_EQ(take_all(held, 16, "u1"), 2u);
}

TEST(OcrWorkShare, WorkOffTheRequestWorkersIsNeverCounted) {
  std::deque<OcrTicket> held;
  for (int i = 0; i < 20; ++i) {
    auto t = start_ocr_work({0, "loop"});
    ASSERT_TRUE(t.has_value());
    held.push_back(std::move(*t));
  }
  EXPECT_EQ(take_all(held, 16, "loop"), 2u);
}

}  // namespace
}  // namespace korvanta::ocr
