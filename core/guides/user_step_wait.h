#pragma once
// The policy of waiting for the user's own step: the timeout range, the settle time after the
// action, and the two texts that go back to the model as the wait tool's result.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::UserStepWait {

inline constexpr double defaultTimeoutSeconds = 45;
inline constexpr double minTimeoutSeconds = 5;
inline constexpr double maxTimeoutSeconds = 180;
inline constexpr double settleSeconds = 0.45;
// How often the waiter looks for a captured action.
inline constexpr double pollIntervalSeconds = 0.12;

// One number in the POSIX locale (decimal, exponent or hexadecimal), clamped to 5–180; 45 for
// an absent, blank or unreadable text, an infinity or not-a-number.
double clampTimeout(std::optional<std::string_view> text);

struct ClickPoint {
  long long x = 0;
  long long y = 0;
};

std::string actedFold(std::string_view doneWhen, std::optional<ClickPoint> clickPoint, std::string_view screenSection,
                      std::string_view captureNote);
std::string timeoutFold(std::string_view doneWhen, long long waitedSeconds);

}  // namespace kestro::UserStepWait
