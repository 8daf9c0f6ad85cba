// The window's retrace schedule: 70.0863 retraces a second from the start,
// and what a late player skips.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/retrace_clock.h"

namespace retrace {
namespace {

constexpr uint64_t kStart = 5'000'000'000ull;

TEST(RetraceClock, DeadlinesComeFromTheStartAndDoNotDrift) {
  RetraceClock clock;
  clock.start(kStart);
  // 14.268123... ms each (70.0863 a second), with no error piling up from
  // adding rounded periods, however long the intro runs.
  EXPECT_EQ(clock.deadline(1) - kStart, 14'268'123u);
  EXPECT_EQ(clock.deadline(70'086) - kStart, 999'995'678'252ull);
  EXPECT_EQ(clock.deadline(1'000'000'000) - kStart, 14'268'123'138'033'763ull);  // 6.5 years
  EXPECT_EQ(clock.deadline(25'175'000) - kStart, 359'200'000'000'000ull);        // 359,200 s
  uint64_t now = kStart;
  for (uint64_t k = 1; k <= 1000; ++k) {
    ASSERT_EQ(clock.next(now), clock.deadline(k));
    now = clock.deadline(k) + 3000;  // each wait returns a little late
  }
  EXPECT_EQ(clock.skipped(), 0u);
}

TEST(RetraceClock, ALatePlayerSkipsToTheNextDueRetraceWithoutABurst) {
  struct Case {
    uint64_t now_after_start;  // when the wait after retrace 1 starts
    uint64_t next_index;
    uint64_t skipped;
  };
  const Case cases[] = {
      {15'000'000, 2, 0},            // on time
      {28'536'246, 3, 1},            // exactly at retrace 2: it has begun, so it is missed
      {28'536'247, 3, 1},            // just after retrace 2
      {100'000'000, 8, 6},           // 7 retraces have passed
      {10'000'000'000ull, 701, 699}  // ten seconds asleep
  };
  for (const Case& c : cases) {
    RetraceClock clock;
    clock.start(kStart);
    clock.next(kStart);
    const uint64_t due = clock.next(kStart + c.now_after_start);
    EXPECT_EQ(clock.index(), c.next_index) << c.now_after_start;
    EXPECT_EQ(due, clock.deadline(c.next_index));
    EXPECT_GT(due, kStart + c.now_after_start);
    EXPECT_LE(due - (kStart + c.now_after_start), 14'268'124u);
    EXPECT_EQ(clock.skipped(), c.skipped) << c.now_after_start;
    // The wait after that one is the next retrace again.
    EXPECT_EQ(clock.next(due + 1000), clock.deadline(c.next_index + 1));
  }
}

}  // namespace
}  // namespace retrace
