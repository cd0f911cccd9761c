/*
 * Loads and saves one JSON configuration file under a lock, and wraps the decoded value in a
 * snapshot for callers that know only the interface. The public loadConfig, writeConfig and update
 * take the lock, then hand over to loadUnlocked and writeUnlocked, which expect it to be held. A
 * load answers trouble with the seed configuration, while a write answers it with a sentence.
 * Snapshots work on their own copy and touch neither the file nor the lock.
 */
#include "app/mcp/mcp_config_store.h"

#include <QDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/base/user_defaults.h"
#include "core/fs/store_file.h"
#include "app/mcp/composio_device_identity.h"
#include "core/fs/atomic_file.h"
#include "core/shell/support_folder.h"

namespace kestro {

std::optional<MCPServerConfig> MCPConfigSnapshot::configOf(const McpConfig& snapshot) {
  // The cast gives null for an empty pointer as well as for another kind of snapshot, so both end
  // in nullopt.
  if (const auto* ours = dynamic_cast<const MCPConfigSnapshot*>(snapshot.get())) return ours->config_;
  return std::nullopt;
}

std::vector<std::string> MCPConfigSnapshot::serverIDs() const {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : config_.mcpServers) ids.push_back(id);
  return ids;
}

bool MCPConfigSnapshot::isEnabled(const std::string& serverID) const {
  const auto it = config_.mcpServers.find(serverID);
  return it != config_.mcpServers.end() && it->second.enabled;
}

bool MCPConfigSnapshot::hasConnectedAppProvisioning(const std::string& serverID) const {
  const auto it = config_.mcpServers.find(serverID);
  return it != config_.mcpServers.end() && it->second.composio.has_value();
}

// None stands for an unknown id as well as for an entry without an address; callers cannot tell
// the two apart.
std::optional<std::string> MCPConfigSnapshot::url(const std::string& serverID) const {
  const auto it = config_.mcpServers.find(serverID);
  if (it == config_.mcpServers.end()) return std::nullopt;
  return it->second.url;
}

std::shared_ptr<const McpConfiguration> MCPConfigSnapshot::resolved(const std::string& appResourcePath) const {
  return make(config_.resolved(appResourcePath, QDir::homePath().toStdString()));
}

// The mutex keeps out threads using the same store object. The flock keeps out other processes and
// other store objects on the same file, since each Lock opens its own descriptor.
class MCPConfigStore::Lock {
 public:
  Lock(std::recursive_mutex& mutex, const std::filesystem::path& file) : guard_(mutex) {
    std::error_code ignored;
    // O_CREAT makes the lock file but not its folder, which may not exist before the first load.
    std::filesystem::create_directories(file.parent_path(), ignored);
    // The lock has a file of its own because the configuration file may be moved aside while the
    // lock is held, and a lock on it would go along.
    const std::string lockPath = file.string() + ".lock";
    fd_ = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      // A signal can end the wait early with EINTR; only then is it tried again.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  // The body runs before guard_ is destroyed, so the file lock goes first and the mutex last.
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the advisory lock
  }

 private:
  std::lock_guard<std::recursive_mutex> guard_;
  int fd_ = -1;
};

MCPConfigStore::MCPConfigStore(std::filesystem::path file, DeviceUserID deviceUserID)
    : file_(std::move(file)), deviceUserID_(std::move(deviceUserID)) {}

MCPConfigStore& MCPConfigStore::shared() {
  // Never deleted, so the store stays usable while other statics are destroyed at exit. The device
  // id is asked for only when a seed is built, not here.
  static MCPConfigStore* store = new MCPConfigStore(supportFolder() / "mcp-servers.json", [] {
    return ComposioDeviceIdentity::deviceUserID(UserDefaults::standard());
  });
  return *store;
}

