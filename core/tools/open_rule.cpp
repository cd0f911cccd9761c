/*
 * Sorts a trimmed target into an absolute path, a "file:" address or a web address. The first two
 * meet in one file check, which goes from the text of the path to its place on disk and then to an
 * open descriptor. It stops at the first refusal, so the caller's type check sees only a file that
 * passed the rest. Nothing is kept between calls.
 */
#include "core/tools/open_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fs/open_without_links.h"
#include "core/text/text.h"
#include "core/tools/path_safety.h"
#include "core/tools/percent_encoding.h"
#include "core/tools/url_host.h"

namespace kestro::OpenRule {

namespace {

constexpr std::size_t kShownCharacters = 120;

Verdict refused(std::string_view what, std::string_view why) {
  // Counts and cuts by characters, not bytes, so a long name is not split inside a UTF-8 sequence.
  std::string shown = text::characterCount(what) > kShownCharacters ? text::prefix(what, kShownCharacters) + "\u2026"
                                                                    : std::string(what);
  return {std::nullopt, "Kestro didn't open " + shown + " \u2014 " + std::string(why) + "."};
}

// The absolute path a "file:" address names (on this machine), if it names one.
std::optional<std::string> fileAddressPath(std::string_view address) {
  // Relies on the caller having seen the five characters of "file:", in any letter case.
  std::string_view rest = address.substr(5);  // after "file:"
  if (text::startsWith(rest, "//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string host = text::asciiLower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  // A bare "?" or "#" would start a query or fragment, so a name holding one must write it as
  // "%3F" or "%23"; this test therefore comes before the decoding.
  if (!text::startsWith(rest, "/") || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return percentDecoded(rest);
}

Verdict judgeFile(const std::string& path, const PrivateFiles::Places& places, const TypeCheck& typeCheck) {
  if (PathSafety::holdsControlCharacter(path)) return refused("that path", "it holds a control character");
  // Kept beside the resolved path, because a file reached through a hidden link, such as
  // "~/.shortcut/memo.txt", is private by the name given even when it really lies in Documents.
  const std::string standardized = text::standardizedPath(path);
  const std::size_t slash = standardized.rfind('/');
  const std::string name = standardized.substr(slash + 1);
  if (name.empty()) return refused(path, "it's a folder, not a document");
  // The folders on the way are resolved once; the file itself must be no link.
  const std::optional<std::string> folder = PathSafety::resolvedPath(slash == 0 ? "/" : standardized.substr(0, slash), places.home);
  if (!folder) return refused(path, "Kestro couldn't follow the folders on the way to it");
  // A file straight below the root has "/" as its folder, which is dropped here so that "/a"
  // doesn't become "//a".
  const std::string real = (*folder == "/" ? std::string() : *folder) + "/" + name;
  const auto inside = [&](const std::string& folder) { return PrivateFiles::inPlace(real, folder, places.home); };
  if ((places.home.empty() || !inside(places.home)) &&
      std::none_of(places.outputFolders.begin(), places.outputFolders.end(), inside))
    return refused(path, "it's outside your home folder");
  // What is never read for the model is never shown either: the desktop's window would put it
  // where the screen and window tools read.
  if (const std::optional<PrivateFiles::Kind> kind = PrivateFiles::classify(real, places, standardized))
    return refused(path, PrivateFiles::reason(*kind));

  const fs::OpenFile file = fs::openWithoutLinks(real);
  // errno still belongs to the open here; another call in between could change it.
  if (!file) {
    if (errno == ELOOP) return refused(path, "it's a link, and Kestro opens only a file itself");
    if (errno == ENOENT || errno == ENOTDIR) return refused(path, "there's no file there");
    return refused(path, "Kestro couldn't read it to check that it's a document");
  }
  // The mode and the bytes below come from the open descriptor, so they describe one file even if
  // the path is replaced meanwhile.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return refused(path, "Kestro couldn't read it to check that it's a document");
  if (S_ISDIR(info.st_mode)) return refused(path, "it's a folder, not a document");
  if (!S_ISREG(info.st_mode)) return refused(path, "it isn't a regular file");
  if ((info.st_mode & 0111) != 0) return refused(path, "it's marked executable, so opening it could run it");

  std::string head(kTypedBytes, '\0');
  std::size_t got = 0;
  // One read may return less than asked, so it goes on until the head is full or the file ends. A
  // two-byte file leaves `got` at 2, and the head is then cut to match, without padding zeros.
  while (got < head.size()) {
    const ssize_t n = ::pread(file.get(), head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(path, "Kestro couldn't read it to check that it's a document");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  if (const std::optional<std::string> why = typeCheck(name, head)) return refused(path, *why);
  return {"file://" + percentEncoded(real, "/!$&'()*+,;=:@"), {}};
}

}  // namespace

Verdict judge(std::string_view target, const PrivateFiles::Places& places, const TypeCheck& typeCheck) {
  const std::string given = text::trimmed(target);
  if (given.empty()) return refused("an empty address", "there's nothing to open");
  if (text::startsWith(given, "/")) return judgeFile(given, places, typeCheck);
  const std::string lower = text::asciiLower(given.substr(0, std::min<std::size_t>(given.size(), 8)));
  if (text::startsWith(lower, "file:")) {
    const std::optional<std::string> path = fileAddressPath(given);
    if (!path) return refused(given, "it isn't the address of a file on this computer");
    return judgeFile(*path, places, typeCheck);
  }
  const std::size_t colon = given.find(':');
  // Without a colon the scheme is empty and the target falls through to the last refusal, as
  // "~/Documents/a.pdf" does.
  const std::string scheme = colon == std::string::npos ? std::string() : text::asciiLower(given.substr(0, colon));
  if (scheme == "http" || scheme == "https") {
    const std::optional<std::string> host = urlHost(given);
    if (!host) return refused(given, "it isn't a valid web address");
    if (host->empty()) return refused(given, "the web address has no host");
    return {given, {}};
  }
  return refused(given, "Kestro opens only web pages (http and https) and documents on this computer");
}

}  // namespace kestro::OpenRule
