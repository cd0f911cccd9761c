/*
 * Compares whole sentences, so a change to the wording, a dash or a quotation mark shows up here.
 * The gate test builds texts right at the length bound, in one-byte and in two-byte letters. The
 * last test covers the list of PDF searches, where order, flag and duplicates all count.
 */
#include "core/reader/highlight_flow_text.h"

#include <gtest/gtest.h>

#include "core/reader/pdf_highlight_searches.h"

namespace kestro {
namespace {

TEST(HighlightFlowText, GatedArticles) {
  // The phrase is plain ASCII, so its size() of 29 is also its character count, which the length
  // arithmetic below relies on. Its capital letter checks that case is ignored.
  const std::string gate = "Subscribe to continue reading";
  EXPECT_TRUE(HighlightFlowText::looksGatedArticle("Teaser. " + gate));
  EXPECT_TRUE(HighlightFlowText::looksGatedArticle("ALREADY A SUBSCRIBER? Sign in"));
  EXPECT_FALSE(HighlightFlowText::looksGatedArticle("A free article about taxes."));
  // The length bound: 11,999 characters can be gated, 12,000 never.
  const std::string shortText = std::string(11'999 - gate.size(), 'a') + gate;
  // 11,970 filler letters and the 29 of the phrase make 11,999 characters, the longest text that
  // can be gated.
  EXPECT_TRUE(HighlightFlowText::looksGatedArticle(shortText));
  EXPECT_FALSE(HighlightFlowText::looksGatedArticle(shortText + "a"));
  // Characters, not bytes: 11,999 two-byte letters stay short.
  std::string accented;
  // The text comes to 23,969 bytes but 11,999 characters, so a limit measured in bytes would fail
  // the next check.
  for (std::size_t i = 0; i < 11'999 - gate.size(); ++i) accented += "\u00E9";
  EXPECT_TRUE(HighlightFlowText::looksGatedArticle(accented + gate));
}

TEST(HighlightFlowText, Sentences) {
  EXPECT_EQ(HighlightFlowText::pdfResult(1, "q"),
            "Highlighted 1 match for \u201Cq\u201D in the PDF \u2014 showing it in Kestro.");
  EXPECT_EQ(HighlightFlowText::pdfResult(3, "q"),
            "Highlighted 3 matches for \u201Cq\u201D in the PDF \u2014 showing it in Kestro.");
  EXPECT_EQ(HighlightFlowText::pdfResult(0, "q"), "No matches for \u201Cq\u201D in this PDF \u2014 opened it in Kestro anyway.");
  EXPECT_EQ(HighlightFlowText::windowTextResult(2, "q", "Notes"),
            "Found 2 matches for \u201Cq\u201D in Notes \u2014 showing highlights in Kestro.");
  EXPECT_EQ(HighlightFlowText::paintedOnPage(1, "q"), "Painted 1 highlight for \u201Cq\u201D on the page.");
  EXPECT_EQ(HighlightFlowText::paintedOnPage(4, "q"), "Painted 4 highlights for \u201Cq\u201D on the page.");
  EXPECT_EQ(HighlightFlowText::overlayAfterEmptyPaint(1, "q"),
            "Highlighted 1 spot for \u201Cq\u201D directly over the page (screen overlay). Do NOT call highlight_article "
            "again this turn \u2014 just continue.");
  EXPECT_EQ(HighlightFlowText::invalidURL("ftp://x"), "'ftp://x' isn't a valid http(s) URL.");
}

TEST(PdfHighlightSearches, OnePerTextInOrder) {
  using S = PdfHighlightSearches::Search;
  // Only the ends are trimmed, so the entry with two inner spaces is a text of its own, while "tax
  // credit " repeats the first and "x" is too short.
  const ReaderAnalysis analysis{{"Tax Credit", " tax  credit", "tax credit ", "x"},
                                {{"  ", std::string("levy"), "r"}, {"TAX CREDIT", std::nullopt, "r"}, {std::nullopt, std::nullopt, "r"},
                                 {"rebate", std::nullopt, "r"}},
                                std::nullopt};
  // The query repeats the first exact match and adds nothing. "levy" comes from the word because
  // its phrase is blank, and the concept with neither phrase nor word is dropped.
  EXPECT_EQ(PdfHighlightSearches::searches(analysis, " tax credit "),
            (std::vector<S>{{"Tax Credit", true}, {"tax  credit", true}, {"levy", false}, {"rebate", false}}));
  EXPECT_EQ(PdfHighlightSearches::searches({}, "  "), std::vector<S>{});
}

}  // namespace
}  // namespace kestro
