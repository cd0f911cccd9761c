#pragma once
// One `write_in_doc` call, validated: what the live writing lane types, where, how long the typing
// should take and what the piece should contain. Every tool argument arrives as text; gaps are
// filled from the user's own words of the turn.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct WriteInDocRequest {
  enum class Target { newDocument, current };

  static constexpr double minMinutes = 1.0;
  static constexpr double maxMinutes = 180.0;
  static constexpr std::int64_t minWords = 50;
  static constexpr std::int64_t maxWords = 6000;

  std::string brief;  // trimmed, never empty in a parsed request
  Target target = Target::newDocument;
  std::optional<std::string> title;
  std::optional<double> minutes;     // 1...180
  std::optional<std::int64_t> words;  // 50...6000
  bool figures = false;
  bool citations = false;

  // No request when the brief ("brief", else "text", else "topic": the first present key decides)
  // is missing or blank.
  static std::optional<WriteInDocRequest> parse(const std::map<std::string, std::string>& arguments,
                                                std::optional<std::string_view> userText);

  friend bool operator==(const WriteInDocRequest&, const WriteInDocRequest&) = default;
};

// "new", "current"; exact.
std::string_view rawValue(WriteInDocRequest::Target target);
std::optional<WriteInDocRequest::Target> writeTargetFromRaw(std::string_view raw);

}  // namespace kestro
