#include "core/messages/message_body.h"

#include "core/text/text.h"

#include <algorithm>

namespace kestro::messages {

namespace {

constexpr std::int64_t kSecondsLimit = 1'000'000'000'000;
constexpr std::int64_t kReferenceDate = 978'307'200;  // 2001-01-01 00:00:00 UTC
constexpr std::int64_t kSecondsBound = 4'000'000'000;  // about 126 years

bool printable(unsigned char byte) { return byte == 10 || (byte >= 32 && byte <= 126); }

}  // namespace

std::chrono::system_clock::time_point messageDate(std::int64_t raw) {
  using namespace std::chrono;
  std::int64_t secs = raw;
  std::int64_t nanos = 0;
  if (raw > kSecondsLimit) {
    secs = raw / 1'000'000'000;
    nanos = raw % 1'000'000'000;
  }
  secs = std::clamp(secs, -kSecondsBound, kSecondsBound);
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(kReferenceDate + secs) + nanoseconds(nanos)));
}

bool isLikelyClassToken(std::string_view candidate) {
  const std::string t = text::trimmed(candidate);
  if (text::characterCount(t) < 4) return true;
  // "NSDictionary" is covered by "NS".
  for (std::string_view prefix : {"NS", "__k", "streamtyped", "iI"}) {
    if (text::startsWith(t, prefix)) return true;
  }
  return false;
}

std::optional<std::string> scanPlainText(std::string_view bytes) {
  std::string_view best;
  std::size_t runStart = 0;
  auto judge = [&](std::size_t end) {
    const std::string_view run = bytes.substr(runStart, end - runStart);
    // Printable ASCII is always valid UTF-8.
    if (run.size() > best.size() && !isLikelyClassToken(run)) best = run;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!printable(static_cast<unsigned char>(bytes[i]))) {
      judge(i);
      runStart = i + 1;
    }
  }
  judge(bytes.size());
  std::string out = text::trimmed(best);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> messageText(std::optional<std::string_view> textColumn,
                                       std::optional<std::string_view> attributedBody) {
  if (textColumn) {
    std::string t = text::trimmed(*textColumn);
    if (!t.empty()) return t;
  }
  if (!attributedBody) return std::nullopt;
  return scanPlainText(*attributedBody);
}

}  // namespace kestro::messages
