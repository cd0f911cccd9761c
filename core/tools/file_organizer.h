#pragma once
// The pure rules behind move_file, create_folder and list_folder: reading the `moves` JSON,
// expanding short paths ("~/Desktop/a.png", "Downloads"), home-relative display, the home-folder
// safety rules, the confirmation sentence and the record that lets the last batch be undone.
// Strings only: the tool handlers do the file work (and resolve real paths before touching
// anything; see PathSafety).
//
// Every `home` is the absolute home-folder path without a trailing slash ("/home/ann").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

namespace FileOrganizer {

constexpr std::size_t maxMovesPerCall = 300;

// One requested move, both strings exactly as they stand in the JSON (neither trimmed nor
// resolved).
struct Move {
  std::string from;
  std::string to;
  friend bool operator==(const Move&, const Move&) = default;
};

struct ParsedMoves {
  bool ok = false;
  std::vector<Move> moves;  // when ok
  std::string failure;      // when not ok: the message for the model

  static ParsedMoves success(std::vector<Move> moves) { return {true, std::move(moves), {}}; }
  static ParsedMoves failed(std::string message) { return {false, {}, std::move(message)}; }
  friend bool operator==(const ParsedMoves&, const ParsedMoves&) = default;
};

// One move that was carried out, as absolute paths.
struct ExecutedMove {
  std::string source;
  std::string destination;
  friend bool operator==(const ExecutedMove&, const ExecutedMove&) = default;
};

// A path holding a control character fails the whole batch, before any other rule.
ParsedMoves parseMoves(std::string_view moves);

// An absolute, lexically standardised path without a trailing slash: "~", "~/x", absolute
// paths, a known folder word ("downloads") or a name relative to the home folder.
std::string resolve(std::string_view path, std::string_view home);

// The path relative to the home folder when it lies inside it; otherwise unchanged (the home
// folder itself stays absolute).
std::string displayName(std::string_view path, std::string_view home);

// Places below the home folder that file tools leave alone, besides the home folder's own rules.
enum class ProtectedPlace {
  library,     // ~/Library
  kestroData,  // Kestro's own support or configuration folder (its skills, memory, settings)
  hidden,      // any hidden file or folder of the home: settings and state
};
// The protected place a resolved path lies in, if any. `ownFolders` are Kestro's own folders
// (absolute, standardised); they are protected wherever they are.
std::optional<ProtectedPlace> protectedPlace(std::string_view resolvedPath, std::string_view home,
                                             const std::vector<std::string>& ownFolders = {});

// The refusal text for using a resolved path as the item moved (isSource) or as a destination
// or new folder; nothing when it may be used. A path holding a control character is refused
// before any other rule.
std::optional<std::string> moveViolation(std::string_view resolvedPath, std::string_view home,
                                         bool isSource, const std::vector<std::string>& ownFolders = {});

// The refusal text for one move with its final destination path; nothing when it may go ahead.
std::optional<std::string> validateMove(std::string_view resolvedFrom, std::string_view resolvedTo,
                                        std::string_view home, const std::vector<std::string>& ownFolders = {});

// The one sentence the user confirms for the whole batch.
std::string confirmationSummary(const std::vector<Move>& moves, std::string_view home);

// The undo record: a JSON array of {"source", "destination"}; "[]" when it cannot be written.
std::string encodeExecutedMoves(const std::vector<ExecutedMove>& moves);
// Empty when the text is not such a record (an undo of an unreadable record moves nothing).
std::vector<ExecutedMove> decodeExecutedMoves(std::string_view record);

}  // namespace FileOrganizer

}  // namespace kestro
