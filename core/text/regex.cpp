#include "core/text/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>

namespace kestro::text {

struct Regex::Impl {
  // A compiled pattern is immutable and may make matchers on several threads at once, so copies
  // of a Regex share it.
  std::shared_ptr<const icu::RegexPattern> pattern;
  std::string error;
};

namespace {

const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

icu::UnicodeString toUnicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

bool tooLong(std::string_view s) {
  return s.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2);
}

// Maps UTF-16 indexes of the converted subject back to byte offsets of the UTF-8 subject. ICU
// converts each ill-formed sequence to one U+FFFD, exactly as U8_NEXT steps over it, so the
// mapping stays exact for invalid input too. Queries mostly grow, so the walk resumes where the
// last one stopped; a query behind it (a group captured by a look-ahead before the next match)
// resumes from the current match's start, and only one behind that from the beginning.
class OffsetMap {
 public:
  explicit OffsetMap(std::string_view s) : s_(s) {}

  std::size_t byteOffset(int32_t utf16Index) {
    if (utf16Index < unit_) {
      if (utf16Index >= floorUnit_) {
        unit_ = floorUnit_;
        byte_ = floorByte_;
      } else {
        unit_ = floorUnit_ = 0;
        byte_ = floorByte_ = 0;
      }
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(s_.data());
    const std::size_t n = s_.size();
    while (unit_ < utf16Index && byte_ < n) {
      UChar32 c;
      U8_NEXT(p, byte_, n, c);
      unit_ += (c > 0xFFFF) ? 2 : 1;
    }
    return byte_;
  }

  // Remembers the last answer as the place to resume from when a query goes back.
  void markFloor() {
    floorUnit_ = unit_;
    floorByte_ = byte_;
  }

 private:
  std::string_view s_;
  std::size_t byte_ = 0;
  int32_t unit_ = 0;
  std::size_t floorByte_ = 0;
  int32_t floorUnit_ = 0;
};

// One matcher over one subject: the subject in UTF-16 (ICU's fast path) and its offset map.
class Search {
 public:
  Search(const icu::RegexPattern& pattern, std::string_view subject)
      : subject_(subject), text_(toUnicode(subject)), map_(subject) {
    UErrorCode status = U_ZERO_ERROR;
    matcher_.reset(pattern.matcher(text_, status));
    if (U_FAILURE(status)) matcher_.reset();
  }

  bool ok() const { return matcher_ != nullptr; }
  icu::RegexMatcher& matcher() { return *matcher_; }

  bool find() {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    return found && U_SUCCESS(status);
  }

  RegexMatch current() {
    RegexMatch m;
    UErrorCode status = U_ZERO_ERROR;
    m.byteStart = map_.byteOffset(matcher_->start(status));
    map_.markFloor();
    m.byteEnd = map_.byteOffset(matcher_->end(status));
    m.text = std::string(subject_.substr(m.byteStart, m.byteEnd - m.byteStart));
    const int32_t groups = matcher_->groupCount();
    m.groups.reserve(static_cast<std::size_t>(groups));
    for (int32_t g = 1; g <= groups; ++g) {
      status = U_ZERO_ERROR;
      const int32_t start = matcher_->start(g, status);
      const int32_t end = matcher_->end(g, status);
      if (U_FAILURE(status) || start < 0) {
        m.groups.emplace_back(std::nullopt);
        continue;
      }
      const std::size_t byteStart = map_.byteOffset(start);
      const std::size_t byteEnd = map_.byteOffset(end);
      m.groups.emplace_back(std::string(subject_.substr(byteStart, byteEnd - byteStart)));
    }
    return m;
  }

 private:
  std::string_view subject_;
  icu::UnicodeString text_;  // must outlive the matcher, which refers to it
  OffsetMap map_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  uint32_t icuFlags = 0;
  if (flags & CaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
  if (flags & Multiline) icuFlags |= UREGEX_MULTILINE;
  if (flags & DotAll) icuFlags |= UREGEX_DOTALL;
  if (flags & Comments) icuFlags |= UREGEX_COMMENTS;
  if (tooLong(pattern)) {
    impl_->error = "the pattern is too long";
    return;
  }
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(toUnicode(pattern), icuFlags, where, status));
  if (U_FAILURE(status) || compiled == nullptr) {
    impl_->error = std::string("the pattern does not compile (") + u_errorName(status);
    if (where.offset >= 0) {
      impl_->error += " at line " + std::to_string(where.line) + ", offset " + std::to_string(where.offset);
    }
    impl_->error += ")";
    return;
  }
  impl_->pattern = std::move(compiled);
}

Regex::~Regex() = default;
Regex::Regex(const Regex& other) : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
Regex& Regex::operator=(const Regex& other) {
  if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
  return *this;
}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::isValid() const { return impl_ != nullptr && impl_->pattern != nullptr; }

const std::string& Regex::error() const { return impl_ ? impl_->error : emptyText(); }

bool Regex::search(std::string_view subject) const {
  if (!isValid() || tooLong(subject)) return false;
  Search s(*impl_->pattern, subject);
  return s.ok() && s.find();
}

bool Regex::fullMatch(std::string_view subject) const {
  if (!isValid() || tooLong(subject)) return false;
  Search s(*impl_->pattern, subject);
  if (!s.ok()) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool matched = s.matcher().matches(status);
  return matched && U_SUCCESS(status);
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view subject) const {
  if (!isValid() || tooLong(subject)) return std::nullopt;
  Search s(*impl_->pattern, subject);
  if (!s.ok() || !s.find()) return std::nullopt;
  return s.current();
}

std::vector<RegexMatch> Regex::allMatches(std::string_view subject) const {
  std::vector<RegexMatch> out;
  if (!isValid() || tooLong(subject)) return out;
  Search s(*impl_->pattern, subject);
  if (!s.ok()) return out;
  // ICU's find() steps past empty matches itself, so this loop always ends.
  while (s.find()) out.push_back(s.current());
  return out;
}

void Regex::forEachMatch(std::string_view subject, const std::function<bool(RegexMatch&)>& visit) const {
  if (!isValid() || tooLong(subject)) return;
  Search s(*impl_->pattern, subject);
  if (!s.ok()) return;
  while (s.find()) {
    RegexMatch match = s.current();
    if (!visit(match)) return;
  }
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  if (!isValid() || tooLong(subject) || tooLong(replacement)) return std::string(subject);
  Search s(*impl_->pattern, subject);
  if (!s.ok()) return std::string(subject);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString result = s.matcher().replaceAll(toUnicode(replacement), status);
  // A replacement naming a group the pattern lacks changes nothing rather than half the text.
  if (U_FAILURE(status)) return std::string(subject);
  std::string out;
  result.toUTF8String(out);
  return out;
}

std::string Regex::replaceAllLiteral(std::string_view subject, std::string_view replacement) const {
  std::string escaped;
  escaped.reserve(replacement.size());
  for (char c : replacement) {
    if (c == '\\' || c == '$') escaped += '\\';
    escaped += c;
  }
  return replaceAll(subject, escaped);
}

}  // namespace kestro::text
