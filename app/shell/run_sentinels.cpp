#include "app/shell/run_sentinels.h"

#include <signal.h>

#include <charconv>
#include <climits>
#include <system_error>

#include "core/fs/atomic_file.h"
#include "core/fs/private_folder.h"
#include "core/text/text.h"

namespace kestro::RunSentinels {

bool processIsAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

std::filesystem::path ownSentinelURL(const std::filesystem::path& folder, long pid) {
  return folder / ("pid-" + std::to_string(pid));
}

std::string dateDescription(WallTime at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return buffer;
}

namespace {

// The process id a sentinel's name carries: "pid-" and a positive decimal within 32 bits
// (signs, spaces and zero name no process of another instance).
std::optional<long> pidOf(const std::string& name) {
  if (!text::startsWith(name, "pid-")) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(4);
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  long value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end != rest.data() + rest.size() || value <= 0 || value > INT32_MAX) return std::nullopt;
  return value;
}

}  // namespace

void checkUncleanExitAndArmSentinel(const Services& services, WallTime now) {
  (void)fs::createPrivateDirectories(services.folder);
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(services.folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  auto alive = services.isAlive ? services.isAlive : processIsAlive;
  for (const auto& entry : entries) {
    const std::optional<long> pid = pidOf(entry.filename().string());
    if (!pid || alive(*pid)) continue;
    const std::string content = fs::readFile(entry).value_or("");
    if (services.systemLog)
      services.systemLog("[Kestro] previous instance (pid " + std::to_string(*pid) + ") exited uncleanly: " +
                         text::trimmed(content));
    if (services.receipts)
      services.receipts("unclean_exit", {{"previous_run", "pid " + std::to_string(*pid) + " " + text::prefix(content, 50)}},
                        false, std::nullopt);
    std::filesystem::remove(entry, ec);
  }
  (void)fs::writeAtomically(ownSentinelURL(services.folder, services.pid), dateDescription(now), fs::FileMode::Private);
}

void clearRunSentinel(const std::filesystem::path& folder, long pid) {
  std::error_code ec;
  std::filesystem::remove(ownSentinelURL(folder, pid), ec);
}

}  // namespace kestro::RunSentinels
