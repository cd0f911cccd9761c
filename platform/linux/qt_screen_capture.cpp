// Screen pictures through Qt: QScreen::grabWindow of each display a region touches (X11's root
// window; Kestro's own windows are always in it), with the cursor drawn from XFixes.
#include "platform/screen_capture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cmath>

#include "platform/linux/x11_cursor_image.h"
#include "platform/linux/desktop_backends.h"
#include "platform/linux/x11_display.h"
#include "platform/screens.h"

namespace kestro::platform {

namespace {

// Builds one picture of a region given in desktop points, which may span several displays, by
// grabbing each display's share and painting it into a common image.
class QtScreenCapture final : public ScreenCapture {
 public:
  explicit QtScreenCapture(const Screens* screens) : screens_(screens) {}

  std::optional<std::string> unavailableReason() const override {
    if (auto reason = x11::unavailableReason()) return reason;
    if (!qGuiApp || QGuiApplication::platformName() != "xcb")
      return std::string("the screen can only be captured through Qt's X11 platform");
    return std::nullopt;
  }

  // X11 has no secure keyboard entry that hides the screen.
  bool isSecureInputActive() override { return false; }

  std::optional<QImage> grab(Rect region, bool, bool includeCursor) override {
    // unavailableReason() also establishes that a QGuiApplication exists, which the screen lookups
    // below rely on.
    if (unavailableReason() || !screens_ || region.isEmpty()) return std::nullopt;
    const auto infos = screens_->screens();
    std::vector<std::pair<ScreenInfo, QScreen*>> touched;
    for (const auto& info : infos) {
      if (!info.frame.intersects(region)) continue;
      for (QScreen* s : QGuiApplication::screens())
        if (s->name().toStdString() == info.name) touched.emplace_back(info, s);
    }
    if (touched.empty()) return std::nullopt;
    // The first display touched sets the pixel density of the whole picture. A region of 100 by 50
    // at scale 2 gives 200 by 100 pixels, and never less than 1 by 1.
    const double scale = touched.front().first.scale;
    QImage image(std::max(1, int(std::trunc(region.width * scale))), std::max(1, int(std::trunc(region.height * scale))),
                 QImage::Format_RGB32);
    // Parts of the region that no display covers stay black.
    image.fill(Qt::black);
    QPainter painter(&image);
    bool any = false;
    for (const auto& [info, screen] : touched) {
      const Rect part = region.intersected(info.frame);
      // grabWindow counts from the display's own corner, while the target counts from the
      // region's. For a region from x 1900 to 2000 and a display starting at 1920, the grab starts
      // at 0 and is painted 20 * scale pixels in.
      const QPixmap picture = screen->grabWindow(0, int(std::round(part.x - info.frame.x)),
                                                 int(std::round(part.y - info.frame.y)), int(std::round(part.width)),
                                                 int(std::round(part.height)));
      if (picture.isNull()) continue;
      any = true;
      const QRectF target((part.x - region.x) * scale, (part.y - region.y) * scale, part.width * scale,
                          part.height * scale);
      painter.drawImage(target, picture.toImage());
    }
    // Without a single successful grab the caller gets nothing, rather than a black picture.
    if (!any) return std::nullopt;
    if (includeCursor) drawCursor(painter, infos, region, scale);
    // The return value is made before the painter's destructor runs, so painting has to be
    // finished here.
    painter.end();
    return image;
  }

 private:
  static void drawCursor(QPainter& painter, const std::vector<ScreenInfo>& infos, Rect region, double scale) {
    const auto cursor = x11::currentCursorImage();
    if (!cursor || cursor->width < 1 || cursor->height < 1) return;
    // This QImage only wraps the cursor's pixels, so cursor must outlive it.
    QImage picture(reinterpret_cast<const uchar*>(cursor->argb.data()), cursor->width, cursor->height,
                   cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    const Point at = pixelToPoint(infos, {double(cursor->x), double(cursor->y)});
    const auto under = screenContaining(infos, at);
    // The cursor's size is in its display's pixels. At 48 pixels on a scale 2 display it covers 24
    // points, drawn 24 pixels wide in a scale 1 picture.
    const double cursorScale = under ? under->scale : 1.0;
    painter.drawImage(QRectF((at.x - region.x) * scale, (at.y - region.y) * scale, cursor->width / cursorScale * scale,
                             cursor->height / cursorScale * scale),
                      picture);
  }

  // Not owned, so it must outlive this object; when null, grab() returns nothing.
  const Screens* screens_;
};

}  // namespace

std::unique_ptr<ScreenCapture> makeQtScreenCapture(const Screens* screens) {
  return std::make_unique<QtScreenCapture>(screens);
}

}  // namespace kestro::platform
