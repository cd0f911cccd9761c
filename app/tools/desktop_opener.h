#pragma once
// Hands an address to the desktop: a web page to the default browser, a mailto address to the
// default mail client, a file:// address to the file's default application.
//
// (Opening belongs with the frontmost-application queries in platform::Workspace; until that
// interface is on this branch, the tools reach xdg-open through this narrow seam.)

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // True when the desktop accepted the address.
  virtual QCoro::Task<bool> open(std::string url) = 0;
};

// xdg-open with the address as its one argument. A handler that is still running after a few
// seconds (xdg-open waits for some applications) counts as opened and is left running.
std::unique_ptr<DesktopOpener> makeXdgOpener();

// Records what it was asked to open and answers as told.
class RecordingOpener final : public DesktopOpener {
 public:
  QCoro::Task<bool> open(std::string url) override {
    opened.push_back(url);
    const bool answer = accept;
    co_return answer;
  }
  std::vector<std::string> opened;
  bool accept = true;
};

}  // namespace kestro
