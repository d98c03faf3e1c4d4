// The configuration file VARNOXEL.CFG: options switched on for every run.
#pragma once

// Reads VARNOXEL.CFG from the current directory, else from the program's
// directory, and turns on the switches it names; a missing file is no error.
void ReadConfigFile();
