#include "core/reader/browser_highlight_injector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding/base64.h"
#include "core/text/text.h"

namespace kestro {
namespace {

namespace Injector = BrowserHighlightInjector;
using Item = Injector::PayloadItem;

ReaderRelatedConcept related(std::optional<std::string> phrase, std::optional<std::string> word = std::nullopt) {
  return {std::move(phrase), std::move(word), "why"};
}

TEST(BrowserHighlightInjector, PhraseItemsOrderAndDeduplicate) {
  struct Case {
    ReaderAnalysis analysis;
    std::string query;
    std::vector<Item> expected;
  };
  const std::vector<Case> cases = {
      // Exact before related, longer before shorter: "tax credit" wins the words in the page.
      {{{"tax", "tax credit"}, {related("credit")}, {}}, "", {{"tax credit", "exact"}, {"tax", "exact"}, {"credit", "related"}}},
      // The query equal to an exact match but for case: one item, written as the match.
      {{{"Solar Panels"}, {}, {}}, " solar panels ", {{"Solar Panels", "exact"}}},
      // One character and blanks dropped; a blank phrase gives way to the word.
      {{{"x", "   ", "\n"}, {related("  ", "levy"), related(std::nullopt, std::nullopt), related("a")}, {}},
       " q ",
       {{"levy", "related"}}},
      {{{}, {}, {}}, "  ", {}},
      // The question is an exact phrase; related concepts keep their order within a length.
      {{{}, {related("aa"), related("bb"), related("cccc")}, {}}, "tax", {{"tax", "exact"}, {"cccc", "related"}, {"aa", "related"}, {"bb", "related"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Injector::phraseItems(c.analysis, c.query), c.expected) << c.query;
}

TEST(BrowserHighlightInjector, ScriptCarriesThePhrasesOnlyAsBase64) {
  EXPECT_FALSE(Injector::paintScript({}).has_value());
  const std::vector<Item> items = {{"it's \"$5\" (café)');alert(1);//", "exact"}};
  const std::optional<std::string> script = Injector::paintScript(items);
  ASSERT_TRUE(script.has_value());
  EXPECT_FALSE(text::contains(*script, "alert(1)"));
  EXPECT_FALSE(text::contains(*script, "__KESTRO_PAYLOAD__"));
  const std::string encoded = encoding::base64Encode(Injector::payloadJSON(items));
  EXPECT_TRUE(text::contains(*script, "atob('" + encoded + "')"));
  const nlohmann::json payload = nlohmann::json::parse(*encoding::base64Decode(encoded));
  EXPECT_EQ(payload, (nlohmann::json{{"items", {{{"p", items[0].p}, {"k", "exact"}}}}}));
  for (std::string_view exactText : {"mark.kestro-exact,mark.kestro-related", "kestro-reader-style",
                                     "mark.kestro-exact{background:rgba(37,99,235,.38);border-radius:2px;padding:0 1px}"
                                     "mark.kestro-related{background:rgba(234,88,12,.34);border-radius:2px;padding:0 1px}",
                                     "figcaption,caption,nav,aside,header,footer,form,cite", "count>=60", "seen>=4"})
    EXPECT_TRUE(text::contains(*script, exactText)) << exactText;
}

TEST(BrowserHighlightInjector, ReadsThePageAnswer) {
  using Answer = Injector::PaintAnswer;
  const std::vector<std::pair<std::string, Answer>> cases = {
      {"ERR:NO_WINDOW", Injector::PaintFailure{"NO_WINDOW"}},
      {"ERR:bad ERR:worse", Injector::PaintFailure{"bad worse"}},
      {R"({"ok":true,"count":7})", Injector::PaintCount{7}},
      {R"({"ok":true})", Injector::PaintCount{0}},
      {R"({"ok":false,"err":"TypeError: x"})", Injector::PaintFailure{"TypeError: x"}},
      {R"({"ok":false})", Injector::PaintFailure{"Couldn't paint highlights on that page."}},
      {"not json", Injector::PaintFailure{"Highlight script returned an unexpected result."}},
      {R"({"count":3})", Injector::PaintFailure{"Highlight script returned an unexpected result."}},
      {R"({"ok":true,"count":"3"})", Injector::PaintFailure{"Highlight script returned an unexpected result."}},
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(Injector::readPaintAnswer(answer), expected) << answer;
  EXPECT_TRUE(Injector::ranInPage(R"({"ok":false})"));
  EXPECT_FALSE(Injector::ranInPage("ERR:NO_WINDOW"));
  EXPECT_TRUE(text::contains(Injector::clearScript(), "getElementById('kestro-reader-style')"));
}

}  // namespace
}  // namespace kestro
