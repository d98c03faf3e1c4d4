// Names of the YARA rule and the ClamAV signature, made from the RULE value or
// from the rule files' names.
#pragma once

#include <string_view>

#include "signature/signature_run.h"

namespace signature {

// The RULE default: the base name of the YARA file without its extension, else
// that of the ClamAV file; "Varnoxel" when neither gives a name.
Text DefaultRuleName(std::string_view yaraFile, std::string_view clamFile);

// A YARA identifier: [A-Za-z0-9_] kept, every other byte "_", a "_" before a
// leading digit, a "_" after a keyword, at most 128 characters.
Text YaraIdentifier(std::string_view name);

// "Varnoxel.<Kind>.<name>" with the name's bytes outside [A-Za-z0-9._-] as "_".
Text ClamAvName(FileKind kind, std::string_view name);

// The kind as the rule's meta data and the ClamAV name show it: COM, DOS, LE, NE, PE.
Text KindTag(FileKind kind);

}  // namespace signature
