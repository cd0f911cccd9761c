#pragma once
// What the highlight tools tell the model: one sentence (or a few) per outcome of
// highlight_article and clear_highlights, with typographic quotes around the query and em
// dashes, and the test for an article whose body sits behind a signup or paywall. Many of the
// sentences steer the model: where a retry would only repeat the same result they forbid it.

#include <string>
#include <string_view>

namespace kestro::HighlightFlowText {

// Texts of 12,000 characters or more are never gated.
inline constexpr std::size_t kGateLengthLimit = 12'000;

// A short text (under 12,000 characters) that says, in any letter case, that the rest is for
// subscribers or needs an account.
bool looksGatedArticle(std::string_view text);

inline constexpr std::string_view kNeedsQuery = "highlight_article needs a non-empty 'query'.";
std::string invalidURL(std::string_view trimmedAddress);

inline constexpr std::string_view kScannedPDF =
    "Couldn't read text from that PDF \u2014 it may be scanned images rather than text.";
inline constexpr std::string_view kGated =
    "This article's body is behind a signup/paywall gate \u2014 only a teaser is readable, so highlights would be "
    "meaningless. Tell the user plainly that this one isn't freely readable and open a DIFFERENT, free source on "
    "the same topic instead. Do not narrate this piece as if you read it.";
inline constexpr std::string_view kCleared =
    "All highlights are cleared \u2014 the screen overlay, any on-page marks, and the reader panel are gone. Do not "
    "repaint unless the user asks again.";

// `matches` is the analysis's exact matches plus related concepts.
std::string pdfResult(int matches, std::string_view query);
std::string windowTextResult(int matches, std::string_view query, std::string_view sourceName);
std::string paintedOnPage(int painted, std::string_view query);
// After the page took the script but nothing was marked: the overlay's spots, or none.
std::string overlayAfterEmptyPaint(int spots, std::string_view query);
// After the browser refused the script (its sentence `browserMessage`): the overlay's spots, or
// the reader panel.
std::string overlayWhenPageBlocked(int spots, std::string_view query);
std::string panelWhenPageBlocked(std::string_view browserMessage);

}  // namespace kestro::HighlightFlowText
