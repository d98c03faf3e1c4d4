// The macro language of the MACRO option and the jump and call followers
// behind its command letters. Each follower returns the new position or ends the run.
#pragma once

#include <cstdint>

int32_t EvaluateMacro(uint8_t n, int32_t position);

int32_t FollowJump(uint8_t n, int32_t position);      // "j"
int32_t FollowCall32(uint8_t n, int32_t position);    // "k"
int32_t FollowRVAJump(uint8_t n, int32_t position);   // "r"
int32_t FollowMovJump(uint8_t n, int32_t position);   // "m"
int32_t FollowLongCall(uint8_t n, int32_t position);  // "c"
int32_t FollowFarJump(uint8_t n, int32_t position);   // "f"
int32_t FollowOverlay(uint8_t n);                     // "o"
