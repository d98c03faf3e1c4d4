/*
 * Hands out zero-filled tables and, when the memory is refused, logs and writes who asked for how
 * much before the run ends.
 */
#include "output/memory_check.h"

#include <new>

#include "output/channel.h"
#include "output/message_log.h"
#include "support/run_end.h"

void CheckAllocation(const void* block, uint16_t size, const Text& who) {
  if (block != nullptr || size == 0) return;
  LogMessage(who);
  LogMessage(cat("Cannot allocate ", IntToText(size), " bytes of base memory."));
  LogMessage("Aborting program.");
  WriteErrorText(cat(who, "\r\n"));
  WriteErrorText(cat("Cannot allocate ", IntToText(size), " bytes of base memory.\r\n"));
  WriteErrorText("Aborting program.\r\n");
  EndRun(255);
}

std::unique_ptr<uint8_t[]> AllocateTable(uint16_t size, const Text& who) {
  if (size == 0) return nullptr;
  // The nothrow form gives null instead of throwing, which CheckAllocation relies on; the trailing
  // () zeroes the bytes.
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[size]());
  CheckAllocation(table.get(), size, who);
  return table;
}