bool MCPConfigStore::isSafeToRead(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return false;
  if (status.st_uid != ::getuid()) return false;
  // Only the write bits of group and others count: 0644 & 022 is 0 and passes, 0664 & 022 is 020
  // and fails.
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

bool pathExists(const std::filesystem::path& path) {
  struct stat status {};
  // lstat also finds a link whose target is gone, so a load refuses such a link instead of taking
  // the file for missing and writing the seed.
  return ::lstat(path.c_str(), &status) == 0;
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

// Why the file cannot be used as it is; none when it reads and decodes.
std::optional<std::string> unusable(const std::filesystem::path& path) {
  if (!MCPConfigStore::isSafeToRead(path)) return "unsafe";
  const fs::FileRead read = fs::readRegularFile(path, MCPConfigStore::maxFileBytes);
  if (read.status == fs::ReadStatus::tooLarge) return "too large";
  if (read.status != fs::ReadStatus::ok) return "unreadable";
  if (std::holds_alternative<MCPConfigError>(MCPServerConfig::decode(read.bytes))) return "undecodable";
  return std::nullopt;
}

}  // namespace

MCPServerConfig MCPConfigStore::loadConfig() {
  Lock lock(mutex_, file_);
  return loadUnlocked();
}

MCPServerConfig MCPConfigStore::loadUnlocked() {
  const std::string path = file_.string();
  // A file larger than any configuration is not read at all: moved aside, and the seed written.
  struct stat info {};
  // Exactly 4194304 bytes still passes; one more is too many. Once the file has been moved, the
  // test below finds nothing there and writes the seed.
  if (isSafeToRead(file_) && ::lstat(file_.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > maxFileBytes)
    fs::setAsideDamaged(file_, "MCP servers",
                        "the file is " + std::to_string(info.st_size) + " bytes, more than the " +
                            std::to_string(maxFileBytes) + " this store reads");
  if (!pathExists(file_)) {
    MCPServerConfig seed = MCPServerConfig::seedDefault(deviceUserID_());
    writeUnlocked(seed);
    return seed;
  }
  if (!isSafeToRead(file_)) {
    say("MCP: refusing to read " + path +
        " \u2014 must be a regular file owned by the current user, mode <= 0644. Using seed default.");
    return MCPServerConfig::seedDefault(deviceUserID_());
  }
  const fs::FileRead read = fs::readRegularFile(file_, maxFileBytes);
  if (read.status != fs::ReadStatus::ok) {
    say("MCP: failed to read " + path + ": The file could not be read. \u2014 using seed default");
    return MCPServerConfig::seedDefault(deviceUserID_());
  }
  auto decoded = MCPServerConfig::decode(read.bytes);
  if (const auto* error = std::get_if<MCPConfigError>(&decoded)) {
    say("MCP: failed to read " + path + ": " + error->description() + " \u2014 using seed default");
    return MCPServerConfig::seedDefault(deviceUserID_());
  }
  return std::get<MCPServerConfig>(std::move(decoded));
}

std::optional<std::string> MCPConfigStore::writeConfig(const MCPServerConfig& config) {
  Lock lock(mutex_, file_);
  return writeUnlocked(config);
}

std::optional<std::string> MCPConfigStore::writeUnlocked(const MCPServerConfig& config) {
  // Existence is tested first because isSafeToRead also fails for a missing file, which would then
  // count as unusable with nothing to move.
  if (pathExists(file_) && unusable(file_)) {
    const std::optional<std::filesystem::path> aside = fs::moveAside(file_, std::chrono::system_clock::now());
    if (!aside) {
      return "The file " + file_.string() + " can\u2019t be used and couldn\u2019t be moved aside, so it was left as it is.";
    }
    std::cerr << "MCP: moved the unusable " << file_.string() << " aside to " << aside->string() << std::endl;
  }
  if (std::optional<fs::WriteError> error = fs::writeAtomically(file_, config.encode(), fs::FileMode::Private)) {
    return error->message;
  }
  return std::nullopt;
}

std::variant<MCPServerConfig, std::string> MCPConfigStore::update(const std::function<void(MCPServerConfig&)>& change) {
  Lock lock(mutex_, file_);
  MCPServerConfig config = loadUnlocked();
  // Runs with the lock held, so it must not call back into this store: a second Lock would wait
  // for the first. After a fallback the change applies to the seed, and the write moves the
  // rejected file aside.
  change(config);
  if (std::optional<std::string> error = writeUnlocked(config)) return *error;
  return config;
}

McpConfig MCPConfigStore::load() { return MCPConfigSnapshot::make(loadConfig()); }

bool MCPConfigStore::write(const McpConfig& config) {
  const std::optional<MCPServerConfig> ours = MCPConfigSnapshot::configOf(config);
  // False covers both a snapshot of another kind and a failed write; writeConfig returns a value
  // only on failure.
  return ours && !writeConfig(*ours).has_value();
}

}  // namespace kestro
