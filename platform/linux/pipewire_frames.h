#pragma once
// The latest picture of a screen-cast stream, read over PipeWire on PipeWire's own thread. The
// desktop sends a new frame when the screen changes, so the latest frame is what the screen
// shows now. Only frames in plain memory are taken (the desktop is offered no GPU buffers).

#include <QImage>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestro::platform {

class PipeWireFrames {
 public:
  // Reads the stream's node, through `fd` (the portal's PipeWire connection, which it takes),
  // or through the user's PipeWire daemon when `fd` is -1.
  PipeWireFrames(std::uint32_t node, int fd);
  ~PipeWireFrames();
  PipeWireFrames(const PipeWireFrames&) = delete;
  PipeWireFrames& operator=(const PipeWireFrames&) = delete;

  // Why no frame can come (PipeWire is not running, the stream ended).
  std::optional<std::string> failure() const;
  // The latest frame, waiting at most `limit` for the first one.
  std::optional<QImage> latest(std::chrono::milliseconds limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestro::platform
