// Option evaluation: the command line turned into the settings.
#pragma once

void SetSwitches();
void EvaluateOptions();
void ApplySwitchOffs();
void EchoCommandLine();

// Standard output goes elsewhere while standard input is a console: a user
// would type blind. Refuses NOCON and the interactive help.
bool OutputRedirected();
