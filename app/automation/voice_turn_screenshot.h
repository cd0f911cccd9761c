#pragma once
// The picture that goes with a spoken request: the whole display under the pointer, with the
// cursor drawn in (Kestro's own windows left out where the window system allows), encoded for
// the model, and a bracketed text block saying what it is, where the pointer was and how an
// image pixel maps to the screen point the click and pointing tools expect.

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

#include "app/automation/screen_region_capture.h"
#include "app/automation/receipt_sink.h"

namespace kestro {

namespace platform {
class Pointer;
}

class VoiceTurnScreenshot {
 public:
  struct Result {
    std::string text;
    std::optional<QByteArray> imagePNG;  // the JPEG bytes (the model layer reads the type)
  };

  VoiceTurnScreenshot(ScreenRegionCapture& capture, const platform::Screens& screens, platform::Pointer& pointer,
                      ReceiptSink receipts);

  // Nothing when there are no screens or the picture could not be taken or encoded (and then
  // no receipt is written).
  std::optional<Result> capture();

  static std::string label(const ScreenRegionCapture::Capture& capture, std::optional<Point> pointer);
  // The frame of the display under the pointer (else the main display).
  std::optional<Rect> pointerScreenRegion();
  std::optional<Point> pointerTopLeftPoint();

 private:
  ScreenRegionCapture& capture_;
  const platform::Screens& screens_;
  platform::Pointer& pointer_;
  ReceiptSink receipts_;
};

}  // namespace kestro
