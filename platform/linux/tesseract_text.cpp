#include "platform/linux/tesseract_text.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QImage>

#include <memory>
#include <mutex>
#include <type_traits>

#include "core/text/text.h"

namespace kestro::platform {

namespace {

// Screen text is small; tesseract's model reads text best at about twice its height.
constexpr double kScale = 2.0;

struct Engine {
  tesseract::TessBaseAPI api;
  bool ready = false;
  Engine() {
    // Tesseract's OpenMP teams spin for tens of seconds on a busy machine where one thread reads
    // a screen in well under a second: no parallel region of this thread starts a team.
    omp_set_max_active_levels(0);
    // Some of tesseract's settings (the debug file among them) are the process's, not the
    // engine's: engines made on two threads at once would write them together.
    static std::mutex settingUp;
    static bool debugFileSet = false;
    const std::lock_guard lock(settingUp);
    ready = api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (!ready) return;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // Only the text is wanted: no debug output files. Set once, before any engine reads with it.
    if (!debugFileSet) debugFileSet = api.SetVariable("debug_file", "/dev/null");
  }
};

Engine& threadEngine() {
  thread_local std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  return *engine;
}

Rect unscaled(int left, int top, int right, int bottom) {
  return Rect{left / kScale, top / kScale, (right - left) / kScale, (bottom - top) / kScale};
}

std::string takeText(char* raw) {
  std::string out = raw ? raw : "";
  delete[] raw;
  return out;
}

}  // namespace

std::vector<RecognizedTextLine> recognizeWithTesseract(const QImage& image) {
  std::vector<RecognizedTextLine> lines;
  if (image.isNull() || image.width() < 2 || image.height() < 2) return lines;
  Engine& engine = threadEngine();
  if (!engine.ready) return lines;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8)
                          .scaled(static_cast<int>(image.width() * kScale), static_cast<int>(image.height() * kScale),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  tesseract::TessBaseAPI& api = engine.api;
  api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return lines;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) {
    api.Clear();
    return lines;
  }
  RecognizedTextLine line;
  bool inLine = false;
  const auto finishLine = [&] {
    if (inLine && !text::trimmed(line.text).empty()) lines.push_back(std::move(line));
    line = {};
    inLine = false;
  };
  do {
    if (it->Empty(tesseract::RIL_SYMBOL)) continue;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      finishLine();
      inLine = true;
      int l = 0, t = 0, r = 0, b = 0;
      if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) line.box = unscaled(l, t, r, b);
    } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      line.text += ' ';
      line.characterBoxes.push_back(Rect{});
    }
    const std::string symbol = takeText(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    int l = 0, t = 0, r = 0, b = 0;
    const Rect box = it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b) ? unscaled(l, t, r, b) : Rect{};
    // A symbol of several code points (a ligature) gives each of them its box.
    for (char32_t point : text::toUtf32(symbol)) {
      text::appendUtf8(line.text, point);
      line.characterBoxes.push_back(box);
    }
  } while (it->Next(tesseract::RIL_SYMBOL));
  finishLine();
  api.Clear();
  return lines;
}

}  // namespace kestro::platform

extern "C" __attribute__((visibility("default"))) void kestro_recognize_text(
    const QImage& image, std::vector<kestro::RecognizedTextLine>& lines) {
  lines = kestro::platform::recognizeWithTesseract(image);
}
static_assert(std::is_same_v<decltype(kestro_recognize_text), kestro::platform::TesseractTextEntry>);
