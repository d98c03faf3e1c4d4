/*
 * Passes the arguments, without the program name, to RunVarnoxel for one run.
 */
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  platform::CatchInterrupts();
  return RunVarnoxel(arguments);
}
