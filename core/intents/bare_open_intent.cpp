/*
 * Reads a short request such as "open gmail please" as a web address or an application name.
 * bareTarget handles one sentence: it strips polite words from both ends, requires an opening
 * verb, trims the rest to a name of one to three words and looks that up in the site table. A name
 * not found there becomes an application name. target tries the whole text first, then falls back
 * to the first sentence if all later ones are hedges. The word and site tables are built once, on
 * first use.
 */
#include "core/intents/bare_open_intent.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/guides/phrase_table.h"
#include "core/text/text.h"

namespace kestro::BareOpenIntent {

namespace {

using Words = std::vector<std::string>;

std::vector<Words> wordLists(std::initializer_list<std::string_view> phrases) {
  std::vector<Words> out;
  for (auto phrase : phrases) out.push_back(text::split(phrase, ' '));
  return out;
}

// Longer phrases stand before their own beginnings. If "the user wants" came off first, "to" would
// stay in front of the verb and the request would be refused.
const std::vector<Words>& leadIns() {
  static const std::vector<Words> list = wordLists(
      {"the user wants to", "the user wants", "the user asks to", "the user asked to",
       "the user would like to", "the user said to", "hey kestro", "hey kestrel", "kestro",
       "kestrel", "can you", "could you", "please", "just"});
  return list;
}

// "real quick" and "right now" stand before "quick" and "now", which would otherwise leave "real"
// or "right" at the end of the name.
const std::vector<Words>& tails() {
  static const std::vector<Words> list = wordLists(
      {"for me", "for the user", "real quick", "really quick", "quick", "please", "right now", "now",
       "again", "thanks", "thank you"});
  return list;
}

// The first match wins, so "open up" must precede "open"; otherwise "open up spotify" would name
// the application "Up Spotify".
const std::vector<Words>& openVerbs() {
  static const std::vector<Words> list =
      wordLists({"open up", "pull up", "bring up", "go to", "open", "launch", "start"});
  return list;
}

const WordSet& targetArticles() {
  static const WordSet set{"the", "my", "a", "an"};
  return set;
}

const WordSet& targetFillerTails() {
  static const WordSet set{"app", "application", "website", "site", "page", "tab"};
  return set;
}

// Words that show the request goes on past the thing to open ("open mail and notes").
const WordSet& clauseVetoes() {
  static const WordSet set{
      "and", "then", "also", "to", "from", "about", "with", "that", "which", "in", "on", "at", "for",
      "of", "so", "after", "before", "while", "it", "them", "this", "these", "those", "everything",
      "something", "stuff"};
  return set;
}

// Searched for in the lower-cased sentence with its punctuation still in place, which is why these
// keep their apostrophes, unlike the word lists above.
const std::vector<std::string>& hedgePhrases() {
  static const std::vector<std::string> list{
      "did not specify", "didn't specify", "not specified", "no preference", "if found",
      "if it exists", "if available", "if possible", "if one exists", "or ask", "ask the user",
      "ask them", "ask what", "ask which"};
  return list;
}

// Keys are compared with the trimmed name, so they must be lower-case, have at most three words
// and carry no leading article or trailing filler such as "app". With a repeated key emplace keeps
// the first entry.
const std::map<std::string, UrlTarget>& siteMap() {
  static const std::map<std::string, UrlTarget> map = [] {
    std::map<std::string, UrlTarget> m;
    auto add = [&m](std::initializer_list<std::string_view> names, std::string_view url,
                    std::string_view label) {
      for (auto name : names) m.emplace(std::string(name), UrlTarget{std::string(url), std::string(label)});
    };
    add({"gmail"}, "https://mail.google.com/", "Gmail");
    add({"google flights", "flights"}, "https://www.google.com/travel/flights", "Google Flights");
    add({"youtube"}, "https://www.youtube.com/", "YouTube");
    add({"reddit"}, "https://www.reddit.com/", "Reddit");
    add({"google docs"}, "https://docs.google.com/document/", "Google Docs");
    add({"google doc", "new google doc"}, "https://docs.new/", "a new Google Doc");
    add({"google sheets"}, "https://docs.google.com/spreadsheets/", "Google Sheets");
    add({"google sheet", "new google sheet"}, "https://sheets.new/", "a new Google Sheet");
    add({"google slide", "new google slides", "new google slide"}, "https://slides.new/",
        "a new Google Slides deck");
    add({"google drive"}, "https://drive.google.com/", "Google Drive");
    add({"google calendar", "calendar"}, "https://calendar.google.com/", "Google Calendar");
    add({"google maps", "maps"}, "https://www.google.com/maps", "Google Maps");
    add({"github"}, "https://github.com/", "GitHub");
    add({"chatgpt"}, "https://chatgpt.com/", "ChatGPT");
    add({"claude"}, "https://claude.ai/", "Claude");
    add({"notion"}, "https://www.notion.so/", "Notion");
    add({"twitter", "x"}, "https://x.com/", "X");
    add({"instagram"}, "https://www.instagram.com/", "Instagram");
    add({"linkedin"}, "https://www.linkedin.com/", "LinkedIn");
    add({"amazon"}, "https://www.amazon.com/", "Amazon");
    add({"google"}, "https://www.google.com/", "Google");
    return m;
  }();
  return map;
}

bool beginsWith(const Words& words, const Words& prefix) {
  return words.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin());
}

bool endsWith(const Words& words, const Words& suffix) {
  return words.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), words.end() - static_cast<std::ptrdiff_t>(suffix.size()));
}

