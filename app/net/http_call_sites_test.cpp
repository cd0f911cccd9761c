// No answer from the network is read without a bound. The client gives every request one (the JSON
// answers' unless it names another), so what could still lift it is a call site: a request whose
// bound is set to nothing ("0" once meant no limit) or to the largest size there is, or an event
// stream opened without a per-event bound. This reads every place in the application that sets a
// request's bound or opens an event stream, and the client's own default, and fails on one that
// is not a named, finite bound.

#include "core/testing/source_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {
namespace {

namespace fs = std::filesystem;

std::string readSource(const fs::path& path) {
  std::ifstream file(path);
  std::string text, line;
  // Comments name calls too ("client.openEventStream(request, …)" in a usage note): drop each
  // line's comment. A "//" right after a letter or colon (an address in a string) stays.
  while (std::getline(file, line)) {
    for (std::size_t at = line.find("//"); at != std::string::npos; at = line.find("//", at + 2)) {
      if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
        line.resize(at);
        break;
      }
    }
    text += line;
    text += '\n';
  }
  return text;
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

// The arguments of the call whose opening parenthesis is at `open`, split at its own commas.
std::vector<std::string> callArguments(const std::string& text, std::size_t open) {
  std::vector<std::string> arguments(1);
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '{' || c == '[') {
      if (depth++ > 0) arguments.back() += c;
    } else if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) break;
      arguments.back() += c;
    } else if (c == ',' && depth == 1) {
      arguments.emplace_back();
    } else {
      arguments.back() += c;
    }
  }
  for (std::string& argument : arguments) argument = trimmed(argument);
  return arguments;
}

// A bound that holds nothing back: none at all, the largest value of its type, or a negative
// number cast to an unsigned one.
bool liftsTheBound(const std::string& expression) {
  static const std::regex unbounded(R"(numeric_limits|SIZE_MAX|UINT64_MAX|\bmax\s*\(\s*\)|~|-\s*1\b|^0+[uUlL]*$)");
  return expression.empty() || std::regex_search(expression, unbounded);
}

// A bound is named after what it bounds (kDocumentMaxBytes, maxPdfBytes, largestImageBytes).
bool namesABound(const std::string& expression) {
  static const std::regex named(R"([A-Za-z_]\w*Bytes\b)");
  return std::regex_search(expression, named);
}

// Each line of `text` that holds `needle`: a regular expression then reads a line, not a file.
template <typename Visit>
void forEachLineWith(const std::string& text, std::string_view needle, Visit visit) {
  for (std::size_t at = text.find(needle); at != std::string::npos;) {
    const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    visit(text.substr(start, end - start));
    at = text.find(needle, end);
  }
}

struct Source {
  std::string path;  // from the source tree's root
  std::string text;
};

std::vector<Source> applicationSources(const fs::path& root) {
  std::vector<Source> sources;
  for (const char* folder : {"app", "core"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
      const std::string relative = fs::relative(path, root).generic_string();
      if (name.ends_with("_test.cpp") || relative.starts_with("app/testing/") || relative.starts_with("core/testing/"))
        continue;
      std::string text = readSource(path);
      // Only what sets a bound, opens a stream or defines a size is read further.
      if (text.find("Bytes") == std::string::npos && text.find("openEventStream") == std::string::npos) continue;
      sources.push_back({relative, std::move(text)});
    }
  }
  return sources;
}

