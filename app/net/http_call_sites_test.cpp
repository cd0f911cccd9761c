// No answer from the network is read without a bound. The client gives every request one (the JSON
// answers' unless it names another), so what could still lift it is a call site: a request whose
// bound is set to nothing ("0" once meant no limit) or to the largest size there is, or an event
// stream opened without a per-event bound. This reads every place in the application that sets a
// request's bound or opens an event stream, and the client's own default, and fails on one that
// is not a named, finite bound. A named bound is followed to what it holds, whatever its name and
// however it is given a value (`= v`, `{v}`, `(v)`, a member's default or any assignment to it, a
// function's parameter through every call that passes it), until every value is a finite one.

#include "core/testing/source_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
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

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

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
  if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
  return arguments;
}

// What follows an `=` at `from`: up to the first `;` or `,` of its own, or the bracket that
// closes around it (a designated initialiser, a default argument).
std::string valueAfter(const std::string& text, std::size_t from) {
  int depth = 0;
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if ((c == ')' || c == '}' || c == ']') && depth-- == 0) break;
    if ((c == ';' || c == ',') && depth == 0) break;
  }
  return trimmed(text.substr(from, i - from));
}

// "std::size_t maxBytes", "const Services& services", "HttpRequest request = {}": a parameter, not
// a value.
bool declaresAParameter(const std::string& argument) {
  // "a * b" is a product: a declaration's `*` or `&` touches its type or its name.
  static const std::regex declaration(
      R"(^(const\s+)?[A-Za-z_][\w:]*(<[^()]*>)?([&*]+\s*|\s+[&*]+|\s+)[A-Za-z_]\w*(\s*=.*)?$)");
  return std::regex_match(argument, declaration);
}

// A bound that holds nothing back: none at all (a zero, made or cast as a size too), the largest
// value of its type, or a negative number cast to an unsigned one.
bool liftsTheBound(const std::string& expression) {
  static const std::regex unbounded(R"(numeric_limits|SIZE_MAX|UINT64_MAX|\bmax\s*\(\s*\)|~|-\s*1\b|^0+[uUlL]*$)");
  static const std::regex zero(R"(^(static_cast\s*<[^>]*>|[A-Za-z_][\w:]*)\s*[({]\s*0+[uUlL]*\s*[)}]$)");
  return expression.empty() || std::regex_search(expression, unbounded) || std::regex_match(expression, zero);
}

// A bound is named after what it bounds (kDocumentMaxBytes, maxPdfBytes, largestImageBytes).
bool namesABound(const std::string& expression) {
  static const std::regex named(R"([A-Za-z_]\w*Bytes\b)");
  return std::regex_search(expression, named);
}

// The bounds an expression names: its identifiers that end in "Bytes" (of `services_.maxPdfBytes`,
// the member), each with whether it is reached as a member.
std::vector<std::pair<std::string, bool>> namedBounds(const std::string& expression) {
  static const std::regex named(R"((\.|->)?\s*\b([A-Za-z_]\w*Bytes)\b)");
  std::vector<std::pair<std::string, bool>> names;
  for (std::sregex_iterator it(expression.begin(), expression.end(), named), end; it != end; ++it)
    names.emplace_back((*it)[2], (*it)[1].matched);
  return names;
}

// The function whose parameter list holds the position `at`: its (unqualified) name, the place of
// the parameter and how many there are. None when the list is not a named function's (a lambda's).
struct ParameterPlace {
  std::string function;
  std::size_t index = 0;
  std::size_t count = 0;
};

std::optional<ParameterPlace> parameterAt(const std::string& text, std::size_t at) {
  int depth = 0;
  std::size_t commas = 0;
  for (std::size_t i = at; i-- > 0;) {
    const char c = text[i];
    if (c == ')' || c == '}' || c == ']') ++depth;
    if (c == '(' || c == '{' || c == '[') {
      if (depth-- > 0) continue;
      if (c != '(') return std::nullopt;
      std::size_t last = text.find_last_not_of(" \t\n", i == 0 ? 0 : i - 1);
      if (i == 0 || last == std::string::npos || !isWordChar(text[last])) return std::nullopt;
      std::size_t start = last;
      while (start > 0 && isWordChar(text[start - 1])) --start;
      static const std::set<std::string> statements{"if", "for", "while", "switch", "catch", "return", "sizeof"};
      std::string function = text.substr(start, last - start + 1);
      if (statements.count(function)) return std::nullopt;
      return ParameterPlace{std::move(function), commas, callArguments(text, i).size()};
    }
    if (c == ',' && depth == 0) ++commas;
  }
  return std::nullopt;
}

