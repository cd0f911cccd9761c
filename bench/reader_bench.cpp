// The smart reader's heavy steps on a 120,000-character article (the most it reads): finding 50
// phrases and cutting the text into highlighted runs, putting that article into the panel's view
// until it is painted, and reading a 4 KB analysis reply against the whole text.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "bench/offscreen_application.h"
#include "app/base/scheduler.h"
#include "app/reader/article_reader_panel_view.h"
#include "app/reader/article_reader_presentation.h"
#include "core/reader/article_highlight_builder.h"
#include "core/reader/local_reader_analyzer.h"
#include "core/text/text.h"

namespace {

using namespace kestro;

void ensureApplication() { bench::ensureOffscreenApplication(); }

// Sentences of ordinary words (a few accented), 120,000 characters, the same on every run.
const std::string& article() {
  static const std::string text = [] {
    const std::vector<std::string> words = {
        "the", "solar", "power", "plant", "grid", "energy", "costs", "fell", "while", "demand", "rose", "across",
        "régions", "with", "wind", "farms", "and", "battery", "storage", "helping", "households", "cut", "bills",
        "café", "owners", "said", "prices", "would", "keep", "falling", "through", "winter", "as", "supply", "grew"};
    std::mt19937 random(7);
    std::string out;
    while (out.size() < 120'000) {
      const int length = 8 + static_cast<int>(random() % 14);
      for (int i = 0; i < length; ++i) {
        std::string word = words[random() % words.size()];
        if (i == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        out += word;
        out += i + 1 == length ? ". " : " ";
      }
      if (random() % 6 == 0) out += "\n\n";
    }
    return text::prefix(out, 120'000);
  }();
  return text;
}

// 50 phrases of the article: 40 exact (two to six words), 10 related (two words).
std::pair<std::vector<std::string>, std::vector<std::string>> phrases() {
  const std::vector<std::string> words = text::splitWhitespace(article());
  std::vector<std::string> exact, related;
  for (int i = 0; i < 50; ++i) {
    const std::size_t start = static_cast<std::size_t>(i) * 397 % (words.size() - 8);
    const std::size_t count = i < 40 ? 2 + i % 5 : 2;
    std::string phrase;
    for (std::size_t w = 0; w < count; ++w) phrase += (w ? " " : "") + words[start + w];
    (i < 40 ? exact : related).push_back(phrase);
  }
  return {exact, related};
}

void BM_HighlightArticle(benchmark::State& state) {
  const auto [exact, related] = phrases();
  std::size_t runs = 0;
  for (auto _ : state) {
    HighlightedText styled = ArticleHighlightBuilder::buildStyledText(article(), exact, related);
    runs = styled.runs.size();
    benchmark::DoNotOptimize(styled);
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_HighlightArticle)->Unit(benchmark::kMillisecond);

void BM_ArticleIntoTheView(benchmark::State& state) {
  ensureApplication();
  const auto [exact, related] = phrases();
  // Two versions, so that every round sets a text the view does not show yet.
  const HighlightedText first = ArticleHighlightBuilder::buildStyledText(article(), exact, related);
  const HighlightedText second = ArticleHighlightBuilder::buildStyledText(article(), related, exact);
  ManualScheduler scheduler;
  ArticleReaderPresentation presentation(scheduler);
  presentation.showText("solar", "Energy prices", "placeholder", {});
  ArticleReaderPanelView view(presentation);
  view.resize(440, 520);
  view.show();
  presentation.setContent(article());
  QImage frame(440, 520, QImage::Format_ARGB32_Premultiplied);
  bool flip = false;
  for (auto _ : state) {
    presentation.setHighlighted((flip = !flip) ? first : second);
    view.refreshNow();
    QPainter painter(&frame);
    view.render(&painter);
  }
}
BENCHMARK(BM_ArticleIntoTheView)->Unit(benchmark::kMillisecond);

void BM_ParseAnalysisReply(benchmark::State& state) {
  const auto [exact, related] = phrases();
  std::string reply = "Here is the analysis you asked for.\n```json\n{\"exactMatches\":[";
  for (std::size_t i = 0; i < 6; ++i) reply += (i ? "," : "") + std::string("\"") + exact[i * 5] + "\"";
  reply += "],\"relatedConcepts\":[";
  for (std::size_t i = 0; i < 4; ++i)
    reply += (i ? "," : "") + std::string("{\"phrase\":\"") + related[i] + "\",\"reason\":\"Part of the same story.\"}";
  reply += "],\"searchSummary\":\"";
  while (reply.size() < 4'000) reply += "The article says solar power is getting cheaper while storage grows. ";
  reply += "\"}\n```";
  std::size_t kept = 0;
  for (auto _ : state) {
    std::optional<ReaderAnalysis> analysis = LocalReaderAnalyzer::parse(reply, article(), "solar power");
    kept = analysis ? analysis->exactMatches.size() + analysis->relatedConcepts.size() : 0;
    benchmark::DoNotOptimize(analysis);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  state.counters["phrases_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_ParseAnalysisReply)->Unit(benchmark::kMillisecond);

}  // namespace
