#include "core/tools/file_organizer.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json/json.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"

namespace kestro::FileOrganizer {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKnownFolders{{
    {"desktop", "Desktop"},
    {"documents", "Documents"},
    {"downloads", "Downloads"},
    {"pictures", "Pictures"},
    {"movies", "Movies"},
    {"music", "Music"},
    {"public", "Public"},
}};

// Standard folders directly under the home folder that are never moved themselves.
constexpr std::array<std::string_view, 9> kProtectedTopLevel{
    "Desktop", "Documents", "Downloads",    "Pictures", "Movies",
    "Music",   "Public",    "Applications", "Library"};

bool isStringFieldFilled(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() &&
         !text::trimmedWhitespace(it->get_ref<const std::string&>()).empty();
}

bool isInsideHomeText(std::string_view path, std::string_view home) {
  return path.size() > home.size() && text::startsWith(path, home) && path[home.size()] == '/';
}

// The folder that contains a standardised path ("/" for the root and its children).
std::string parentFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

ParsedMoves parseMoves(std::string_view moves) {
  const std::string trimmed = text::trimmed(moves);
  if (trimmed.empty()) {
    return ParsedMoves::failed(
        "move_file needs a non-empty 'moves' JSON array of {\"from\", \"to\"} objects.");
  }
  const std::optional<nlohmann::json> parsed = json::parse(trimmed);
  if (!parsed || !(parsed->is_array() || parsed->is_object())) {
    return ParsedMoves::failed(
        "'moves' is not valid JSON \u2014 pass an array like [{\"from\": \"~/Desktop/a.png\", "
        "\"to\": \"~/Desktop/Images/\"}].");
  }
  const nlohmann::json list = parsed->is_array() ? *parsed : nlohmann::json::array({*parsed});
  if (list.empty()) return ParsedMoves::failed("'moves' is an empty array \u2014 nothing to move.");
  if (list.size() > maxMovesPerCall) {
    return ParsedMoves::failed("Too many moves in one call (" + std::to_string(list.size()) +
                               "); the limit is " + std::to_string(maxMovesPerCall) +
                               ". Split the batch.");
  }
  std::vector<Move> out;
  out.reserve(list.size());
  for (const auto& element : list) {
    if (!element.is_object() || !isStringFieldFilled(element, "from") ||
        !isStringFieldFilled(element, "to")) {
      return ParsedMoves::failed("Every move needs non-empty string 'from' and 'to' fields.");
    }
    out.push_back({element["from"].get<std::string>(), element["to"].get<std::string>()});
  }
  for (const Move& move : out) {
    for (const std::string* path : {&move.from, &move.to}) {
      const std::string given = text::trimmed(*path);
      if (PathSafety::holdsControlCharacter(given))
        return ParsedMoves::failed(PathSafety::controlCharacterRefusal("move_file", given));
    }
  }
  return ParsedMoves::success(std::move(out));
}

std::string resolve(std::string_view path, std::string_view home) {
  const std::string t = text::trimmed(path);
  const std::string homeText(home);
  std::string candidate;
  if (t.empty() || t == "~") {
    candidate = homeText;
  } else if (text::startsWith(t, "~/")) {
    candidate = homeText + "/" + t.substr(2);
  } else if (t.front() == '/') {
    candidate = t;
  } else {
    const std::string word = text::lowercased(t);
    candidate = homeText + "/" + t;
    for (const auto& [known, folder] : kKnownFolders) {
      if (word == known) candidate = homeText + "/" + std::string(folder);
    }
  }
  return text::standardizedPath(candidate);
}

std::string displayName(std::string_view path, std::string_view home) {
  if (isInsideHomeText(path, home)) return std::string(path.substr(home.size() + 1));
  return std::string(path);
}

std::optional<ProtectedPlace> protectedPlace(std::string_view resolvedPath, std::string_view home,
                                             const std::vector<std::string>& ownFolders) {
  for (const std::string& folder : ownFolders) {
    if (!folder.empty() && (resolvedPath == folder || text::startsWith(resolvedPath, folder + "/")))
      return ProtectedPlace::kestroData;
  }
  if (!isInsideHomeText(resolvedPath, home)) return std::nullopt;
  const std::vector<std::string> parts = text::split(displayName(resolvedPath, home), '/');
  if (!parts.empty() && parts.front() == "Library") return ProtectedPlace::library;
  for (const auto& part : parts)
    if (text::startsWith(part, ".")) return ProtectedPlace::hidden;
  return std::nullopt;
}

std::optional<std::string> moveViolation(std::string_view resolvedPath, std::string_view home,
                                         bool isSource, const std::vector<std::string>& ownFolders) {
  const std::string path(resolvedPath);
  if (PathSafety::holdsControlCharacter(resolvedPath)) return PathSafety::controlCharacterRefusal("move_file", path);
  if (resolvedPath == home) {
    return "The home folder itself can't be a move target \u2014 name a file or folder inside it.";
  }
  if (!isInsideHomeText(resolvedPath, home)) {
    return "'" + path +
           "' is outside your home folder \u2014 move_file only touches files in your home folder.";
  }
  const std::string shown = displayName(resolvedPath, home);
  const std::vector<std::string> parts = text::split(shown, '/');
  if (const std::optional<ProtectedPlace> place = protectedPlace(resolvedPath, home, ownFolders)) switch (*place) {
    case ProtectedPlace::library:
      return "'" + shown + "' is inside ~/Library \u2014 app data is off limits.";
    case ProtectedPlace::kestroData:
      return "'" + shown + "' is where Kestro keeps its own data \u2014 off limits.";
    case ProtectedPlace::hidden:
      return "'" + shown +
             "' is a hidden file or folder \u2014 those are settings/state, not clutter, and stay "
             "put.";
  }
  if (isSource && parts.size() == 1) {
    for (std::string_view name : kProtectedTopLevel) {
      if (parts.front() == name) {
        return "'" + shown +
               "' is a standard Linux folder and can't be moved itself \u2014 move the items "
               "inside it instead.";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> validateMove(std::string_view resolvedFrom, std::string_view resolvedTo,
                                        std::string_view home, const std::vector<std::string>& ownFolders) {
  if (auto refusal = moveViolation(resolvedFrom, home, true, ownFolders)) return refusal;
  if (auto refusal = moveViolation(resolvedTo, home, false, ownFolders)) return refusal;
  if (resolvedTo == resolvedFrom || text::startsWith(resolvedTo, std::string(resolvedFrom) + "/")) {
    return "Can't move '" + displayName(resolvedFrom, home) + "' into itself.";
  }
  return std::nullopt;
}

std::string confirmationSummary(const std::vector<Move>& moves, std::string_view home) {
  if (moves.empty()) return "Move files.";
  if (moves.size() == 1) {
    return "Move " + displayName(resolve(moves[0].from, home), home) + " \u2192 " +
           displayName(resolve(moves[0].to, home), home) + ".";
  }
  std::vector<std::string> folders;
  for (const auto& move : moves) {
    const std::string resolvedTo = resolve(move.to, home);
    const std::string folder =
        displayName(text::endsWith(move.to, "/") ? resolvedTo : parentFolder(resolvedTo), home);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  const std::vector<std::string> shown(folders.begin(),
                                       folders.begin() + std::min<std::size_t>(folders.size(), 3));
  std::string out =
      "Move " + std::to_string(moves.size()) + " items into " + text::join(shown, ", ");
  if (folders.size() > 3) out += " and " + std::to_string(folders.size() - 3) + " more";
  return out + ".";
}

std::string encodeExecutedMoves(const std::vector<ExecutedMove>& moves) {
  nlohmann::json record = nlohmann::json::array();
  for (const auto& move : moves) {
    // A path that is not valid UTF-8 cannot be written as JSON text.
    if (!text::isValidUtf8(move.source) || !text::isValidUtf8(move.destination)) return "[]";
    record.push_back({{"source", move.source}, {"destination", move.destination}});
  }
  try {
    return record.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

std::vector<ExecutedMove> decodeExecutedMoves(std::string_view record) {
  const std::optional<nlohmann::json> parsed = json::parse(record);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<ExecutedMove> out;
  out.reserve(parsed->size());
  for (const auto& element : *parsed) {
    if (!element.is_object()) return {};
    const auto source = element.find("source");
    const auto destination = element.find("destination");
    if (source == element.end() || destination == element.end() || !source->is_string() ||
        !destination->is_string()) {
      return {};
    }
    out.push_back({source->get<std::string>(), destination->get<std::string>()});
  }
  return out;
}

}  // namespace kestro::FileOrganizer
