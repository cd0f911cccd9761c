#pragma once
// Is the ask a multi-step mission (do a whole quiz, answer every question, work through an
// assignment)? A mission names a whole-set action directly, opens with a quiz-style command, or
// pairs a work verb (complete, finish, solve, work through, ...) with a scope (all, every, the rest
// of, a problem set, ...).

#include <string_view>

namespace kestro::MissionDetector {

bool isMission(std::string_view ask);

}  // namespace kestro::MissionDetector
