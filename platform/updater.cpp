/*
 * Orders dotted version strings and supplies an updater that offers no updates. A comparison
 * splits both strings at their dots and walks the parts from the left, and the first unequal pair
 * decides. Pairs made only of digits compare by value, other pairs as text.
 */
#include "platform/updater.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kestro::platform {

namespace {

std::vector<std::string_view> parts(std::string_view version) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The test includes the end itself, so a trailing dot gives a last empty part: "1." yields "1"
  // and "". An empty version yields one empty part.
  while (start <= version.size()) {
    const std::size_t dot = version.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? version.size() : dot;
    out.push_back(version.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

bool isNumber(std::string_view text) {
  // isdigit is undefined for negative values other than EOF, which a plain char may hold, hence
  // the cast.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

int compareNumbers(std::string_view a, std::string_view b) {
  // Leading zeros do not count; then the longer number is the larger.
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Digit strings of equal length sort as text just as their numbers do, so nothing is converted
  // and a long number cannot overflow.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

class UnavailableUpdater final : public Updater {
 public:
  std::optional<std::string> unavailableReason() const override { return std::string(kUpdatesUnavailableOnLinux); }
  bool automaticallyChecksForUpdates() const override { return false; }
  void setAutomaticallyChecksForUpdates(bool) override {}
  bool automaticallyDownloadsUpdates() const override { return false; }
  void setAutomaticallyDownloadsUpdates(bool) override {}
  void checkForUpdates() override {}
  std::string runningBuild() const override { return "0"; }
};

}  // namespace

int Updater::compareVersions(std::string_view a, std::string_view b) {
  const auto left = parts(a);
  const auto right = parts(b);
  const std::size_t count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    // A missing part counts as 0, so "1.2" equals "1.2.0". "1.10" comes after "1.9" because 10 and
    // 9 compare as numbers.
    const std::string_view x = i < left.size() ? left[i] : std::string_view("0");
    const std::string_view y = i < right.size() ? right[i] : std::string_view("0");
    int c = 0;
    if (isNumber(x) && isNumber(y)) {
      c = compareNumbers(x, y);
    } else {
      // One part that is not a number makes the whole pair compare as text, so "0b" comes after
      // "0".
      const int t = x.compare(y);
      c = t < 0 ? -1 : (t > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  return 0;
}

std::unique_ptr<Updater> makeSystemUpdater() { return std::make_unique<UnavailableUpdater>(); }

}  // namespace kestro::platform