TEST(HttpCallSitesTest, EveryRequestAndEveryEventStreamNamesABound) {
  const fs::path root = testing::sourceFolders().root;
  ASSERT_TRUE(fs::exists(root / "app/net/http_client.h")) << root;
  const std::vector<Source> sources = applicationSources(root);

  // What the named constants stand for, wherever they are defined.
  std::map<std::string, std::string> constants;
  static const std::regex constant(R"(\b(k\w*Bytes)\s*=\s*([^;]+);)");
  for (const Source& source : sources) {
    forEachLineWith(source.text, "Bytes", [&](const std::string& line) {
      for (std::sregex_iterator it(line.begin(), line.end(), constant), end; it != end; ++it)
        constants[(*it)[1]] = trimmed((*it)[2]);
    });
  }
  auto checkBound = [&](const std::string& where, const std::string& expression) {
    EXPECT_TRUE(namesABound(expression) && !liftsTheBound(expression))
        << where << ": the bound \"" << expression << "\" is not a named, finite one";
    static const std::regex name(R"(\bk\w*Bytes\b)");
    for (std::sregex_iterator it(expression.begin(), expression.end(), name), end; it != end; ++it) {
      const auto definition = constants.find(it->str());
      if (definition == constants.end()) continue;
      EXPECT_FALSE(liftsTheBound(definition->second))
          << where << ": " << it->str() << " = " << definition->second << " holds nothing back";
    }
  };

  // The client's own default: what a request that names no bound is held to.
  const auto client = std::find_if(sources.begin(), sources.end(),
                                   [](const Source& s) { return s.path == "app/net/http_client.h"; });
  ASSERT_NE(client, sources.end());
  std::smatch byDefault;
  static const std::regex defaultBound(R"(std::size_t\s+maxBodyBytes\s*=\s*([^;]+);)");
  std::string declaration;
  forEachLineWith(client->text, "maxBodyBytes =", [&](const std::string& line) { declaration += line; });
  ASSERT_TRUE(std::regex_search(declaration, byDefault, defaultBound))
      << "HttpRequest::maxBodyBytes has no default: a request that names no bound would have none";
  checkBound("HttpRequest's default", trimmed(byDefault[1]));

  std::size_t boundsSet = 0;
  std::size_t eventStreams = 0;
  static const std::regex setBound(R"(\bmaxBodyBytes\s*=(?!=)\s*([^;,}\n]+))");
  for (const Source& source : sources) {
    if (source.path == "app/net/http_client.h") continue;
    forEachLineWith(source.text, "maxBodyBytes", [&](const std::string& line) {
      for (std::sregex_iterator it(line.begin(), line.end(), setBound), end; it != end; ++it) {
        ++boundsSet;
        checkBound(source.path + " sets maxBodyBytes", trimmed((*it)[1]));
      }
    });
    for (std::size_t at = source.text.find("openEventStream("); at != std::string::npos;
         at = source.text.find("openEventStream(", at + 1)) {
      const std::vector<std::string> arguments = callArguments(source.text, at + std::string("openEventStream").size());
      // A declaration or definition names its parameters' types; a call names values.
      const bool declares = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a.find("std::size_t ") != std::string::npos || a.find("HttpRequest ") != std::string::npos;
      });
      if (declares) continue;
      ++eventStreams;
      const std::string where = source.path + " opens an event stream";
      const auto bound = std::find_if(arguments.begin(), arguments.end(), namesABound);
      ASSERT_NE(bound, arguments.end()) << where << " without naming what one event may hold";
      checkBound(where, *bound);
    }
  }
  // The reading found what it reads: the clients that name their own bounds, and the streams.
  EXPECT_GT(boundsSet, 0u);
  EXPECT_GT(eventStreams, 0u);
}

// The reading itself: each shape that lifts a bound is caught, and the named ones pass.
TEST(HttpCallSitesTest, TellsANamedBoundFromNone) {
  for (const char* lifted : {"0", "0u", "std::numeric_limits<std::size_t>::max()", "SIZE_MAX", "~std::size_t{0}",
                             "static_cast<std::size_t>(-1)", "std::size_t(-1)"}) {
    EXPECT_TRUE(liftsTheBound(lifted)) << lifted;
  }
  for (const char* named : {"kJsonAnswerMaxBytes", "static_cast<std::size_t>(largestImageBytes)",
                            "services_.maxPdfBytes", "std::size_t{100} << 20"}) {
    EXPECT_FALSE(liftsTheBound(named)) << named;
  }
  EXPECT_FALSE(namesABound("4194304"));
  EXPECT_EQ(callArguments("f(http, std::move(r), std::min<int>(a, b), c.get())", 1),
            (std::vector<std::string>{"http", "std::move(r)", "std::min<int>(a, b)", "c.get()"}));
}

}  // namespace
}  // namespace kestro
