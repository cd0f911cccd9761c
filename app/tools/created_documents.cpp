/*
 * Keeps a locked set of standardised paths plus the latest one. Recording and looking up
 * standardise in the same way, so two spellings of a path meet in one entry.
 */
#include "app/tools/created_documents.h"

#include "core/text/text.h"

#include <sys/stat.h>

namespace kestro {

namespace {

// Absent for a broken escape or a result that is not UTF-8 (the text is then used as given).
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // A % needs two more characters: "%4" gives up here, while "%41" yields 4 * 16 + 1 = 65, the
    // letter A.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!text::isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace

CreatedDocuments& CreatedDocuments::shared() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static CreatedDocuments* documents = new CreatedDocuments();
  return *documents;
}

void CreatedDocuments::markCreated(const std::string& path) {
  const std::string standardized = text::standardizedPath(path);
  std::lock_guard lock(mutex_);
  paths_.insert(standardized);
  mostRecent_ = standardized;
}

bool CreatedDocuments::isCreated(const std::string& path) const {
  const std::string standardized = text::standardizedPath(path);
  std::lock_guard lock(mutex_);
  return paths_.count(standardized) > 0;
}

std::optional<std::string> CreatedDocuments::lastCreated() const {
  std::optional<std::string> recent;
  {
    std::lock_guard lock(mutex_);
    recent = mostRecent_;
  }
  // The disk is asked after the lock is released, so a slow file system does not hold up other
  // threads.
  struct stat st {};
  if (!recent || ::stat(recent->c_str(), &st) != 0) return std::nullopt;
  return recent;
}

std::optional<std::string> CreatedDocuments::sessionCreatedFile(std::string_view rawURL) const {
  if (!text::startsWith(text::asciiLower(rawURL.substr(0, 7)), "file://")) return std::nullopt;
  // The match above guarantees at least seven characters, so this cannot throw; the substr before
  // it clips shorter input.
  const std::string_view encoded = rawURL.substr(7);
  const std::optional<std::string> decoded = percentDecode(encoded);
  const std::string path = text::standardizedPath(decoded ? *decoded : std::string(encoded));
  std::lock_guard lock(mutex_);
  if (paths_.count(path) == 0) return std::nullopt;
  return path;
}

}  // namespace kestro
