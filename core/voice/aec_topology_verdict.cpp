#include "core/voice/aec_topology_verdict.h"

#include <algorithm>
#include <cmath>

namespace kestro::AECTopologyVerdict {

std::string key(double sampleRate, int channelCount) {
  const double whole = std::isfinite(sampleRate) ? std::trunc(sampleRate) : 0;
  return std::to_string(static_cast<long long>(whole)) + "x" + std::to_string(channelCount);
}

bool isStillBad(const std::vector<std::string>& badKeys, const std::map<std::string, double>& markedAt,
                const std::string& key, double now) {
  if (std::find(badKeys.begin(), badKeys.end(), key) == badKeys.end()) return false;
  auto it = markedAt.find(key);
  if (it == markedAt.end()) return false;
  const double age = now - it->second;
  return age < retryAfter && age > -retryAfter;
}

}  // namespace kestro::AECTopologyVerdict
