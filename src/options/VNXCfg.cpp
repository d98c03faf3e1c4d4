#include "options/VNXCfg.h"

// TODO(configuration issue): reading VARNOXEL.CFG.
void ReadConfigFile() {}
