#pragma once
// The desktop's file manager: showing an item selected in its folder.

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

namespace kestro::platform {

struct FileManagerAnswer {
  enum class Status {
    shown,
    noFileManager,  // no file manager offers to show items: open the folder instead
    failed,         // it answered with an error: `error`
    timedOut,
  };
  Status status = Status::failed;
  std::string error;
  friend bool operator==(const FileManagerAnswer&, const FileManagerAnswer&) = default;
};

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Shows the item at the absolute path selected in its folder.
  virtual QCoro::Task<FileManagerAnswer> showItem(std::string path) = 0;
};

}  // namespace kestro::platform

namespace kestro::platform {
// org.freedesktop.FileManager1 on the session bus, when the session has one.
std::unique_ptr<FileManager> makeFreedesktopFileManager();
}  // namespace kestro::platform
