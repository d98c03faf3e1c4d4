/*
 * Sets each option's switch by whether the command line names it, then derives ExtendedOutput from
 * the EXT option.
 */
#include "options/VNXCmd.h"

#include "core/VNXGlob.h"
#include "options/XCmdLine.h"
#include "output/VNXOut.h"

// TODO(options issue): the full evaluation.
void SetSwitches() {
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) Switches[id] = IsOptionGiven(Keyword(id));
  ExtendedOutput = IsOn(idEXT);
}
void EvaluateOptions() {}
void ApplySwitchOffs() {}
void EchoCommandLine() {}
