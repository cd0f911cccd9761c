#include "core/tools/file_organizer.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace FileOrganizer;

const std::string kHome = "/home/ann";

const std::string kNonEmpty =
    "move_file needs a non-empty 'moves' JSON array of {\"from\", \"to\"} objects.";
const std::string kInvalid =
    "'moves' is not valid JSON \u2014 pass an array like [{\"from\": \"~/Desktop/a.png\", \"to\": "
    "\"~/Desktop/Images/\"}].";
const std::string kEmptyArray = "'moves' is an empty array \u2014 nothing to move.";
const std::string kEveryMove = "Every move needs non-empty string 'from' and 'to' fields.";

std::string movesJSON(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    out += std::string(i ? "," : "") + "{\"from\":\"a" + std::to_string(i) + "\",\"to\":\"b/\"}";
  }
  return out + "]";
}

TEST(FileOrganizer, ParseMovesRefusals) {
  struct Case {
    std::string moves;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"  ", kNonEmpty},
      {"\n\u2028", kNonEmpty},
      {"[", kInvalid},
      {"42", kInvalid},
      {"\"a\"", kInvalid},
      {"null", kInvalid},
      {"[]", kEmptyArray},
      {movesJSON(301), "Too many moves in one call (301); the limit is 300. Split the batch."},
      {R"([{"from":"a","to":"b"},{"from":" ","to":"c"}])", kEveryMove},
      {R"([{"from":"a","to":"b"},{"from":3,"to":"c"}])", kEveryMove},
      {R"([{"from":"a","to":"\t"}])", kEveryMove},
      {R"([{"from":"a"}])", kEveryMove},
      {R"([{"from":"a","to":null}])", kEveryMove},
      {R"(["a"])", kEveryMove},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseMoves(c.moves), ParsedMoves::failed(c.message)) << c.moves;
  }
}

TEST(FileOrganizer, DeeplyNestedMovesAreRefusedNotCopied) {
  // 12,000 levels: copying the parsed value recursed once per level and overflowed the stack.
  const std::string deep = "[" + std::string(12000, '[') + std::string(12000, ']') + "]";
  const ParsedMoves parsed = parseMoves(deep);
  EXPECT_FALSE(parsed.ok);
  EXPECT_NE(parsed.failure.find("not valid JSON"), std::string::npos) << parsed.failure;
}

TEST(FileOrganizer, ParseMovesKeepsTheStringsAsWritten) {
  EXPECT_EQ(parseMoves(R"({"from": "a", "to": "b"})"), ParsedMoves::success({{"a", "b"}}));
  EXPECT_EQ(parseMoves(R"( [{"from":" a ","to":"\n","extra":1},{"from":"x","to":"y/"}] )"),
            ParsedMoves::success({{" a ", "\n"}, {"x", "y/"}}));
  const ParsedMoves three = parseMoves(movesJSON(300));
  ASSERT_TRUE(three.ok);
  EXPECT_EQ(three.moves.size(), 300u);
}

TEST(FileOrganizer, ResolveShortPaths) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"~", "/home/ann"},
      {"", "/home/ann"},
      {"   ", "/home/ann"},
      {"\n", "/home/ann"},
      {"desktop", "/home/ann/Desktop"},
      {"DOWNLOADS", "/home/ann/Downloads"},
      {" Music ", "/home/ann/Music"},
      {"downloads/old", "/home/ann/downloads/old"},
      {"~/Desktop/../Documents/", "/home/ann/Documents"},
      {"notes.txt", "/home/ann/notes.txt"},
      {"/tmp/x/", "/tmp/x"},
      {"/tmp//x/./y", "/tmp/x/y"},
      {"~/../bob", "/home/bob"},
      {"~bob/x", "/home/ann/~bob/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.path, kHome), c.expected) << c.path;
}

TEST(FileOrganizer, DisplayName) {
  EXPECT_EQ(displayName("/home/ann/Desktop/a.png", kHome), "Desktop/a.png");
  EXPECT_EQ(displayName("/home/ann", kHome), "/home/ann");
  EXPECT_EQ(displayName("/home/annex/a", kHome), "/home/annex/a");
  EXPECT_EQ(displayName("/tmp/a", kHome), "/tmp/a");
}

