#pragma once
// The answer of every text-message operation: whether it did what was asked, and one complete
// sentence (or a short list) for the model and the narrator. Failures are sentences too.

#include <string>

namespace kestro {

struct MessagesBridgeResult {
  bool ok = false;
  std::string humanMessage;

  static MessagesBridgeResult success(std::string message) { return {true, std::move(message)}; }
  static MessagesBridgeResult failure(std::string message) { return {false, std::move(message)}; }
  friend bool operator==(const MessagesBridgeResult&, const MessagesBridgeResult&) = default;
};

}  // namespace kestro
