/*
 * Records each request, then answers with the scripted contours or lines, or with nothing when
 * told to fail or given a null image.
 */
#include "platform/sim/sim_text_recognizer.h"

#include <QImage>

namespace kestro::platform {

std::optional<std::vector<Contour>> SimTextRecognizer::contours(const QImage& image,
                                                                const ContourOptions& options) {
  sizes_.push_back(image.size());
  options_.push_back(options);
  if (fails_ || image.isNull()) return std::nullopt;
  return contours_;
}

std::vector<RecognizedTextLine> SimTextRecognizer::recognizeText(const QImage& image) {
  std::unique_lock lock(mutex_);
  // Counted before the wait, so a test can see that a held call has arrived; lines_ is read after
  // it, so lines set during the hold are returned.
  ++recognitions_;
  released_.wait(lock, [this] { return !held_; });
  if (fails_ || image.isNull()) return {};
  return lines_;
}

void SimTextRecognizer::setLines(std::vector<RecognizedTextLine> lines) {
  std::lock_guard lock(mutex_);
  lines_ = std::move(lines);
}

void SimTextRecognizer::holdRecognition(bool hold) {
  {
    std::lock_guard lock(mutex_);
    held_ = hold;
  }
  released_.notify_all();
}

int SimTextRecognizer::recognitions() const {
  std::lock_guard lock(mutex_);
  return recognitions_;
}

}  // namespace kestro::platform
