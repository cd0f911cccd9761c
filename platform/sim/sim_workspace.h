#pragma once
// A scriptable workspace for tests: the frontmost application is whatever the test last set;
// what it was asked to open is recorded and answered as the test says.

#include "platform/workspace.h"

#include <functional>
#include <utility>
#include <vector>

namespace kestro::platform {

class SimWorkspace final : public Workspace {
  Q_OBJECT
 public:
  std::optional<RunningApplication> frontmostApplication() override {
    std::optional<RunningApplication> answer = frontmost_;
    if (afterFrontmostAsked) std::exchange(afterFrontmostAsked, {})();
    return answer;
  }
  // Run once, after the next ask for the frontmost application is answered: a switch that comes
  // between two looks of the code under test.
  std::function<void()> afterFrontmostAsked;
  // What the test said is running (the frontmost application is not added by itself).
  std::vector<RunningApplication> runningApplications() override { return running_; }
  void setRunning(std::vector<RunningApplication> running) { running_ = std::move(running); }
  std::optional<Rect> frontmostWindowPixelFrame() override { return frontWindow_; }
  void setFrontmostWindowPixelFrame(std::optional<Rect> frame) { frontWindow_ = frame; }
  // Makes `app` frontmost and emits `applicationActivated` (also when it was frontmost already,
  // as a window of the same application being activated does).
  void activate(std::optional<RunningApplication> app);
  void switchDesktop() { emit desktopSwitched(); }

  QCoro::Task<bool> openURL(std::string url) override;
  QCoro::Task<std::optional<std::string>> openApplication(std::string name) override;
  bool openSettingsPanel(const SettingsPanel& panel) override {
    openedPanels_.push_back(panel);
    return true;
  }
  const std::vector<SettingsPanel>& openedPanels() const { return openedPanels_; }

  static RunningApplication app(std::string id, std::string name = {}, std::int64_t pid = 0) {
    return {std::move(id), std::move(name), pid};
  }

  // Scripting: whether openURL accepts; openApplication's failure (nothing: it opens).
  void setAcceptsURLs(bool accepts) { acceptsURLs_ = accepts; }
  void setApplicationFailure(std::optional<std::string> failure) { applicationFailure_ = std::move(failure); }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  const std::vector<std::string>& openedApplications() const { return openedApplications_; }

 private:
  std::optional<RunningApplication> frontmost_;
  std::vector<RunningApplication> running_;
  std::optional<Rect> frontWindow_;
  bool acceptsURLs_ = true;
  std::optional<std::string> applicationFailure_;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> openedApplications_;
  std::vector<SettingsPanel> openedPanels_;
};

}  // namespace kestro::platform
