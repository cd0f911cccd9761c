#pragma once
// ICU regular expressions. Patterns are ICU syntax; std::regex is never used in Kestro.
// A Regex is immutable after construction and safe to share between threads (each call makes
// its own matcher).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::text {

// Offsets are UTF-8 byte offsets into the subject as given, also when it holds invalid UTF-8
// (each bad sequence then matches as one U+FFFD).
struct RegexMatch {
  std::string text;                              // the whole match
  std::vector<std::optional<std::string>> groups;  // capture groups 1..n (absent when not taken)
  std::size_t byteStart = 0;                     // byte offsets into the subject
  std::size_t byteEnd = 0;
};

class Regex {
 public:
  enum Flag : unsigned {
    None = 0,
    CaseInsensitive = 1u << 0,
    Multiline = 1u << 1,      // ^ and $ match at line ends
    DotAll = 1u << 2,         // . matches line terminators
    Comments = 1u << 3,
  };

  explicit Regex(std::string_view pattern, unsigned flags = None);
  ~Regex();
  Regex(const Regex&);
  Regex& operator=(const Regex&);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // False when the pattern did not compile; every query then answers "no match" (replacements
  // answer the subject unchanged). Subjects over 1 GiB are treated the same way.
  bool isValid() const;
  const std::string& error() const;

  // True when the pattern matches anywhere in the subject.
  bool search(std::string_view subject) const;
  // True when the pattern matches the whole subject.
  bool fullMatch(std::string_view subject) const;
  std::optional<RegexMatch> firstMatch(std::string_view subject) const;
  std::vector<RegexMatch> allMatches(std::string_view subject) const;
  // Visits the matches in order until the visitor answers false: a scan that needs only the first
  // few matches of a long subject stops there.
  void forEachMatch(std::string_view subject, const std::function<bool(RegexMatch&)>& visit) const;
  // Replaces every match; the replacement uses ICU's $1 group syntax (and \$ for a dollar).
  // A replacement that names a group the pattern lacks leaves the subject unchanged.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;
  // Replaces every match with a literal text (no group substitution).
  std::string replaceAllLiteral(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestro::text
