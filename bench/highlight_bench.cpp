// The highlight's costs: tesseract on a 1440 × 900 capture of about 45 lines of 14–16 px text
// (a re-read must end well inside the overlay's 5 s period), the matching and boxing of 200
// lines against 15 phrases, and the PDF selections of a 300-page document for a two-letter
// query.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include "app/reader/pdf_highlighter.h"
#include "bench/offscreen_application.h"
#include "core/reader/screen_highlight_locator.h"
#include "platform/text_recognizer.h"

namespace {

using namespace kestro;

// The text of all three benchmarks. The phrase "tax credit" stands in the first sentence only, and
// the letters "ta" in the first and third, so editing these changes the boxes and selections
// counted below.
const QStringList kSentences = {
    "Homeowners who install solar panels can claim the tax credit on their return.",
    "The rules changed in spring, and the amounts rose for most households.",
    "Installers must be certified, and the equipment must be new when it is fitted.",
    "Owners of older homes who add storage may claim the full credit for batteries.",
    "Keep the receipts: the revenue office may ask to see them later in the year.",
};

void recognizeScreen(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  QImage screen(1440, 900, QImage::Format_RGB32);
  screen.fill(Qt::white);
  {
    // The painter ends with this block, before the recognizer reads the image.
    QPainter p(&screen);
    p.setPen(QColor(20, 20, 20));
    for (int line = 0; line < 45; ++line) {
      QFont font("DejaVu Sans");
      font.setPixelSize(14 + line % 3);
      p.setFont(font);
      p.drawText(30 + (line % 2) * 700, 24 + (line / 2) * 38, kSentences[line % kSentences.size()].left(60));
    }
  }
  auto recognizer = platform::makeSystemTextRecognizer();
  std::size_t lines = 0;
  for (auto _ : state) lines = recognizer->recognizeText(screen).size();
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(recognizeScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

void matchAndBox(benchmark::State& state) {
  std::vector<BrowserHighlightInjector::PayloadItem> items;
  for (int i = 0; i < 15; ++i) items.push_back({"phrase number " + std::to_string(i) + " here", i < 8 ? "exact" : "related"});
  // The one phrase that the lines contain word for word, in every fifth of them (40 of 200); the
  // other fourteen are in none.
  items[3] = {"tax credit", "exact"};
  std::vector<RecognizedTextLine> lines;
  for (int i = 0; i < 200; ++i) {
    const std::string text = kSentences[i % kSentences.size()].toStdString();
    RecognizedTextLine line{text, {20, i * 20.0, 8.0 * static_cast<double>(text.size()), 16}, {}};
    for (std::size_t c = 0; c < text.size(); ++c) line.characterBoxes.push_back({20 + 8.0 * static_cast<double>(c), i * 20.0, 8, 16});
    lines.push_back(std::move(line));
  }
  std::size_t boxes = 0;
  for (auto _ : state) {
    // The area is 4,000 high to hold all the lines: the last starts at 3,980 and ends at 3,996.
    boxes = ScreenHighlightLocator::highlights(items, lines, {1440, 4000}, {0, 0, 1440, 4000}).size();
    benchmark::DoNotOptimize(boxes);
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(matchAndBox)->Unit(benchmark::kMicrosecond);

void pdfSelections(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  // Both buffers below point to this array rather than copy it, so it is declared first and
  // outlives them.
  QByteArray bytes;
  {
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    QPainter p(&writer);
    QFont font("DejaVu Sans");
    font.setPointSize(11);
    p.setFont(font);
    for (int page = 0; page < 300; ++page) {
      // The writer starts with a page open; a call for page 0 too would leave a blank one in
      // front.
      if (page > 0) writer.newPage();
      for (int line = 0; line < 30; ++line) p.drawText(200, 300 + line * 300, kSentences[(page + line) % kSentences.size()]);
    }
  }
  QBuffer in(&bytes);
  // The document reads from this buffer, which is declared before it and so is destroyed after it.
  in.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&in);
  // Each page holds every sentence six times, so "ta" occurs 18 times a page (twice in the first
  // sentence, once in the third) and 5,400 times in the document.
  const ReaderAnalysis analysis{{"ta"}, {}, std::nullopt};
  std::size_t found = 0;
  for (auto _ : state) found = PdfHighlighter::selections(document, analysis, "").size();
  state.counters["selections"] = static_cast<double>(found);
}
BENCHMARK(pdfSelections)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