TEST(FileOrganizer, MoveViolations) {
  const std::string homeItself =
      "The home folder itself can't be a move target \u2014 name a file or folder inside it.";
  const auto outside = [](const std::string& p) {
    return "'" + p +
           "' is outside your home folder \u2014 move_file only touches files in your home folder.";
  };
  const auto library = [](const std::string& d) {
    return "'" + d + "' is inside ~/Library \u2014 app data is off limits.";
  };
  const auto hidden = [](const std::string& d) {
    return "'" + d +
           "' is a hidden file or folder \u2014 those are settings/state, not clutter, and stay "
           "put.";
  };
  const auto standard = [](const std::string& d) {
    return "'" + d +
           "' is a standard Linux folder and can't be moved itself \u2014 move the items inside it "
           "instead.";
  };
  struct Case {
    const char* path;
    bool isSource;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"/home/ann", true, homeItself},
      {"/home/ann", false, homeItself},
      {"/home/annex/a", true, outside("/home/annex/a")},
      {"/etc/passwd", false, outside("/etc/passwd")},
      {"/home/ann/Library/Caches", true, library("Library/Caches")},
      {"/home/ann/Library", false, library("Library")},
      {"/home/ann/.ssh/config", true, hidden(".ssh/config")},
      {"/home/ann/Documents/.git/x", false, hidden("Documents/.git/x")},
      {"/home/ann/Desktop", true, standard("Desktop")},
      {"/home/ann/Applications", true, standard("Applications")},
      {"/home/ann/Desktop", false, std::nullopt},
      {"/home/ann/Documents/Taxes", false, std::nullopt},
      {"/home/ann/Desktop/a.png", true, std::nullopt},
      {"/home/ann/library", true, std::nullopt},  // names compare case-sensitively
      {"/home/ann/desktop", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moveViolation(c.path, kHome, c.isSource), c.refusal) << c.path << c.isSource;
  }
}

TEST(FileOrganizer, ValidateMove) {
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"/home/ann/Desktop/Projects", "/home/ann/Desktop/Projects/Old/Projects",
       "Can't move 'Desktop/Projects' into itself."},
      {"/home/ann/Desktop/Projects", "/home/ann/Desktop/Projects",
       "Can't move 'Desktop/Projects' into itself."},
      {"/home/ann/Desktop/Projects", "/home/ann/Desktop/Projects2", std::nullopt},
      {"/home/ann/Desktop", "/home/ann/Old/Desktop",
       "'Desktop' is a standard Linux folder and can't be moved itself \u2014 move the items "
       "inside it instead."},
      {"/home/ann/a.txt", "/tmp/a.txt",
       "'/tmp/a.txt' is outside your home folder \u2014 move_file only touches files in your home "
       "folder."},
      {"/home/ann/a.txt", "/home/ann/Desktop/a.txt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(validateMove(c.from, c.to, kHome), c.refusal) << c.to;
}

TEST(FileOrganizer, ConfirmationSummary) {
  const auto many = [](std::vector<std::string> tos) {
    std::vector<Move> moves;
    for (auto& to : tos) moves.push_back({"~/Desktop/f" + std::to_string(moves.size()), to});
    return moves;
  };
  struct Case {
    std::vector<Move> moves;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{}, "Move files."},
      {{{"~/Desktop/a.png", "~/Desktop/Images/"}}, "Move Desktop/a.png \u2192 Desktop/Images."},
      {{{"/tmp/a", "~"}}, "Move /tmp/a \u2192 /home/ann."},
      {many({"~/Desktop/Images/", "~/Desktop/Images/", "~/Documents/", "~/Desktop/Images/",
             "~/Documents/"}),
       "Move 5 items into Desktop/Images, Documents."},
      {many({"~/A/", "~/B/", "~/C/", "~/D/", "~/E/", "~/A/"}),
       "Move 6 items into A, B, C and 2 more."},
      {many({"~/A/", "~/B/", "~/C/"}), "Move 3 items into A, B, C."},
      // Without a trailing slash the destination is a new path: its folder counts.
      {many({"~/A/x.png", "~/A", "documents"}), "Move 3 items into A, /home/ann."},
  };
  for (const auto& c : cases) EXPECT_EQ(confirmationSummary(c.moves, kHome), c.expected);
}

TEST(FileOrganizer, ExecutedMoveRecord) {
  const std::vector<ExecutedMove> moves = {
      {"/home/ann/Desktop/a.png", "/home/ann/Desktop/Images/a.png"},
      {"/home/ann/\u00E9 \"q\".txt", "/home/ann/x"},
  };
  const std::string record = encodeExecutedMoves(moves);
  EXPECT_EQ(decodeExecutedMoves(record), moves);
  EXPECT_EQ(encodeExecutedMoves({}), "[]");
  EXPECT_EQ(encodeExecutedMoves({{"/home/ann/\xFF", "/x"}}), "[]");

  for (const char* bad :
       {"", "{}", "[", "[{\"source\":\"a\"}]", "[{\"source\":1,\"destination\":\"b\"}]",
        "[{\"source\":\"a\",\"destination\":\"b\"},3]"}) {
    EXPECT_TRUE(decodeExecutedMoves(bad).empty()) << bad;
  }
  EXPECT_EQ(decodeExecutedMoves(R"([{"destination":"b","source":"a","extra":true}])"),
            (std::vector<ExecutedMove>{{"a", "b"}}));
}

}  // namespace
}  // namespace kestro
