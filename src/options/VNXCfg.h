// The configuration file VARNOXEL.CFG: options switched on for every run.
#pragma once

void ReadConfigFile();
