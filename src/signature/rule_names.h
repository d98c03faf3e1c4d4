// Names of the YARA rule and the ClamAV signature, made from the RULE value or
// from the rule files' names.
#pragma once

#include <string_view>

#include "signature/signature_run.h"

namespace signature {

// The part of a path after its last directory separator (or a drive's colon,
// where names have drives): rule files never show where the analyst keeps files.
std::string_view BaseName(std::string_view path);

// The RULE default: the base name of the YARA file without its extension, else
// that of the ClamAV file; "Varnoxel" when neither gives a name.
Text DefaultRuleName(std::string_view yaraFile, std::string_view clamFile);

// A YARA identifier: [A-Za-z0-9_] kept, every other byte "_", a "_" before a
// leading digit, a "_" after a keyword, at most 128 characters.
Text YaraIdentifier(std::string_view name);

// The usual "Platform.Category.Name": "<Platform>.Malware.<name>", with the
// name's bytes outside [A-Za-z0-9_-] as "_"; a name that already has that
// shape (three or more parts, none empty) is kept whole.
Text ClamAvName(FileKind kind, std::string_view name);

// "Dos" for COM and DOS files, "Win" for NE, LE/LX and PE files.
Text ClamAvPlatform(FileKind kind);

// The kind as the rule's meta data and the ClamAV name show it: COM, DOS, LE, NE, PE.
Text KindTag(FileKind kind);

}  // namespace signature
