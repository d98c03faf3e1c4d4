// The page of a run (PAGE): the run's account as one HTML file, UTF-8, that
// needs nothing outside it (inline style, a small inline script, no link to
// anything) and reads as well with scripts off. At the top the run (files,
// options, exit code and messages, the macro search, the rule's strength),
// then the map of the compared span (one cell per position, a row of bytes per
// file), the listing with file 1's instructions and the rules as written.
// Every text from the run is escaped: a name or a byte never becomes markup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_account.h"

namespace report {

std::string HtmlPageText(const RunAccount& account);

// CLEAN: the section of the clean-set result (counts, every match); empty when
// the run checked no clean set.
std::string CleanSetSection(const std::optional<CleanSetAccount>& clean);

// Text as HTML character data or an attribute value: &, <, >, " and ' as
// references, control characters other than tab and line ends as their
// pictures (U+2400 on), so that no byte of a name or a file becomes markup.
std::string HtmlEscaped(std::string_view utf8);

}  // namespace report