// What one file says of a name: the values it gives it, and where it is a function's parameter.
struct Mentions {
  std::vector<std::string> values;
  std::vector<std::size_t> parameters;
  bool any() const { return !values.empty() || !parameters.empty(); }
};

Mentions mentionsOf(const std::string& text, const std::string& name) {
  static const std::set<std::string> notTypes{"return", "co_return", "co_await", "co_yield", "case", "else", "throw",
                                              "new", "delete", "sizeof", "and", "or", "not", "struct", "class",
                                              "union", "enum", "namespace", "operator"};
  Mentions found;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at > 0 && isWordChar(text[at - 1])) || (end < text.size() && isWordChar(text[end]))) continue;
    const std::size_t next = text.find_first_not_of(" \t\n", end);
    if (next == std::string::npos) break;
    // Right after a type: "std::size_t name", "Type& name", "Type* name" (not "a * name").
    bool afterType = false;
    if (at > 0) {
      const std::size_t last = text.find_last_not_of(" \t\n", at - 1);
      if (last != std::string::npos && isWordChar(text[last])) {
        std::size_t start = last;
        while (start > 0 && isWordChar(text[start - 1])) --start;
        afterType = !notTypes.count(text.substr(start, last - start + 1));
      } else if (last != std::string::npos && last > 0 && (text[last] == '&' || text[last] == '*')) {
        afterType = isWordChar(text[last - 1]) || text[last - 1] == '>';
      }
    }
    const char c = text[next];
    if (c == '=' && (next + 1 >= text.size() || text[next + 1] != '=')) {
      const std::string value = valueAfter(text, next + 1);
      found.values.push_back(value);
      // A parameter's default: a call may pass another value.
      const std::size_t after = text.find_first_not_of(" \t\n", text.find(value, next + 1) + value.size());
      if (afterType && after != std::string::npos && (text[after] == ',' || text[after] == ')') && parameterAt(text, at))
        found.parameters.push_back(at);
    } else if (c == '{' && afterType) {
      const std::vector<std::string> inside = callArguments(text, next);
      found.values.push_back(inside.size() == 1 ? inside[0] : std::string());
    } else if (c == '(' && afterType) {
      // A variable made from one value; a function's declaration names types or nothing.
      const std::vector<std::string> inside = callArguments(text, next);
      if (inside.size() == 1 && !declaresAParameter(inside[0])) found.values.push_back(inside[0]);
    } else if ((c == ',' || c == ')') && afterType) {
      found.parameters.push_back(at);
    }
  }
  return found;
}

// The application's sources (what the reading looks at for calls and assignments), and any file
// of the tree read on demand when a name is followed through the headers a file includes.
class SourceTree {
 public:
  explicit SourceTree(fs::path root) : root_(std::move(root)) {
    for (const char* folder : {"app", "core"}) {
      for (const auto& entry : fs::recursive_directory_iterator(root_ / folder)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        const std::string relative = fs::relative(path, root_).generic_string();
        if (path.filename().string().ends_with("_test.cpp") || relative.starts_with("app/testing/") ||
            relative.starts_with("core/testing/"))
          continue;
        application_.push_back(relative);
      }
    }
    std::sort(application_.begin(), application_.end());
  }

  const std::vector<std::string>& application() const { return application_; }

  // The file's text without its comments; empty for a file that is not there.
  const std::string& text(const std::string& path) {
    auto it = texts_.find(path);
    if (it == texts_.end()) {
      std::error_code ec;
      it = texts_.emplace(path, fs::is_regular_file(root_ / path, ec) ? readSource(root_ / path) : std::string()).first;
    }
    return it->second;
  }

