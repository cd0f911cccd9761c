#include "core/documents/write_in_doc_request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/intents/natural_typing_intent.h"
#include "core/text/text.h"

namespace kestro {

using text::contains;
using text::lowercased;
using text::trimmed;

namespace {

const std::string* lookup(const std::map<std::string, std::string>& arguments, const char* key) {
  auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &it->second;
}

// The positive number at the start of a text ("45 min", "1.5 hours", "1e3"); anything may follow.
std::optional<double> leadingNumber(std::string_view text) {
  std::string s = trimmed(text);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  const char* begin = s.c_str() + i;
  // Hexadecimal, "inf" and "nan" are not numbers a person writes here: accept only a decimal
  // start (sign, digit or point).
  if (*begin == '\0') return std::nullopt;
  const char* p = begin;
  if (*p == '+' || *p == '-') ++p;
  if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return std::nullopt;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // "0x10" reads as 0 followed by text.
    return std::nullopt;
  }
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end == begin || !(value > 0)) return std::nullopt;
  return value;
}

bool isTrue(const std::string* text) {
  if (!text) return false;
  std::string s = lowercased(trimmed(*text));
  return s == "true" || s == "yes" || s == "1" || s == "on";
}

bool anyTrue(const std::map<std::string, std::string>& arguments,
             std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (isTrue(lookup(arguments, key))) return true;
  }
  return false;
}

}  // namespace

std::string_view rawValue(WriteInDocRequest::Target target) {
  return target == WriteInDocRequest::Target::current ? "current" : "new";
}

std::optional<WriteInDocRequest::Target> writeTargetFromRaw(std::string_view raw) {
  if (raw == "new") return WriteInDocRequest::Target::newDocument;
  if (raw == "current") return WriteInDocRequest::Target::current;
  return std::nullopt;
}

std::optional<WriteInDocRequest> WriteInDocRequest::parse(
    const std::map<std::string, std::string>& arguments, std::optional<std::string_view> userText) {
  const std::string* briefArg = nullptr;
  for (const char* key : {"brief", "text", "topic"}) {
    if ((briefArg = lookup(arguments, key))) break;
  }
  if (!briefArg) return std::nullopt;
  WriteInDocRequest request;
  request.brief = trimmed(*briefArg);
  if (request.brief.empty()) return std::nullopt;

  const std::string* targetArg = lookup(arguments, "target");
  std::string target = targetArg ? lowercased(trimmed(*targetArg)) : std::string();
  if (contains(target, "current") || contains(target, "open") || contains(target, "this") ||
      contains(target, "existing")) {
    request.target = Target::current;
  } else if (contains(target, "new")) {
    request.target = Target::newDocument;
  } else if (NaturalTypingIntent::refersToOpenDocument(request.brief) ||
             (userText && NaturalTypingIntent::refersToOpenDocument(*userText))) {
    request.target = Target::current;
  } else {
    request.target = Target::newDocument;
  }

  if (const std::string* titleArg = lookup(arguments, "title")) {
    std::string title = trimmed(*titleArg);
    if (!title.empty()) request.title = std::move(title);
  }

  std::optional<double> minutes;
  if (const std::string* minutesArg = lookup(arguments, "minutes")) {
    if (auto number = leadingNumber(*minutesArg)) {
      minutes = *number;
      if (contains(lowercased(*minutesArg), "hour")) *minutes *= 60;
    }
  }
  if (!minutes) {
    std::optional<int> spoken = NaturalTypingIntent::requestedMinutes(request.brief);
    if (!spoken && userText) spoken = NaturalTypingIntent::requestedMinutes(*userText);
    if (spoken) minutes = static_cast<double>(*spoken);
  }
  if (minutes) {
    request.minutes = std::clamp(*minutes, minMinutes, maxMinutes);
  }

  if (const std::string* wordsArg = lookup(arguments, "words")) {
    if (auto number = leadingNumber(*wordsArg)) {
      // A value beyond the integer range clamps to the longest piece; a non-finite one is absent.
      if (std::isfinite(*number)) {
        double truncated = std::trunc(*number);
        request.words = truncated >= static_cast<double>(maxWords)
                            ? maxWords
                            : std::max(minWords, static_cast<std::int64_t>(truncated));
      }
    }
  }

  request.figures = anyTrue(arguments, {"figures", "images", "diagrams"});
  request.citations = anyTrue(arguments, {"citations", "sources", "references"});
  return request;
}

}  // namespace kestro
