// Option evaluation: the command line turned into the settings.
#pragma once

void SetSwitches();
void EvaluateOptions();
void ApplySwitchOffs();
void EchoCommandLine();
