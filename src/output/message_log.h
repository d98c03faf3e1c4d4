// Every message line of a run as its text, without the bullet and the
// indentation, in the order written, wherever it went (report, standard
// error): kept for the run's JSON report, and only while one is wanted.
#pragma once

#include <string_view>
#include <vector>

#include "support/text.h"

void KeepMessageLog();
// Adds the text of one message line (code page 437, no line end); a text that
// holds line ends is split into its lines, blank ones dropped.
void LogMessage(std::string_view text);
const std::vector<Text>& LoggedMessages();
