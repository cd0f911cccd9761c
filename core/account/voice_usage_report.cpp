#include "core/account/voice_usage_report.h"

#include <cmath>

namespace kestro {

std::optional<std::int64_t> VoiceUsageReport::usdMicros(double usd) {
  if (!std::isfinite(usd) || !(usd > 0)) return std::nullopt;
  const double micros = std::ceil(usd * 1'000'000.0);
  if (micros >= static_cast<double>(kMaxUsdMicros)) return kMaxUsdMicros;
  return static_cast<std::int64_t>(micros);
}

std::string VoiceUsageReport::requestBodyJSON(std::int64_t usdMicros) {
  return "{\"usdMicros\":" + std::to_string(usdMicros < 0 ? 0 : usdMicros) + "}";
}

}  // namespace kestro
