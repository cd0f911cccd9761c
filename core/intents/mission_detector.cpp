#include "core/intents/mission_detector.h"

#include <string>
#include <vector>

#include "core/guides/phrase_table.h"

namespace kestro::MissionDetector {

namespace {

const PhraseTable& missionPhrases() {
  static const PhraseTable table{
      "do all", "do every", "do each", "do the whole", "do the entire", "do the rest", "answer all",
      "answer every", "answer each", "answer the rest", "answer the whole"};
  return table;
}

const std::vector<std::string>& missionOpenings() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (std::string_view opening :
         {"do this quiz", "do the quiz", "do this assignment", "do the assignment", "do this lesson",
          "do the lesson", "do this homework", "do the homework", "do this worksheet",
          "do the worksheet", "take this quiz", "take the quiz", "answer these questions",
          "answer those questions"}) {
      out.push_back(phrase_words::spaced(opening));
    }
    return out;
  }();
  return list;
}

const PhraseTable& effortPhrases() {
  static const PhraseTable table{"work through", "get through", "go through", "knock out",
                                 "power through", "fill out", "fill in"};
  return table;
}

const PhraseTable& setPhrases() {
  static const PhraseTable table{"rest of", "problem set", "practice set", "the set"};
  return table;
}

const WordSet& completionVerbWords() {
  static const WordSet set{"complete", "finish", "solve"};
  return set;
}

const WordSet& scopeWords() {
  static const WordSet set{
      "all", "every", "each", "whole", "entire", "remaining", "session", "quiz", "assignment",
      "homework", "worksheet", "exercises", "questions", "lesson", "module", "flashcards"};
  return set;
}

const WordSet& imperativePrefixWords() {
  static const WordSet set{"please", "can", "could", "would", "you", "now", "go", "hey", "just", "kestro"};
  return set;
}

}  // namespace

bool isMission(std::string_view ask) {
  // Letters only: "do all 10 questions" reads do, all, questions.
  const auto words = phrase_words::letterWords(ask);
  if (words.empty()) return false;
  const std::string p = phrase_words::padded(words);
  if (missionPhrases().foundIn(p)) return true;

  std::size_t start = 0;
  while (start < words.size() && imperativePrefixWords().contains(words[start])) ++start;
  const std::string r = phrase_words::padded(
      std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(start), words.end()));
  for (const auto& opening : missionOpenings()) {
    if (r.compare(0, opening.size(), opening) == 0) return true;
  }

  const bool workSignal = completionVerbWords().intersects(words) || effortPhrases().foundIn(p);
  if (!workSignal) return false;
  return scopeWords().intersects(words) || setPhrases().foundIn(p);
}

}  // namespace kestro::MissionDetector
