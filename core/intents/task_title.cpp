#include "core/intents/task_title.h"

#include "core/text/regex.h"
#include "core/text/text.h"

namespace kestro::TaskTitle {

namespace {

const text::Regex& firstLeadIn() {
  static const text::Regex regex{
      R"RE(^(?:the\s+)?user\s+(?:asks?|wants?|says?|would\s+like|needs?|requests?)(?:\s+me)?(?:\s+to)?\s*[:\-—,]?\s*)RE",
      text::Regex::CaseInsensitive};
  return regex;
}

const text::Regex& tourOpening() {
  static const text::Regex regex{R"RE(^a guided tour of (?:their|the|my|your|this) screen\b[.!]?\s*)RE",
                                 text::Regex::CaseInsensitive};
  return regex;
}

const text::Regex& secondLeadIn() {
  static const text::Regex regex{
      R"RE(^(?:(?:the\s+)?user|they)\s+(?:asks?|wants?|says?|would\s+like|needs?|requests?)(?:\s+me)?(?:\s+to)?\s*[:\-—,]?\s*)RE",
      text::Regex::CaseInsensitive};
  return regex;
}

std::string upperFirst(const std::string& s) {
  const std::string first = text::prefix(s, 1);
  return text::uppercased(first) + s.substr(first.size());
}

// The text after a lead-in matched at its start, trimmed and capitalised; the text unchanged when
// there is no lead-in or nothing follows it.
std::string stripLeadIn(const std::string& s, const text::Regex& pattern) {
  const auto match = pattern.firstMatch(s);
  if (!match || match->byteStart != 0) return s;
  const std::string rest = text::trimmed(std::string_view(s).substr(match->byteEnd));
  if (rest.empty()) return s;
  return upperFirst(rest);
}

std::string firstLine(const std::string& s) {
  for (const auto& line : text::split(s, '\n')) {
    std::string trimmed = text::trimmed(line);
    if (!trimmed.empty()) return trimmed;
  }
  return {};
}

bool isTrailingPunctuation(std::string_view tail) {
  return tail == "," || tail == ";" || tail == ":" || tail == "\u2014" || tail == "-" || tail == ".";
}

}  // namespace

std::string derive(std::string_view task, std::size_t maxLength) {
  if (maxLength < 1) maxLength = 1;
  std::string title = stripLeadIn(text::trimmed(task), firstLeadIn());

  if (const auto tour = tourOpening().firstMatch(title); tour && tour->byteStart == 0) {
    const std::string rest = text::trimmed(std::string_view(title).substr(tour->byteEnd));
    if (!rest.empty()) title = stripLeadIn(rest, secondLeadIn());
  }

  title = firstLine(title);
  if (text::characterCount(title) <= maxLength) return title;

  std::string head = text::prefix(title, maxLength - 1);
  if (const auto space = head.rfind(' '); space != std::string::npos) {
    if (text::characterCount(std::string_view(head).substr(0, space)) > maxLength / 2) {
      head.resize(space);
    }
  }
  while (!head.empty()) {
    const std::string last = text::suffix(head, 1);
    if (!isTrailingPunctuation(last)) break;
    head.resize(head.size() - last.size());
  }
  while (!head.empty() && head.back() == ' ') head.pop_back();
  return head + "\u2026";
}

}  // namespace kestro::TaskTitle
