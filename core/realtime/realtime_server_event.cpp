/*
 * Reads one server frame into an event that owns its parsed JSON, then hands out members by type.
 * `read` refuses anything but an object with a string `type`; the accessors treat a member of the
 * wrong type like a missing one.
 */
#include "core/realtime/realtime_server_event.h"

#include "core/encoding/base64.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro {

std::optional<RealtimeServerEvent> RealtimeServerEvent::read(std::string_view payload, bool binaryFrame) {
  if (binaryFrame && !text::isValidUtf8(payload)) return std::nullopt;
  std::optional<nlohmann::json> root = json::parseObject(payload);
  if (!root) return std::nullopt;
  const auto type = root->find("type");
  if (type == root->end() || !type->is_string()) return std::nullopt;
  // The name is copied out before the move, because `type` points into `root`.
  std::string name = type->get<std::string>();
  return RealtimeServerEvent(std::move(*root), std::move(name));
}

std::optional<std::string> RealtimeServerEvent::text(std::string_view member) const {
  const auto found = root_.find(member);
  if (found == root_.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The pointer leads into this event's own JSON, so it must not outlive the event.
const nlohmann::json* RealtimeServerEvent::object(std::string_view member) const {
  const auto found = root_.find(member);
  if (found == root_.end() || !found->is_object()) return nullptr;
  return &*found;
}

std::optional<std::string> RealtimeServerEvent::audioDelta() const {
  const auto found = root_.find("delta");
  if (found == root_.end() || !found->is_string()) return std::nullopt;
  // Decodes from a reference, which spares a copy of the base64 text.
  return encoding::base64Decode(found->get_ref<const std::string&>());
}

std::string RealtimeServerEvent::errorMessage() const {
  if (const nlohmann::json* error = object("error")) {
    const auto message = error->find("message");
    if (message != error->end() && message->is_string()) return message->get<std::string>();
  }
  // Reached when `error` is no object or its `message` is no string.
  return "Realtime error.";
}

}  // namespace kestro
