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

}  // namespace kestro::platform
