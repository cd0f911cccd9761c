#include "core/intents/delegated_task_text.h"

#include "core/text/text.h"

namespace kestro::DelegatedTaskText {

namespace {

constexpr std::string_view kMarker = "(The user's exact words: \"";
constexpr std::size_t kMaxWords = 400;

}  // namespace

std::string appendingExactWords(std::string_view task, std::string_view transcript) {
  const std::string words = text::trimmed(transcript);
  if (words.empty()) return std::string(task);
  if (text::lowercased(words) == text::lowercased(task)) return std::string(task);
  std::string out(task);
  out += "\n\n";
  out += kMarker;
  out += text::prefix(words, kMaxWords);
  out += "\")";
  return out;
}

std::optional<std::string> exactWords(std::string_view taskText) {
  const auto at = taskText.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = taskText.substr(at + kMarker.size());
  if (const auto close = rest.rfind("\")"); close != std::string_view::npos) rest = rest.substr(0, close);
  const auto first = rest.find_first_not_of("\"() \n\t");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = rest.find_last_not_of("\"() \n\t");
  return std::string(rest.substr(first, last - first + 1));
}

}  // namespace kestro::DelegatedTaskText
