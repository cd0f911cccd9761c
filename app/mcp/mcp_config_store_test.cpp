/*
 * Runs the store against real files in a temporary home, checking what a load returns, prints and
 * leaves on disk, and what a write moves out of the way first. The fixture plants a file with a
 * chosen content and mode, and recognises files set aside by the marker in their names. Expected
 * seeds are built with the same fixed device id the fixture gives its stores. Printed text is
 * captured around the call that causes it.
 */
#include "app/mcp/mcp_config_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"

namespace kestro {
namespace {

namespace stdfs = std::filesystem;

class MCPConfigStoreTest : public ::testing::Test {
 protected:
  stdfs::path file() const { return home.path() / "mcp" / "mcp-servers.json"; }
  // The store holds a mutex and can be neither copied nor moved, so it has to be built directly in
  // the return statement; returning a named local would not compile.
  MCPConfigStore makeStore() { return MCPConfigStore(file(), [] { return std::string("kestro-device"); }); }
  static mode_t modeOf(const stdfs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    // Drops the file type bits and keeps the permissions: 0100600 becomes 0600. A missing file
    // gives 0, as status starts zeroed.
    return status.st_mode & 07777;
  }
  void put(const std::string& content, mode_t mode) {
    stdfs::create_directories(file().parent_path());
    // The stream is closed at the end of this statement. The mode is set afterwards because the
    // umask trims that of a new file and an existing file keeps its old one.
    std::ofstream(file()) << content;
    ::chmod(file().c_str(), mode);
  }
  std::vector<stdfs::path> asideFiles() const {
    std::vector<stdfs::path> found;
    // The iterator throws when the folder is missing, so a put, load or write has to come first.
    for (const auto& item : stdfs::directory_iterator(file().parent_path())) {
      if (item.path().filename().string().find(".damaged-") != std::string::npos) found.push_back(item.path());
    }
    return found;
  }

  testing::TempHome home;
};

TEST_F(MCPConfigStoreTest, FirstLoadWritesTheSeedPrivately) {
  MCPConfigStore store = makeStore();
  const MCPServerConfig config = store.loadConfig();
  EXPECT_EQ(config, MCPServerConfig::seedDefault("kestro-device"));
  ASSERT_TRUE(stdfs::exists(file()));
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(fs::readFile(file()), config.encode());
  // Read back, the unminted entry has an empty address instead of none; it means the same.
  MCPServerConfig reread = store.loadConfig();
  EXPECT_EQ(reread.mcpServers.at("composio").url, "");
  reread.mcpServers.at("composio").url.reset();
  EXPECT_EQ(reread, config);
}

TEST_F(MCPConfigStoreTest, RefusesUnsafeFilesWithTheExactLineAndNeverOverwritesThem) {
  const std::string original = R"({"mcpServers":{"x":{"command":"/usr/bin/true"}}})";
  // The content decodes, so the group write bit in 0664 is the only ground for refusal.
  put(original, 0664);
  MCPConfigStore store = makeStore();
  ::testing::internal::CaptureStdout();
  const MCPServerConfig loaded = store.loadConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MCP: refusing to read " + file().string() +
                " \u2014 must be a regular file owned by the current user, mode <= 0644. Using seed default.\n");
  EXPECT_EQ(loaded, MCPServerConfig::seedDefault("kestro-device"));
  EXPECT_EQ(fs::readFile(file()), original);

  // The next write moves the refused file aside first.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.writeConfig(loaded), std::nullopt);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const auto aside = asideFiles();
  // Stops the test here if nothing was moved, as the next lines index the list.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::readFile(aside[0]), original);
  EXPECT_NE(said.find(aside[0].string()), std::string::npos) << said;
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(MCPConfigStoreTest, SymbolicLinkIsRefusedAndTheTargetKept) {
  const stdfs::path target = home.path() / "elsewhere.json";
  std::ofstream(target) << R"({"mcpServers":{}})";
  ::chmod(target.c_str(), 0600);
  stdfs::create_directories(file().parent_path());
  stdfs::create_symlink(target, file());
  EXPECT_FALSE(MCPConfigStore::isSafeToRead(file()));
  // The target passes by itself, which shows that the refusal comes from the link.
  EXPECT_TRUE(MCPConfigStore::isSafeToRead(target));
  MCPConfigStore store = makeStore();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(store.loadConfig(), MCPServerConfig::seedDefault("kestro-device"));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("MCP: refusing to read "), std::string::npos);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.writeConfig(MCPServerConfig{}), std::nullopt);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(stdfs::is_symlink(file()));
  // The write replaced the link and did not go through it, or the target would have changed.
  EXPECT_EQ(fs::readFile(target), R"({"mcpServers":{}})");
}

TEST_F(MCPConfigStoreTest, ModesThatPassAndFail) {
  // Read and execute bits make no difference: 0755 & 022 is 0. Of the modes refused below, 0664
  // has the group write bit, 0646 that of others and 0666 both.
  for (mode_t mode : {0600, 0644, 0700, 0755}) {
    put("{}", mode);
    EXPECT_TRUE(MCPConfigStore::isSafeToRead(file())) << std::oct << mode;
  }
  for (mode_t mode : {0664, 0646, 0666}) {
    put("{}", mode);
    EXPECT_FALSE(MCPConfigStore::isSafeToRead(file())) << std::oct << mode;
  }
  // A folder exists but is no regular file; the missing path below already fails at lstat.
  EXPECT_FALSE(MCPConfigStore::isSafeToRead(file().parent_path()));
  EXPECT_FALSE(MCPConfigStore::isSafeToRead(home.path() / "missing"));
}

