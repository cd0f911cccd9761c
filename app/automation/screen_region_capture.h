#pragma once
// A picture of a rectangle of the screen, prepared for a language model: a JPEG no wider than
// 1,568 pixels (quality 80, at most 4,000,000 bytes) with its pixel size and the screen
// rectangle it covers, so that image pixels map back to global points:
//   point = (x + px × w / pixelWidth, y + py × h / pixelHeight) for capturedRegion (x, y, w, h).
// A region on one display is clipped to it and taken at that display's density; a region that
// spans displays is taken whole.

#include <QByteArray>
#include <QImage>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "core/geometry/geometry.h"

namespace kestro {

namespace platform {
class ScreenCapture;
class Screens;
}  // namespace platform

class ScreenRegionCapture {
 public:
  struct Capture {
    QByteArray imageData;  // JPEG
    int pixelWidth = 0;
    int pixelHeight = 0;
    Rect capturedRegion;
  };
  struct Native {
    QImage image;
    Rect region;
  };

  ScreenRegionCapture(platform::ScreenCapture& capture, const platform::Screens& screens);

  // The screen can be captured in this session (the stand-in for the screen-recording
  // permission: an X11 display, or a Wayland desktop's screenshot portal or screen cast).
  bool isAvailable() const;
  // Why not, as the desktop's capture says it (naming the service it lacks, or that the user
  // declined at its prompt); nothing when it can.
  std::optional<std::string> unavailableReason() const;
  // Has the desktop's capture made ready: its first use may ask the user, in the desktop's own
  // dialog, and this waits a while for the answer. Callers about to capture for the user's ask
  // await it first; the answer is `unavailableReason` after it.
  QCoro::Task<std::optional<std::string>> prepare();
  // A capture now would not make the desktop ask the user.
  bool capturesWithoutAsking() const;

  // Nothing when the screen cannot be captured here, while a password entry holds the keyboard,
  // or when the picture fails. The region is first raised to at least 64 × 64 points.
  std::optional<Native> captureNative(Rect region, bool excludingOwnWindows, bool includeCursor);

  // The model's JPEG of the picture; nothing when it cannot be encoded or stays over the byte
  // limit.
  static std::optional<Capture> encodeForModel(const QImage& image, Rect capturedRegion);
  static std::optional<QByteArray> renderJPEG(const QImage& image, int width, int height);

 private:
  platform::ScreenCapture& capture_;
  const platform::Screens& screens_;
};

}  // namespace kestro
