#pragma once
// The amount of one managed voice spend report: US dollars rounded up to whole micro-dollars,
// at most twenty dollars per report, and the request body that carries it.

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

struct VoiceUsageReport {
  static constexpr std::int64_t kMaxUsdMicros = 20'000'000;

  // ceil(usd * 1,000,000) capped at kMaxUsdMicros; absent for an amount that is not finite or
  // not above zero (nothing is reported).
  static std::optional<std::int64_t> usdMicros(double usd);

  // {"usdMicros":N} with no white space; a negative N is written as 0.
  static std::string requestBodyJSON(std::int64_t usdMicros);
};

}  // namespace kestro
