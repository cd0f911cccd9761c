#include "core/tools/element_label_match.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text/text.h"

namespace kestro::ElementLabelMatch {
namespace {

// Words that, added to a label, turn the action into its refusal or reversal.
constexpr std::array<std::string_view, 13> kReversingWords = {
    "not",  "no",   "don't",   "don\u2019t", "dont",   "never",  "cancel",
    "undo", "stop", "without", "remove",     "delete", "discard"};

std::size_t reversingWordCount(const std::vector<std::string>& words) {
  return static_cast<std::size_t>(std::count_if(words.begin(), words.end(), [](const auto& w) {
    return std::find(kReversingWords.begin(), kReversingWords.end(), w) != kReversingWords.end();
  }));
}

// Whether `part` occurs in `whole` as a run of whole words.
bool containsRun(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

}  // namespace

std::string normalize(std::optional<std::string_view> label) {
  if (!label) return {};
  return text::lowercased(text::join(text::splitWhitespace(*label), " "));
}

bool allowsPress(std::optional<std::string_view> snapshotLabel,
                 std::optional<std::string_view> currentLabel) {
  const std::string snapshot = normalize(snapshotLabel);
  const std::string current = normalize(currentLabel);
  if (snapshot.empty()) return true;
  if (current.empty()) return false;
  if (snapshot == current) return true;

  const std::vector<std::string> before = text::words(snapshot);
  const std::vector<std::string> now = text::words(current);
  // Labels of symbols alone ("+", "-") have no words; differing ones are different buttons.
  if (before.empty() || now.empty()) return false;
  const bool related =
      before.size() >= now.size() ? containsRun(before, now) : containsRun(now, before);
  return related && reversingWordCount(before) == reversingWordCount(now);
}

}  // namespace kestro::ElementLabelMatch