  // The tree's own headers the file includes ("app/…", "core/…", "platform/…").
  std::vector<std::string> includes(const std::string& path) {
    static const std::regex include(R"(#include\s+"((app|core|platform)/[^"]+)\")");
    std::vector<std::string> found;
    const std::string& body = text(path);
    for (std::sregex_iterator it(body.begin(), body.end(), include), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
  }

  // A source file's header and a header's source file.
  static std::string companion(const std::string& path) {
    const fs::path p(path);
    return fs::path(p).replace_extension(p.extension() == ".cpp" ? ".h" : ".cpp").generic_string();
  }

 private:
  fs::path root_;
  std::vector<std::string> application_;
  std::map<std::string, std::string> texts_;
};

// Follows each bound to every value it can hold and reports the ones that hold nothing back.
class BoundReader {
 public:
  explicit BoundReader(SourceTree& tree) : tree_(tree) {}

  // `expression` is a bound given in `file`; `where` says where, for the report.
  void check(const std::string& where, const std::string& expression, const std::string& file) {
    EXPECT_TRUE(namesABound(expression) && !liftsTheBound(expression))
        << where << ": the bound \"" << expression << "\" is not a named, finite one";
    follow(where, expression, file);
  }

  // The values `name` is given where `file` sees it, for the reading's own test.
  Mentions resolve(const std::string& name, const std::string& file, std::string* foundIn) {
    // The file itself, then its header, then what they include, nearest first.
    std::vector<std::string> level{file};
    if (file.ends_with(".cpp")) level.push_back(SourceTree::companion(file));
    std::set<std::string> seen(level.begin(), level.end());
    while (!level.empty()) {
      for (const std::string& candidate : level) {
        Mentions mentions = mentionsOf(tree_.text(candidate), name);
        if (mentions.any()) {
          *foundIn = candidate;
          return mentions;
        }
      }
      std::vector<std::string> deeper;
      for (const std::string& candidate : level)
        for (const std::string& included : tree_.includes(candidate))
          if (seen.insert(included).second) deeper.push_back(included);
      level = std::move(deeper);
    }
    return {};
  }

 private:
  void follow(const std::string& where, const std::string& expression, const std::string& file) {
    for (const auto& [name, isMember] : namedBounds(expression)) {
      if (!followed_.insert(file + ":" + name).second) continue;
      const std::string at = where + ", through " + name;
      std::string definedIn;
      const Mentions mentions = resolve(name, file, &definedIn);
      EXPECT_TRUE(mentions.any()) << at << ": what " << name << " holds could not be found from " << file;
      for (const std::string& value : mentions.values) {
        EXPECT_FALSE(liftsTheBound(value)) << at << " = " << value << " (" << definedIn << ") holds nothing back";
        follow(at, value, definedIn);
      }
      for (std::size_t parameter : mentions.parameters) followParameter(at, definedIn, parameter);
      // A member may be set from anywhere its owner is reached.
      if (isMember) followAssignments(at, name);
    }
  }

  void followAssignments(const std::string& where, const std::string& name) {
    const std::regex assigned("(\\.|->)\\s*" + name + R"(\s*=(?!=))");
    for (const std::string& file : tree_.application()) {
      const std::string& text = tree_.text(file);
      if (text.find(name) == std::string::npos) continue;
      for (std::sregex_iterator it(text.begin(), text.end(), assigned), end; it != end; ++it) {
        const std::string value = valueAfter(text, it->position() + it->length());
        EXPECT_FALSE(liftsTheBound(value)) << where << ": " << file << " sets it to " << value;
        follow(where, value, file);
      }
    }
  }

  // Every call of the parameter's function (a call of that name with as many values, anywhere
  // in the application) passes a value in that place.
  void followParameter(const std::string& where, const std::string& file, std::size_t at) {
    const std::optional<ParameterPlace> place = parameterAt(tree_.text(file), at);
    ASSERT_TRUE(place) << where << ": a parameter of " << file << " that no named function has";
    std::size_t calls = 0;
    for (const std::string& caller : tree_.application()) {
      const std::string& text = tree_.text(caller);
      for (std::size_t found = text.find(place->function + "("); found != std::string::npos;
           found = text.find(place->function + "(", found + 1)) {
        if (found > 0 && isWordChar(text[found - 1])) continue;
        const std::vector<std::string> arguments = callArguments(text, found + place->function.size());
        if (arguments.size() != place->count || std::any_of(arguments.begin(), arguments.end(), declaresAParameter))
          continue;
        ++calls;
        check(where + ", passed by " + caller, arguments[place->index], caller);
      }
    }
    EXPECT_GT(calls, 0u) << where << ": no call of " << place->function << " was found to say what it is given";
  }

  SourceTree& tree_;
  std::set<std::string> followed_;
};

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

TEST(HttpCallSitesTest, EveryRequestAndEveryEventStreamNamesABound) {
  const fs::path root = testing::sourceFolders().root;
  ASSERT_TRUE(fs::exists(root / "app/net/http_client.h")) << root;
  SourceTree tree(root);
  BoundReader reader(tree);

  // The client's own default: what a request that names no bound is held to.
  const std::string clientHeader = "app/net/http_client.h";
  const Mentions byDefault = mentionsOf(tree.text(clientHeader), "maxBodyBytes");
  ASSERT_FALSE(byDefault.values.empty())
      << "HttpRequest::maxBodyBytes has no default: a request that names no bound would have none";
  for (const std::string& value : byDefault.values) reader.check("HttpRequest's default", value, clientHeader);

  std::size_t boundsSet = 0;
  std::size_t eventStreams = 0;
  static const std::regex setBound(R"(\bmaxBodyBytes\s*=(?!=)\s*([^;,}\n]+))");
  for (const std::string& path : tree.application()) {
    if (path == clientHeader) continue;
    const std::string& text = tree.text(path);
    forEachLineWith(text, "maxBodyBytes", [&](const std::string& line) {
      for (std::sregex_iterator it(line.begin(), line.end(), setBound), end; it != end; ++it) {
        ++boundsSet;
        reader.check(path + " sets maxBodyBytes", trimmed((*it)[1]), path);
      }
    });
    for (std::size_t at = text.find("openEventStream("); at != std::string::npos;
         at = text.find("openEventStream(", at + 1)) {
      const std::vector<std::string> arguments = callArguments(text, at + std::string("openEventStream").size());
      // A declaration or definition names its parameters' types; a call names values.
      if (std::any_of(arguments.begin(), arguments.end(), declaresAParameter)) continue;
      ++eventStreams;
      const std::string where = path + " opens an event stream";
      const auto bound = std::find_if(arguments.begin(), arguments.end(), namesABound);
      ASSERT_NE(bound, arguments.end()) << where << " without naming what one event may hold";
      reader.check(where, *bound, path);
    }
  }
  // The reading found what it reads: the clients that name their own bounds, and the streams.
  EXPECT_GT(boundsSet, 0u);
  EXPECT_GT(eventStreams, 0u);
}

// The reading itself: each shape that lifts a bound is caught, and the named ones pass.
TEST(HttpCallSitesTest, TellsANamedBoundFromNone) {
  for (const char* lifted : {"0", "0u", "std::numeric_limits<std::size_t>::max()", "SIZE_MAX", "~std::size_t{0}",
                             "static_cast<std::size_t>(-1)", "std::size_t(-1)", "std::size_t{0}",
                             "static_cast<std::size_t>(0)", ""}) {
    EXPECT_TRUE(liftsTheBound(lifted)) << lifted;
  }
  for (const char* named : {"kJsonAnswerMaxBytes", "static_cast<std::size_t>(largestImageBytes)",
                            "services_.maxPdfBytes", "std::size_t{100} << 20", "std::size_t{10}"}) {
    EXPECT_FALSE(liftsTheBound(named)) << named;
  }
  EXPECT_FALSE(namesABound("4194304"));
  EXPECT_EQ(callArguments("f(http, std::move(r), std::min<int>(a, b), c.get())", 1),
            (std::vector<std::string>{"http", "std::move(r)", "std::min<int>(a, b)", "c.get()"}));
  EXPECT_EQ(namedBounds("std::min(services_.maxPdfBytes, kPageBytes)"),
            (std::vector<std::pair<std::string, bool>>{{"maxPdfBytes", true}, {"kPageBytes", false}}));
}

// Every way a value is given to a name is read, and only those.
TEST(HttpCallSitesTest, ReadsEveryFormOfAValue) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
    std::size_t parameters = 0;
  };
  const Case cases[] = {
      {"inline constexpr std::size_t aBytes = std::size_t{32} << 20;", {"std::size_t{32} << 20"}},
      {"static constexpr std::size_t aBytes{0};", {"0"}},
      {"static constexpr std::size_t aBytes{std::size_t{1} << 20};", {"std::size_t{1} << 20"}},
      {"const std::size_t aBytes(kOtherBytes);", {"kOtherBytes"}},
      {"struct S { std::size_t aBytes = kLimit; int b = 0; };", {"kLimit"}},
      {"HttpRequest r{.url = u, .aBytes = SIZE_MAX};", {"SIZE_MAX"}},
      {"services.aBytes = 0; s->aBytes = 1;", {"0", "1"}},
      {"void f(int x, std::size_t aBytes, const Request& r);", {}, 1},
      {"void f(std::size_t aBytes = kBig);", {"kBig"}, 1},
      {"for (std::size_t aBytes = 0; aBytes < n; ++aBytes) {}", {"0"}},
      {"if (n == aBytes || n * aBytes > m) return aBytes; g(aBytes); std::size_t aBytes() const;", {}},
      {"struct aBytes { int x; }; auto x = fooaBytes + aBytesTwo;", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Mentions found = mentionsOf(c.text, "aBytes");
    EXPECT_EQ(found.values, c.values);
    EXPECT_EQ(found.parameters.size(), c.parameters);
  }
  const std::string declaration = "Task<R> Service::post(std::string_view path, std::size_t maxBytes, std::string s) {";
  const std::optional<ParameterPlace> place = parameterAt(declaration, declaration.find("maxBytes"));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->function, "post");
  EXPECT_EQ(place->index, 1u);
  EXPECT_EQ(place->count, 3u);
  const std::string lambda = "auto f = [](std::size_t maxBytes) {";
  EXPECT_FALSE(parameterAt(lambda, lambda.find("maxBytes")));
}

}  // namespace
}  // namespace kestro
