/*
 * Checks an allocation its caller has made; a null block for zero bytes passes, as nothing was
 * requested.
 */
#include "output/GTMem.h"

#include "output/XWrite.h"
#include "support/XExit.h"

void CheckAllocation(const void* block, uint16_t size, const Text& who) {
  if (block != nullptr || size == 0) return;
  OutWrite(cat(who, "\r\n"));
  OutWrite(cat("Cannot allocate ", IntToText(size), " bytes of base memory.\r\n"));
  OutWrite("Aborting program.\r\n");
  EndRun(255);
}
