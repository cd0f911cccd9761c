#include "core/guides/screen_watch.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core/text/text.h"

namespace kestro::ScreenWatch {

const std::string_view evaluatorSystemPrompt =
    "You are Kestro's screen-watch checker. You are shown ONE screenshot of the user's screen and a WATCH "
    "CONDITION. Decide whether the condition is CLEARLY visible in this screenshot right now. Reply with EXACTLY "
    "one line and nothing else: \"TRIGGERED: <one short sentence describing what you see>\" when the condition is "
    "clearly, unambiguously true in the screenshot; otherwise \"NOT_YET: <three-to-six-word status>\". Be "
    "conservative: if you are unsure, if the relevant part of the screen is hidden or ambiguous, or if the "
    "condition is only close to happening, answer NOT_YET. Never guess TRIGGERED.";

std::string evaluatorUserMessage(std::string_view condition) {
  return "WATCH CONDITION: " + std::string(condition);
}

namespace {

// The first non-empty line of what follows the keyword, once colons, spaces, asterisks and
// tabs are skipped.
std::string detailAfter(std::u32string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() &&
         (rest[i] == U':' || rest[i] == U'\uFF1A' || rest[i] == U' ' || rest[i] == U'*' || rest[i] == U'\t'))
    ++i;
  rest.remove_prefix(i);
  while (!rest.empty()) {
    std::size_t end = rest.find(U'\n');
    std::u32string_view line = rest.substr(0, end);
    std::string trimmed = text::trimmed(text::fromUtf32(line));
    if (!trimmed.empty()) return trimmed;
    if (end == std::u32string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::optional<Verdict> parseVerdict(std::string_view reply) {
  std::u32string text = text::toUtf32(text::trimmed(reply));
  std::size_t i = 0;
  while (i < text.size() && (text[i] == U'*' || text[i] == U'#' || text[i] == U'-' || text[i] == U'>' ||
                             text[i] == U'\u2022' || text[i] == U' ' || text[i] == U'\t'))
    ++i;
  std::u32string_view rest(text);
  rest.remove_prefix(i);
  const std::string upper = text::uppercased(text::fromUtf32(rest));
  struct Keyword {
    std::string_view word;
    Verdict::Kind kind;
  };
  for (Keyword k : {Keyword{"TRIGGERED", Verdict::Kind::Triggered}, Keyword{"NOT_YET", Verdict::Kind::NotYet},
                    Keyword{"NOT YET", Verdict::Kind::NotYet}}) {
    if (!text::startsWith(upper, k.word)) continue;
    // The keyword is ASCII: its characters are as many code points in the original.
    return Verdict{k.kind, detailAfter(rest.substr(std::min(k.word.size(), rest.size())))};
  }
  return std::nullopt;
}

int interval(std::optional<std::string_view> argument) {
  if (!argument) return defaultIntervalSeconds;
  const std::string t = text::trimmedWhitespace(*argument);
  if (t.empty()) return defaultIntervalSeconds;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return defaultIntervalSeconds;
  // Whole decimal numbers within the 64-bit range only.
  unsigned long long magnitude = 0;
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return defaultIntervalSeconds;
    unsigned digit = static_cast<unsigned>(t[i] - '0');
    if (magnitude > (limit - digit) / 10) return defaultIntervalSeconds;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return minIntervalSeconds;
  if (magnitude < static_cast<unsigned long long>(minIntervalSeconds)) return minIntervalSeconds;
  if (magnitude > static_cast<unsigned long long>(maxIntervalSeconds)) return maxIntervalSeconds;
  return static_cast<int>(magnitude);
}

std::optional<Rect> region(std::optional<std::string_view> argument) {
  if (!argument || text::isBlank(*argument)) return std::nullopt;
  std::string t = text::replaceAll(text::replaceAll(*argument, "x", ","), "\u00D7", ",");
  std::vector<double> numbers;
  for (const std::string& piece : text::split(t, ',')) {
    auto value = text::posixNumber(text::trimmedWhitespace(piece));
    if (value) numbers.push_back(*value);
  }
  if (numbers.size() != 4) return std::nullopt;
  // "inf" and "nan" read as numbers, but no capture can cover them.
  for (double n : numbers)
    if (!std::isfinite(n)) return std::nullopt;
  if (!(std::abs(numbers[2]) >= 32) || !(std::abs(numbers[3]) >= 32)) return std::nullopt;
  return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace kestro::ScreenWatch
