#pragma once
// A scriptable recognizer for tests: answers the contours and text lines it was given (or
// fails) and records the sizes of the images it was shown. `recognizeText` may run on any
// thread; a test can hold it until it lets it go (`holdRecognition`).

#include <QSize>

#include <condition_variable>
#include <mutex>

#include "platform/text_recognizer.h"

namespace kestro::platform {

class SimTextRecognizer final : public TextRecognizer {
 public:
  std::optional<std::vector<Contour>> contours(const QImage& image,
                                               const ContourOptions& options) override;

  std::vector<RecognizedTextLine> recognizeText(const QImage& image) override;

  void setContours(std::vector<Contour> contours) { contours_ = std::move(contours); }
  void setLines(std::vector<RecognizedTextLine> lines);
  // While held, recognizeText waits; releasing lets every waiting call answer.
  void holdRecognition(bool hold);
  int recognitions() const;
  void setFails(bool fails) { fails_ = fails; }
  const std::vector<QSize>& imageSizes() const { return sizes_; }
  const std::vector<ContourOptions>& optionsSeen() const { return options_; }

 private:
  std::vector<Contour> contours_;
  bool fails_ = false;
  std::vector<QSize> sizes_;
  std::vector<ContourOptions> options_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<RecognizedTextLine> lines_;
  bool held_ = false;
  int recognitions_ = 0;
};

}  // namespace kestro::platform
