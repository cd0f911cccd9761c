/*
 * Takes a picture of a screen rectangle and turns it into a bounded JPEG. captureNative makes the
 * picture and reports the rectangle it really covers, which can be larger or smaller than the one
 * asked for; encodeForModel takes both, scales through renderJPEG and passes the rectangle on
 * unchanged. The platform capture and the screens are held by reference, so they must outlive this
 * object.
 */
#include "app/automation/screen_region_capture.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>

#include "core/automation/capture_geometry.h"
#include "platform/screen_capture.h"
#include "platform/screens.h"

namespace kestro {

ScreenRegionCapture::ScreenRegionCapture(platform::ScreenCapture& capture, const platform::Screens& screens)
    : capture_(capture), screens_(screens) {}

bool ScreenRegionCapture::isAvailable() const { return !capture_.unavailableReason(); }

std::optional<std::string> ScreenRegionCapture::unavailableReason() const { return capture_.unavailableReason(); }

QCoro::Task<std::optional<std::string>> ScreenRegionCapture::prepare() { return capture_.ready(); }

bool ScreenRegionCapture::capturesWithoutAsking() const { return capture_.capturesWithoutAsking(); }

std::optional<ScreenRegionCapture::Native> ScreenRegionCapture::captureNative(Rect region, bool excludingOwnWindows,
                                                                            bool includeCursor) {
  if (capture_.unavailableReason()) return std::nullopt;
  // Checked before any grab, so neither the clipped attempt nor the whole-rectangle one below
  // reads the screen during a password entry.
  if (capture_.isSecureInputActive()) return std::nullopt;
  const Rect rect = CaptureGeometry::captureRect(region);

  // In place: the part on the one display the rectangle touches, at that display's density.
  std::vector<platform::ScreenInfo> touched;
  for (const auto& s : screens_.screens())
    if (s.frame.intersects(rect)) touched.push_back(s);
  if (touched.size() == 1) {
    const Rect clipped = rect.intersected(touched[0].frame);
    const double scale = touched[0].scale;
    // A sliver of less than one whole pixel is left to the path below: 0.4 points at scale 2 is
    // 0.8, which truncates to 0. A failed grab falls through as well, and the second attempt does
    // not exclude the application's own windows.
    if (std::trunc(clipped.width * scale) >= 1 && std::trunc(clipped.height * scale) >= 1) {
      if (auto image = capture_.grab(clipped, excludingOwnWindows, includeCursor)) return Native{*image, clipped};
    }
  }
  // Otherwise the whole rectangle, across displays.
  if (auto image = capture_.grab(rect, false, includeCursor)) return Native{*image, rect};
  return std::nullopt;
}

std::optional<QByteArray> ScreenRegionCapture::renderJPEG(const QImage& image, int width, int height) {
  if (image.isNull() || width < 1 || height < 1) return std::nullopt;
  QImage frame = image.size() == QSize(width, height)
                     ? image
                     : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // JPEG has no alpha: transparent parts come out as they would over black.
  if (frame.hasAlphaChannel()) frame = frame.convertToFormat(QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(CaptureGeometry::jpegQuality);
  if (!writer.write(frame) || bytes.isEmpty()) return std::nullopt;
  return bytes;
}

std::optional<ScreenRegionCapture::Capture> ScreenRegionCapture::encodeForModel(const QImage& image,
                                                                              Rect capturedRegion) {
  const auto size = CaptureGeometry::modelImageSize(image.width(), image.height());
  auto jpeg = renderJPEG(image, size.width, size.height);
  // The size is known only after encoding. A picture over the limit is refused, not tried again at
  // a lower quality; a null image ends here too, since renderJPEG returns nothing for it.
  if (!jpeg || std::size_t(jpeg->size()) > CaptureGeometry::maxModelBytes) return std::nullopt;
  return Capture{std::move(*jpeg), size.width, size.height, capturedRegion};
}

}  // namespace kestro
