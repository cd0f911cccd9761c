#pragma once
// The screen guides' two seams, served by the automation services: pictures of screen regions
// through ScreenRegionCapture, and the accessibility frames under a point through the reader.

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "app/guides/desktop_seams.h"

namespace kestro {

class RegionCaptureForGuides final : public guides::ScreenRegionCapturer {
 public:
  explicit RegionCaptureForGuides(ScreenRegionCapture& capture) : capture_(capture) {}
  QCoro::Task<std::optional<guides::CapturedRegion>> captureNative(Rect region, bool excludingOwnWindows,
                                                                   bool includeCursor) override;

 private:
  ScreenRegionCapture& capture_;
};

class FrameChainForGuides final : public guides::FrameChainReader {
 public:
  explicit FrameChainForGuides(AXController& ax) : ax_(ax) {}
  std::vector<PointSnap::ChainEntry> frameChain(double x, double y) override { return ax_.frameChain(x, y); }

 private:
  AXController& ax_;
};

}  // namespace kestro
