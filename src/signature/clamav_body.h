// The hex body of a ClamAV signature and ClamAV's rules for accepting one.
#pragma once

#include "signature/signature_span.h"

namespace signature {

// Longest fixed gap "{n}" that keeps the pattern in one part: from 128 on
// ClamAV splits the pattern there (still at the exact distance), and then at
// every other "{n}" too; each part must hold two whole bytes in a row.
constexpr int32_t ClamAvLongestGap = 127;

// Lower-case hex: "??" for a differing byte (or one whose agreeing bits fill no
// nibble), "a?"/"?a" for a nibble, "{n}" for runs of 3 to 127 wildcards. A run
// of 128 or more is one "{n}" where the parts on both sides keep a pair of
// whole bytes (the short runs of such a split pattern stay "??" runs, which
// never split it); otherwise a "??" run.
Text ClamAvHex(const SignatureSpan& span);

// Empty when ClamAV loads the body; else why not. A body without wildcards
// needs 3 bytes, one with wildcards a run of 2 fully agreeing bytes.
Text ClamAvRefusal(const SignatureSpan& span);

// True when some agreeing bits fill no whole nibble: ClamAV cannot hold them.
bool ClamAvLosesBits(const SignatureSpan& span);

}  // namespace signature
