#pragma once
// A scripted file manager: answers as the test says and records what it was asked to show.

#include "platform/file_manager.h"

#include <vector>

namespace kestro::platform {

class SimFileManager final : public FileManager {
 public:
  QCoro::Task<FileManagerAnswer> showItem(std::string path) override {
    shown_.push_back(std::move(path));
    co_return answer_;
  }
  void setAnswer(FileManagerAnswer answer) { answer_ = std::move(answer); }
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  FileManagerAnswer answer_{FileManagerAnswer::Status::shown, {}};
  std::vector<std::string> shown_;
};

}  // namespace kestro::platform
