#pragma once
// Painting the passages that answer a question into the browser page the user has open. The
// analysis and the question become one ordered list of phrases, each exact or related:
// exact phrases first (the question is one of them), longer before shorter within a kind, no
// phrase twice in any letter case. That list travels to the page inside the page script
// (resources/reader/highlight_page.js) as Base64 of its JSON, never as script text, so no
// phrase can change what the script does. The script marks the phrases in the page's own text
// (mark elements "kestro-exact" and "kestro-related" under one style element
// "kestro-reader-style"), skips navigation, headers, footers, forms, captions and citations,
// stops taking new paragraphs at 60 marks, marks one text at most 4 times, scrolls the first
// mark into view and answers {"ok":true,"count":n} or {"ok":false,"err":...}.
//
// The same list feeds the on-screen overlay when nothing could be painted in the page.
//
//   const auto items = BrowserHighlightInjector::phraseItems(analysis, query);
//   if (auto script = BrowserHighlightInjector::paintScript(items)) { ...run it in the tab...
//     BrowserHighlightInjector::readPaintAnswer(answer) ... }

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/reader/reader_records.h"

namespace kestro::BrowserHighlightInjector {

inline constexpr std::string_view kExact = "exact";
inline constexpr std::string_view kRelated = "related";

// One phrase to mark: `p` trimmed, at least 2 characters; `k` "exact" or "related".
struct PayloadItem {
  std::string p;
  std::string k;
  friend bool operator==(const PayloadItem&, const PayloadItem&) = default;
};

// The painting's outcome: the number of marks made, or the sentence why none could be.
struct PaintCount {
  int count = 0;
  friend bool operator==(const PaintCount&, const PaintCount&) = default;
};
struct PaintFailure {
  std::string message;
  friend bool operator==(const PaintFailure&, const PaintFailure&) = default;
};
using PaintAnswer = std::variant<PaintCount, PaintFailure>;

inline constexpr std::string_view kCouldNotPrepare = "Couldn't prepare highlight script.";
inline constexpr std::string_view kUnexpectedResult = "Highlight script returned an unexpected result.";
inline constexpr std::string_view kCouldNotPaint = "Couldn't paint highlights on that page.";

// The exact matches, the question, then each related concept's phrase (else its word), each
// trimmed; shorter than 2 characters or already listed in another letter case: left out. Then
// exact before related, longer before shorter, ties in that order.
std::vector<PayloadItem> phraseItems(const ReaderAnalysis& analysis, std::string_view query);

// {"items":[{"k":...,"p":...},...]}.
std::string payloadJSON(const std::vector<PayloadItem>& items);

// The page script carrying the items; absent when there are none (nothing is run then) or the
// script's file cannot be read.
std::optional<std::string> paintScript(const std::vector<PayloadItem>& items);
// The same around a given payload text (its standard Base64 without line breaks).
std::string paintScriptWithPayload(std::string_view base64Payload);

// What the tab answered: "ERR:..." is a failure without every "ERR:"; else the script's JSON.
PaintAnswer readPaintAnswer(std::string_view answer);

// Removes every mark and the style element from the page; answers {"ok":true} or
// {"ok":false,"err":...}, never throws to the page.
const std::string& clearScript();

// Whether the tab's answer to a script counts as run: "ERR:..." is the browser's word that it
// could not run it.
bool ranInPage(std::string_view answer);

}  // namespace kestro::BrowserHighlightInjector
