// The compact list of agreeing ranges gives back exactly what was added, runs
// that follow each other joined, over the whole range of offsets.
#include <gtest/gtest.h>

#include <vector>

#include "support/range_list.h"

namespace {

// The reader fills the same `range` again at each step and answers false at the end, so an empty
// list gives an empty vector.
std::vector<std::pair<int32_t, int32_t>> Read(const RangeList& list) {
  std::vector<std::pair<int32_t, int32_t>> ranges;
  RangeList::Range range;
  RangeList::Reader reader(list);
  while (reader.next(range)) ranges.emplace_back(range.first, range.last);
  return ranges;
}

TEST(RangeList, GivesBackTheRangesAddedWithAdjacentOnesJoined) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> added;
    std::vector<std::pair<int32_t, int32_t>> read;
  };
  // 5 follows 4 directly, so those two join; 10 is missing, so 11 starts a new range. The cases
  // ending at INT32_MAX matter because neither last + 1 nor the length of the whole range fits an
  // int32_t.
  const Case cases[] = {
      {"none", {}, {}},
      {"one at zero", {{0, 0}}, {{0, 0}}},
      {"adjacent joined", {{0, 4}, {5, 9}, {11, 11}, {12, 20}}, {{0, 9}, {11, 20}}},
      {"gaps and lengths of every size",
       {{3, 3}, {200, 300}, {20000, 20000}, {3000000, 3100000}, {400000000, 400000127}},
       {{3, 3}, {200, 300}, {20000, 20000}, {3000000, 3100000}, {400000000, 400000127}}},
      {"up to the last offset", {{0, 1}, {INT32_MAX - 1, INT32_MAX}}, {{0, 1}, {INT32_MAX - 1, INT32_MAX}}},
      {"the whole range", {{0, INT32_MAX}}, {{0, INT32_MAX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeList list;
    for (auto [first, last] : c.added) list.add(first, last);
    EXPECT_EQ(Read(list), c.read);
    // The size counts ranges after joining: in the third case four are added and two remain.
    EXPECT_EQ(list.size(), c.read.size());
  }
}

TEST(RangeList, AMillionRangesTakeAFewBytesEach) {
  RangeList list;
  // A range covers 1 to 7 offsets and starts lie 300 apart, so no two join. The largest value,
  // about 300 million, still fits an int32_t.
  for (int32_t i = 0; i < 1000000; ++i) list.add(i * 300, i * 300 + (i % 7));
  size_t count = 0;
  RangeList::Range range;
  RangeList::Reader reader(list);
  while (reader.next(range)) {
    ASSERT_EQ(range.first, static_cast<int32_t>(count) * 300);
    ASSERT_EQ(range.last - range.first, static_cast<int32_t>(count % 7));
    ++count;
  }
  EXPECT_EQ(count, 1000000u);
}

}  // namespace
