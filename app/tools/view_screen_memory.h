#pragma once
// What ties a look at the screen to later actions: the image a view_screen (or the user-step
// wait) captured, waiting for the next model request of the loop that asked for it, and the
// record of when and of which application the screen was last looked at, which grounds
// coordinate clicks for 90 seconds. Images are kept per agent loop, so one loop never takes
// another's capture; the look record is shared by all. Safe from any thread.

#include <QByteArray>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/clock.h"

namespace kestro {

class ViewScreenMemory {
 public:
  static constexpr double groundingSeconds = 90;

  // Replaces any image still waiting for that loop.
  void storePendingImage(std::string_view loopId, QByteArray jpeg);
  // The loop's waiting image, emptying its slot.
  std::optional<QByteArray> takePendingImage(std::string_view loopId);

  void recordLook(std::int64_t pid, MonoTime at);
  // A look at this process at most 90 seconds ago.
  bool isGrounded(std::int64_t frontPid, MonoTime now) const;
  void forgetLook();

 private:
  mutable std::mutex imagesMutex_;
  std::map<std::string, QByteArray, std::less<>> images_;
  mutable std::mutex lookMutex_;
  std::optional<std::pair<MonoTime, std::int64_t>> look_;
};

}  // namespace kestro