TEST_F(MCPConfigStoreTest, UndecodableFileGivesTheSeedAndIsMovedAsideOnWrite) {
  // Valid JSON with an accepted mode, but the entry is an array where an object belongs, so only
  // decoding can fail.
  put(R"({"mcpServers":{"bad":[]}})", 0600);
  MCPConfigStore store = makeStore();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(store.loadConfig(), MCPServerConfig::seedDefault("kestro-device"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MCP: failed to read " + file().string() +
                ": The server entry \u201Cbad\u201D is not usable. \u2014 using seed default\n");
  ::testing::internal::CaptureStderr();
  // The load inside update falls back to the seed, "a" is added to that, and the write then moves
  // the undecodable file aside.
  const auto updated = store.update([](MCPServerConfig& config) { config.mcpServers["a"] = MCPServerEntry::local("/bin/a"); });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<MCPServerConfig>(updated));
  EXPECT_EQ(asideFiles().size(), 1u);
  EXPECT_EQ(std::get<MCPServerConfig>(updated).mcpServers.size(), 2u);  // the seed and "a"
}

// A file far larger than any configuration (3 GB took 3.1 GB of memory and 16 s to quit) is
// moved aside unread, with a message, and the seed takes its place.
TEST_F(MCPConfigStoreTest, OversizeFileIsMovedAsideUnread) {
  put(R"({"mcpServers":{}})", 0600);
  // Grows the file with zero bytes to 4194305, the smallest size that is too large.
  stdfs::resize_file(file(), MCPConfigStore::maxFileBytes + 1);
  MCPConfigStore store = makeStore();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store.loadConfig(), MCPServerConfig::seedDefault("kestro-device"));
  // This message arrives on standard error, unlike the refusals above, which a load prints on
  // standard output.
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Kestro: MCP servers: the file is 4194305 bytes, more than the 4194304 this store reads; moved " +
                      file().string() + " aside"),
            std::string::npos)
      << said;
  ASSERT_EQ(asideFiles().size(), 1u);
  // The full size shows that the file was moved whole, not cut to the limit.
  EXPECT_EQ(stdfs::file_size(asideFiles().at(0)), MCPConfigStore::maxFileBytes + 1);
  EXPECT_EQ(fs::readFile(file()), MCPServerConfig::seedDefault("kestro-device").encode());
}

TEST_F(MCPConfigStoreTest, ConcurrentUpdatesKeepEveryEdit) {
  MCPConfigStore first = makeStore();
  // It has its own mutex, so between the two stores only the file lock keeps the updates apart.
  MCPConfigStore second = makeStore();  // another writer of the same file
  first.loadConfig();
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // The number w is captured by value because the loop changes it while the threads run; the
    // stores can be captured by reference since every thread is joined before they go.
    writers.emplace_back([&, w] {
      MCPConfigStore& store = w % 2 == 0 ? first : second;
      for (int i = 0; i < 10; ++i) {
        store.update([&](MCPServerConfig& config) {
          // Keys run from "s0-0" to "s3-9" without a repeat, so a lost edit shows up as a missing
          // entry.
          config.mcpServers["s" + std::to_string(w) + "-" + std::to_string(i)] = MCPServerEntry::local("/bin/x");
        });
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // 4 writers with 10 edits each make 40, and the seed's own entry makes 41.
  EXPECT_EQ(first.loadConfig().mcpServers.size(), 41u);
}

TEST_F(MCPConfigStoreTest, SnapshotForTheAccountSide) {
  MCPConfigStore store = makeStore();
  MCPServerConfig config;
  config.mcpServers["c"] = ComposioProvisioner::defaultEntry("u");
  config.mcpServers["c"].url = "https://session";
  // The last argument turns the entry off, which isEnabled must still report after the trip
  // through the file.
  config.mcpServers["l"] = MCPServerEntry::local("/bin/a", {"${appResourcePath}/x"}, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(store.write(MCPConfigSnapshot::make(config)));
  const McpConfig loaded = store.load();
  EXPECT_EQ(loaded->serverIDs(), (std::vector<std::string>{"c", "l"}));
  EXPECT_TRUE(loaded->hasConnectedAppProvisioning("c"));
  EXPECT_FALSE(loaded->isEnabled("l"));
  EXPECT_EQ(loaded->url("c"), "https://session");
  // The interface has no access to arguments, so the snapshot is turned back into a configuration
  // first.
  const auto resolved = MCPConfigSnapshot::configOf(loaded->resolved("/res"));
  ASSERT_TRUE(resolved);
  // "${appResourcePath}/x" with "/res" as the folder becomes "/res/x".
  EXPECT_EQ(resolved->mcpServers.at("l").args, std::vector<std::string>{"/res/x"});
}

}  // namespace
}  // namespace kestro
