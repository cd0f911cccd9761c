#pragma once
// The file manager through org.freedesktop.FileManager1, which Nautilus, Dolphin, Nemo, Caja,
// Thunar and PCManFM answer (and D-Bus starts the one installed when none runs). Without that
// service, or when it cannot be started, the answer says so and the caller opens the folder.

#include "platform/file_manager.h"

#include <QDBusConnection>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::platform {

class FreedesktopFileManager final : public FileManager {
 public:
  // Long enough for D-Bus to start a file manager that is not running yet.
  static constexpr std::chrono::milliseconds kDefaultCallLimit{8000};

  // No bus: no file manager.
  explicit FreedesktopFileManager(std::optional<QDBusConnection> bus,
                                  std::chrono::milliseconds callLimit = kDefaultCallLimit)
      : bus_(std::move(bus)), callLimit_(callLimit) {}

  QCoro::Task<FileManagerAnswer> showItem(std::string path) override;

 private:
  std::optional<QDBusConnection> bus_;
  std::chrono::milliseconds callLimit_;
};

}  // namespace kestro::platform
