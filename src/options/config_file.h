// The configuration file VARNOXEL.CFG: options switched on for every run.
#pragma once

// Reads VARNOXEL.CFG from the current directory, else from the user's or the
// system's place (see platform::FurtherConfigFiles), and turns on the switches
// it names; a missing file is no error. One in the current directory may name
// only a plain include file and may not allow overwriting (OVER, OOVER).
// In extended mode the native form names the file read, or says none was.
void ReadConfigFile();
