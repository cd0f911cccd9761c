#include "core/memory/session_transcript.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/text/text.h"

namespace kestro {

using Role = SessionTranscript::Turn::Role;

std::string_view rawValue(Role role) { return role == Role::user ? "user" : "assistant"; }

std::size_t SessionTranscript::userTurnCount() const {
  return static_cast<std::size_t>(
      std::count_if(turns.begin(), turns.end(), [](const Turn& t) { return t.role == Role::user; }));
}

namespace {

void capped(std::vector<SessionTranscript::Turn>& turns) {
  if (turns.size() > SessionTranscript::maxEntries)
    turns.erase(turns.begin(), turns.end() - static_cast<std::ptrdiff_t>(SessionTranscript::maxEntries));
}

}  // namespace

void SessionTranscript::append(std::string_view user, std::string_view assistant) {
  const std::size_t n = turns.size();
  if (n >= 2 && turns[n - 2].role == Role::user && turns[n - 2].text == user && turns[n - 1].role == Role::assistant) {
    turns[n - 1] = Turn{Role::assistant, std::string(assistant)};
  } else {
    turns.push_back(Turn{Role::user, std::string(user)});
    turns.push_back(Turn{Role::assistant, std::string(assistant)});
  }
  capped(turns);
}

void SessionTranscript::append(Role role, std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return;
  if (!turns.empty() && turns.back().role == role && turns.back().text == trimmed) return;
  turns.push_back(Turn{role, std::move(trimmed)});
  capped(turns);
}

nlohmann::json SessionTranscript::toJson() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Turn& turn : turns) list.push_back({{"role", std::string(rawValue(turn.role))}, {"text", turn.text}});
  return {{"turns", std::move(list)}};
}

std::optional<SessionTranscript> SessionTranscript::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto list = value.find("turns");
  if (list == value.end() || !list->is_array()) return std::nullopt;
  SessionTranscript transcript;
  transcript.turns.reserve(list->size());
  for (const nlohmann::json& entry : *list) {
    if (!entry.is_object()) return std::nullopt;
    auto role = entry.find("role");
    auto text = entry.find("text");
    if (role == entry.end() || !role->is_string() || text == entry.end() || !text->is_string()) return std::nullopt;
    const std::string& raw = role->get_ref<const std::string&>();
    if (raw != "user" && raw != "assistant") return std::nullopt;
    transcript.turns.push_back(Turn{raw == "user" ? Role::user : Role::assistant, text->get<std::string>()});
  }
  return transcript;
}

}  // namespace kestro
