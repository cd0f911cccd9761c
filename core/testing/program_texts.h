#pragma once
// For tests of the texts a person reads or hears: every text of the program, that is the string
// literals of its sources (app/, core/, platform/; tests and test support left out) and the
// lines of its text resources (prompts, guidance, page scripts, the catalog), each with where it
// is. Header only.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/string_literals.h"

namespace kestro::testing {

struct ProgramText {
  std::string file;  // relative to the source tree
  int line = 0;
  std::string text;
};

namespace program_texts_detail {

inline bool excluded(const std::string& relative) {
  const std::string name = std::filesystem::path(relative).filename().string();
  return relative.find("/testing/") != std::string::npos || relative.find("/testdata/") != std::string::npos ||
         name.ends_with("_test.cpp") || name.find("test_support") != std::string::npos ||
         name.find("test_rig") != std::string::npos || name.find("_fixture") != std::string::npos ||
         name.find("_for_tests") != std::string::npos;
}

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace program_texts_detail

// The texts of the source tree at `root`.
inline std::vector<ProgramText> programTexts(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  using namespace program_texts_detail;
  std::vector<ProgramText> texts;
  for (const char* top : {"app", "core", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      const std::string relative = fs::relative(path, root).string();
      if (excluded(relative)) continue;
      for (StringLiteral& literal : stringLiterals(readAll(path)))
        texts.push_back({relative, literal.line, std::move(literal.text)});
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(root / "resources")) {
    const fs::path& path = entry.path();
    const std::string extension = path.extension().string();
    if (!entry.is_regular_file() ||
        (extension != ".txt" && extension != ".json" && extension != ".js" && extension != ".md"))
      continue;
    std::istringstream lines(readAll(path));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
      texts.push_back({fs::relative(path, root).string(), number, line});
  }
  return texts;
}

}  // namespace kestro::testing
