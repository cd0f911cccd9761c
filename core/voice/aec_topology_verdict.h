#pragma once
// Input topologies ("48000x1": whole sample rate, "x", channel count) on which an echo-cancelled
// microphone start failed are skipped for a while. A failure is not held against a topology for
// ever: devices, drivers and the sound server change, so a mark expires after `retryAfter`
// seconds and the next start tries echo cancellation again.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestro::AECTopologyVerdict {

inline constexpr double retryAfter = 24 * 60 * 60;

// The sample rate truncated to a whole number, "x", the channel count.
std::string key(double sampleRate, int channelCount);

// Whether echo cancellation is still to be skipped on `key` at `now` (seconds since 1970): the
// key is on the list and was marked less than `retryAfter` ago. A key listed without a time of
// marking (or with one in the future by more than a day, a clock set back) is tried again.
bool isStillBad(const std::vector<std::string>& badKeys, const std::map<std::string, double>& markedAt,
                const std::string& key, double now);

}  // namespace kestro::AECTopologyVerdict
