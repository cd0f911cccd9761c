/*
 * Turns the display under the pointer into an encoded picture plus a label. capture() picks the
 * region and reads the pointer, grabs the native image, encodes it and then writes the receipt; a
 * step that yields nothing ends the run with nullopt.
 */
#include "app/automation/voice_turn_screenshot.h"

#include "core/automation/capture_geometry.h"
#include "platform/pointer.h"
#include "platform/screens.h"

namespace kestro {

VoiceTurnScreenshot::VoiceTurnScreenshot(ScreenRegionCapture& capture, const platform::Screens& screens,
                                         platform::Pointer& pointer, ReceiptSink receipts)
    : capture_(capture), screens_(screens), pointer_(pointer), receipts_(std::move(receipts)) {}

std::optional<Point> VoiceTurnScreenshot::pointerTopLeftPoint() {
  if (screens_.screens().empty() || !pointer_.isAvailable()) return std::nullopt;
  return pointer_.position();
}

std::optional<Rect> VoiceTurnScreenshot::pointerScreenRegion() {
  const auto screens = screens_.screens();
  if (screens.empty()) return std::nullopt;
  // With no pointer position, or one outside the displays, the main screen is used. The empty
  // check above must stay first, because the last line dereferences mainScreen() unchecked.
  if (const auto at = pointerTopLeftPoint())
    if (const auto under = platform::screenContaining(screens, *at)) return under->frame;
  return platform::mainScreen(screens)->frame;
}

std::string VoiceTurnScreenshot::label(const ScreenRegionCapture::Capture& capture, std::optional<Point> pointer) {
  return CaptureGeometry::voiceTurnLabel(capture.capturedRegion, {capture.pixelWidth, capture.pixelHeight}, pointer);
}

std::optional<VoiceTurnScreenshot::Result> VoiceTurnScreenshot::capture() {
  const auto region = pointerScreenRegion();
  // May be nullopt while region is set, since the region falls back to the main screen.
  const auto pointer = pointerTopLeftPoint();
  if (!region) return std::nullopt;
  // Taken with every spoken ask: never the first capture the desktop would ask the user about
  // (an ask to look at the screen makes that one).
  if (!capture_.capturesWithoutAsking()) return std::nullopt;
  const auto native = capture_.captureNative(*region, true, true);
  if (!native) return std::nullopt;
  const auto encoded = ScreenRegionCapture::encodeForModel(native->image, native->region);
  if (!encoded) return std::nullopt;
  // An empty sink only skips the receipt; the picture is still returned.
  if (receipts_)
    receipts_("turn_screenshot",
              {{"region", CaptureGeometry::receiptRegion(encoded->capturedRegion)},
               {"image_bytes", std::to_string(encoded->imageData.size())}},
              true, std::nullopt);
  // Labelled from the encoded capture, so its region and pixel size describe the image actually
  // sent.
  return Result{label(*encoded, pointer), encoded->imageData};
}

}  // namespace kestro