// Lower-case; the stripped punctuation becomes spaces; split at spaces and line feeds.
Words splitSentence(std::string_view sentence) {
  std::string lowered = text::lowercased(sentence);
  // The dash is several bytes long in UTF-8 and can't be a case of the char switch below.
  lowered = text::replaceAll(lowered, "\u2014", " ");
  for (char& c : lowered) {
    switch (c) {
      case '.': case ',': case '!': case '?': case ';': case ':': case '\'': case '"': case '\n':
        c = ' ';
        break;
      default:
        break;
    }
  }
  return text::split(lowered, ' ');
}

std::string capitalised(const std::string& word) {
  const std::string first = text::prefix(word, 1);
  return text::uppercased(first) + word.substr(first.size());
}

}  // namespace

std::optional<Target> bareTarget(std::string_view sentence) {
  Words words = splitSentence(sentence);
  // The limit applies before trimming, so lead-ins and tails count towards the 14 words.
  if (words.empty() || words.size() > 14) return std::nullopt;

  // Lead-ins and tails come off in passes until nothing changes; one word always stays.
  bool changed = true;
  // "could you please open gmail for me thanks" loses "could you", "please" and "thanks" in the
  // first pass. "for me" was tested before "thanks" came off, so it goes in the second, and the
  // third changes nothing.
  while (changed) {
    changed = false;
    for (const auto& leadIn : leadIns()) {
      if (words.size() > leadIn.size() && beginsWith(words, leadIn)) {
        words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(leadIn.size()));
        changed = true;
      }
    }
    for (const auto& tail : tails()) {
      if (words.size() > tail.size() && endsWith(words, tail)) {
        words.erase(words.end() - static_cast<std::ptrdiff_t>(tail.size()), words.end());
        changed = true;
      }
    }
  }

  const Words* verb = nullptr;
  for (const auto& candidate : openVerbs()) {
    // The verb needs at least one word after it, so "open" alone has no target.
    if (words.size() > candidate.size() && beginsWith(words, candidate)) {
      verb = &candidate;
      break;
    }
  }
  if (verb == nullptr) return std::nullopt;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(verb->size()));

  // "open the calendar app" loses "the" here and "app" below, which leaves "calendar".
  std::size_t start = 0;
  while (start < words.size() && targetArticles().contains(words[start])) ++start;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(start));
  while (!words.empty() && targetFillerTails().contains(words.back())) words.pop_back();
  // Nothing is left of "open the app", and a name of more than three words is taken for a longer
  // request.
  if (words.empty() || words.size() > 3) return std::nullopt;
  if (clauseVetoes().intersects(words)) return std::nullopt;

  const std::string name = text::join(words, " ");
  // Sites take precedence: "calendar" gives the web address, while "visual studio code" isn't in
  // the table and becomes the application "Visual Studio Code".
  const auto site = siteMap().find(name);
  if (site != siteMap().end()) return Target{site->second};

  Words capitalisedWords;
  for (const auto& word : words) capitalisedWords.push_back(capitalised(word));
  return Target{AppTarget{text::join(capitalisedWords, " ")}};
}

std::optional<Target> target(std::string_view taskText) {
  // "Open Gmail. The user did not specify which account." fails here, since eight words follow the
  // verb, and goes on to the sentence split.
  if (auto whole = bareTarget(taskText)) return whole;

  std::vector<std::string> sentences;
  std::string current;
  auto flush = [&] {
    std::string piece = std::move(current);
    // A moved-from string has an unspecified value, so it is cleared before the next sentence is
    // collected.
    current.clear();
    const auto first = piece.find_first_not_of(" \t");
    // Drops blank pieces, so "..." or a final full stop adds no empty sentence to the count.
    if (first == std::string::npos) return;
    const auto last = piece.find_last_not_of(" \t");
    sentences.push_back(piece.substr(first, last - first + 1));
  };
  for (char c : taskText) {
    if (c == '.' || c == '!' || c == '?') {
      flush();
    } else {
      current += c;
    }
  }
  // Text after the last end mark is a sentence too; without this call an unhedged ending would go
  // unnoticed.
  flush();
  // A single sentence has already been refused as a whole above.
  if (sentences.size() < 2) return std::nullopt;

  auto first = bareTarget(sentences.front());
  if (!first) return std::nullopt;
  for (std::size_t i = 1; i < sentences.size(); ++i) {
    const std::string lowered = text::lowercased(sentences[i]);
    const bool hedged = std::any_of(hedgePhrases().begin(), hedgePhrases().end(), [&](const std::string& h) {
      return lowered.find(h) != std::string::npos;
    });
    // One later sentence without a hedge, such as "Then write to my boss.", means there is more to
    // do than opening, so the whole text is refused.
    if (!hedged) return std::nullopt;
  }
  return first;
}

}  // namespace kestro::BareOpenIntent
