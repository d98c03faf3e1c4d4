// The end of a run: the chain of end steps, last registered first, and the
// closing step after all of them with the exit code they leave.
#include <gtest/gtest.h>

#include <string>

#include "support/run_end.h"
#include "support/run_state.h"

namespace {

TEST(RunEnd, TheClosingStepRunsLastOnceWithTheExitCodeTheStepsLeave) {
  struct Case {
    const char* name;
    int endedWith;      // the run's exit code before the steps
    int stepEnds;       // 0: the second step does not end the run
    int closingEnds;    // 0: the closing step does not end the run
    int closingSees;
    int exitCode;
  };
  const Case cases[] = {
      {"a normal end", 0, 0, 0, 0, 0},
      {"an abort", 149, 0, 0, 149, 149},
      {"a step that fails", 0, 101, 0, 101, 101},
      {"a closing step that fails", 2, 0, 101, 2, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFreshRun();
    std::string order;
    int seen = -1;
    RegisterEndStep([&] { order += "1"; });
    RegisterEndStep([&] {
      order += "2";
      if (c.stepEnds != 0) EndRun(c.stepEnds);
    });
    SetClosingStep([&](int exitCode) {
      order += "c";
      seen = exitCode;
      if (c.closingEnds != 0) EndRun(c.closingEnds);
    });
    EXPECT_EQ(RunEndSteps(c.endedWith), c.exitCode);
    EXPECT_EQ(order, "21c");
    EXPECT_EQ(seen, c.closingSees);
    EXPECT_EQ(RunEndSteps(0), 0);
    EXPECT_EQ(order, "21c");
  }
}

}  // namespace
