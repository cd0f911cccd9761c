#pragma once
// A scriptable recognizer for tests: answers the contours it was given (or fails) and records
// the sizes of the images it was shown.

#include <QSize>

#include "platform/text_recognizer.h"

namespace kestro::platform {

class SimTextRecognizer final : public TextRecognizer {
 public:
  std::optional<std::vector<Contour>> contours(const QImage& image,
                                               const ContourOptions& options) override;

  void setContours(std::vector<Contour> contours) { contours_ = std::move(contours); }
  void setFails(bool fails) { fails_ = fails; }
  const std::vector<QSize>& imageSizes() const { return sizes_; }
  const std::vector<ContourOptions>& optionsSeen() const { return options_; }

 private:
  std::vector<Contour> contours_;
  bool fails_ = false;
  std::vector<QSize> sizes_;
  std::vector<ContourOptions> options_;
};

}  // namespace kestro::platform
