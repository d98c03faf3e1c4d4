/*
 * Builds up the run's comparison record block by block, and ignores data until a comparison has
 * begun. Beginning clears the previous record. Blocks must then arrive in order, because a running
 * count of positions turns block indexes into offsets from the start.
 */
#include "compare/comparison_record.h"

#include <cstring>

#include "options/settings.h"
#include "support/run_state.h"

namespace {

RunScoped<ComparisonRecord> comparisonRecord;

// The number of positions from `at` on, below `end`, where every file agrees
// (differs: where some file differs from the first).
int32_t RunLength(const uint8_t* const* blocks, uint8_t files, int32_t at, int32_t end, bool agreeing) {
  int32_t k = at;
  while (k < end) {
    bool agree = true;
    // With a single file this loop never runs, so every position counts as agreeing.
    for (uint8_t i = 1; i < files && agree; ++i) agree = blocks[i][k] == blocks[0][k];
    if (agree != agreeing) break;
    ++k;
  }
  return k - at;
}

// A run that goes on across blocks joins the range before it.
void AddAgreeing(ComparisonRecord& record, int32_t first, int32_t count) {
  record.agreeing.add(first, first + (count - 1));
}

}  // namespace

void BeginComparisonRecord(uint8_t files) {
  ComparisonRecord& record = comparisonRecord.get();
  record = ComparisonRecord();
  record.begun = true;
  record.spanBytes.resize(files);
}

void RecordComparedBlock(const uint8_t* const* blocks, uint8_t files, int32_t count) {
  ComparisonRecord& record = comparisonRecord.get();
  if (!record.begun || files == 0 || count <= 0) return;
  size_t limit = static_cast<size_t>(RunSettings().PascalLimit);
  size_t have = record.spanBytes[0].size();
  if (have < limit) {
    // With limit 10, 8 bytes held and a block of 5, only 2 are taken; file 1's length stands for
    // all, since they grow together.
    size_t take = static_cast<size_t>(count) < limit - have ? static_cast<size_t>(count) : limit - have;
    for (uint8_t i = 0; i < files; ++i) record.spanBytes[i].insert(record.spanBytes[i].end(), blocks[i], blocks[i] + take);
  }
  // Each pass advances, as a position either agrees or differs. Agreement at 0, 1 and 4 of five
  // positions adds two ranges.
  for (int32_t k = 0; k < count;) {
    int32_t same = RunLength(blocks, files, k, count, true);
    if (same > 0) AddAgreeing(record, record.compared + k, same);
    k += same;
    k += RunLength(blocks, files, k, count, false);
  }
  record.compared += count;
}

void RecordInstruction(int32_t offset, const Text& text) {
  ComparisonRecord& record = comparisonRecord.get();
  // Only the next offset is accepted, which keeps index equal to offset; repeats and gaps are
  // dropped.
  if (!record.begun || static_cast<size_t>(offset) != record.instructions.size()) return;
  if (offset < RunSettings().PascalLimit) record.instructions.push_back(text);
}

void RecordCodeEnd(int32_t offset) {
  ComparisonRecord& record = comparisonRecord.get();
  if (record.begun) record.codeEnd = offset;
}

const ComparisonRecord& TheComparisonRecord() { return comparisonRecord.get(); }
