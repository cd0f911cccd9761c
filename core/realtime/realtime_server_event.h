#pragma once
// Reads one server message of the realtime socket: a text frame as it is, a binary frame as UTF-8
// (invalid UTF-8 reads as the empty text). The message must be a JSON object with a string
// "type", or it is no event. Members are read by the type the wire format gives them: a member
// of another JSON type counts as missing (a numeric "delta" is neither audio nor text).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class RealtimeServerEvent {
 public:
  static std::optional<RealtimeServerEvent> read(std::string_view payload, bool binaryFrame);

  const std::string& type() const { return type_; }
  // A string member ("delta", "transcript"), or none.
  std::optional<std::string> text(std::string_view member) const;
  // An object member ("response", "item"), or nullptr.
  const nlohmann::json* object(std::string_view member) const;
  // "delta" decoded as standard base64, or none when it is missing, not text or not base64.
  std::optional<std::string> audioDelta() const;
  // "error"."message" when it is text, else "Realtime error.".
  std::string errorMessage() const;

 private:
  explicit RealtimeServerEvent(nlohmann::json root, std::string type) : root_(std::move(root)), type_(std::move(type)) {}
  nlohmann::json root_;
  std::string type_;
};

}  // namespace kestro
