/*
 * Drives the store that keeps connected-app knowledge in one JSON file, through restore, save and
 * what happens to a file it cannot use. A restore fills a ComposioToolMemory and reports how it
 * went; a save goes out through the serial queue, so a test calls waitForWrites before it reads
 * the file back. Files that cannot be used are renamed within the same folder, and the tests find
 * them again by that name. The last test uses the process-wide memory instead of a fixture, so it
 * depends on that memory's first use and empties it at the end.
 */
#include "app/mcp/composio_knowledge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/base/serial_queue.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/fs/file_access_for_tests.h"
#include "core/mcp/composio_tool_memory.h"

namespace kestro {
namespace {

using Json = nlohmann::json;
using Restored = ComposioKnowledgeFile::Restored;

class KnowledgeFile : public ::testing::Test {
 protected:
  // The member order below matters: `file` is built from path(), which reads `home`, and from
  // `queue`, so both must exist before it and are destroyed after it.
  std::filesystem::path path() const { return home.path() / ComposioKnowledge::fileName; }
  std::vector<std::filesystem::path> aside() const {
    std::vector<std::filesystem::path> found;
    // Directory order is unspecified, so tests settle the number of entries before they look at
    // the first one.
    for (const auto& item : std::filesystem::directory_iterator(home.path()))
      if (item.path().filename().string().find(".damaged-") != std::string::npos) found.push_back(item.path());
    return found;
  }

  testing::TempHome home;
  SerialQueue queue{"kestro.composio-knowledge"};
  ComposioKnowledgeFile file{path(), queue};
};

TEST_F(KnowledgeFile, RoundTripWithTheMemorysCaps) {
  ComposioToolMemory empty;
  EXPECT_EQ(file.restore(empty), Restored::noFile);
  file.save(empty);
  file.waitForWrites();
  // Both sides are parsed, so member order and white space do not count. An empty memory still
  // writes its four arrays.
  EXPECT_EQ(Json::parse(*fs::readFile(path())),
            Json::parse(R"({"artifacts":[],"executedSlugs":[],"schemaSlugs":[],"slugs":[]})"));  // no "schemaTexts"
  struct stat status {};
  ASSERT_EQ(::stat(path().c_str(), &status), 0);
  // The mask drops the file-type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  Json big = {{"slugs", Json::array()}, {"artifacts", Json::array()}, {"schemaSlugs", Json::array()},
              {"executedSlugs", Json::array()}, {"schemaTexts", Json::object()}};
  // Gives actions 100 to 149. The newest 40 survive, so the first one saved is 110.
  for (int i = 0; i < 50; ++i) big["slugs"].push_back("GMAIL_ACTION_" + std::to_string(100 + i));
  // Seven artifacts numbered 0 to 6, of which the last five survive: the first one saved is number
  // 2, with its own time ending in 02.
  for (int i = 0; i < 7; ++i)
    big["artifacts"].push_back({{"url", "https://docs.example.com/d/" + std::to_string(i)},
                                {"label", "COMPOSIO_MULTI_EXECUTE_TOOL"},
                                {"recordedAt", "2026-03-05T14:07:0" + std::to_string(i) + "Z"}});
  // Numbers run from 1000 to 1249 and 200 are saved. The last saved schema slug is 1199, so here
  // the front of the list is kept, whereas `slugs` keeps its end.
  for (int i = 0; i < 250; ++i) {
    big["schemaSlugs"].push_back("SLACK_" + std::to_string(1000 + i));
    big["executedSlugs"].push_back("NOTION_" + std::to_string(1000 + i));
  }
  // Only the count of 16 is checked later, not which of the twenty texts remain.
  for (int i = 0; i < 20; ++i) big["schemaTexts"]["GMAIL_ACTION_" + std::to_string(100 + i)] = std::string(3000, 's');
  // The oversized lists go straight to disk, so the caps are met on the way through restore and
  // save rather than through observe().
  ASSERT_EQ(fs::writeAtomically(path(), big.dump()), std::nullopt);

  ComposioToolMemory memory;
  EXPECT_EQ(file.restore(memory), Restored::decoded);
  file.save(memory);
  file.waitForWrites();
  const Json saved = Json::parse(*fs::readFile(path()));
  EXPECT_EQ(saved["slugs"].size(), 40u);
  EXPECT_EQ(saved["slugs"][0], "GMAIL_ACTION_110");
  EXPECT_EQ(saved["artifacts"].size(), 5u);
  EXPECT_EQ(saved["artifacts"][0]["url"], "https://docs.example.com/d/2");
  EXPECT_EQ(saved["artifacts"][0]["recordedAt"], "2026-03-05T14:07:02Z");
  EXPECT_EQ(saved["schemaSlugs"].size(), 200u);
  EXPECT_EQ(saved["schemaSlugs"][199], "SLACK_1199");
  EXPECT_EQ(saved["executedSlugs"].size(), 200u);
  EXPECT_EQ(saved["schemaTexts"].size(), 16u);
  EXPECT_TRUE(aside().empty());
}

TEST_F(KnowledgeFile, AnUndecodableFileIsMovedAsideNotOverwritten) {
  // Valid JSON, but the artifact has no "recordedAt". One bad entry rejects the whole file: the
  // good slug GMAIL_X is not taken over either, which the empty toolkit list below shows.
  const std::string damaged = R"({"slugs":["GMAIL_X"],"artifacts":[{"url":"https://x","label":"l"}]})";
  ASSERT_EQ(fs::writeAtomically(path(), damaged), std::nullopt);
  ComposioToolMemory memory;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(file.restore(memory), Restored::movedAside);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Kestro: connected-app knowledge: the file is not the knowledge Kestro writes; moved " +
                      path().string() + " aside to"),
            std::string::npos)
      << said;
  EXPECT_TRUE(memory.knownToolkits().empty());
  ASSERT_EQ(aside().size(), 1u);
  EXPECT_EQ(fs::readFile(aside().at(0)), damaged);
  EXPECT_FALSE(std::filesystem::exists(path()));

  // Two saves in a row: the file holds the second.
  memory.observe("COMPOSIO_SEARCH_TOOLS", std::nullopt, R"({"tool_slug":"GMAIL_SEND_EMAIL"})", true);
  // There is no wait between the two saves, so the second may be requested while the first is
  // still queued. The one wait at the end covers both.
  file.save(memory);
  memory.observe("COMPOSIO_SEARCH_TOOLS", std::nullopt, R"({"tool_slug":"SLACK_SEND_MESSAGE"})", true);
  file.save(memory);
  file.waitForWrites();
  EXPECT_EQ(Json::parse(*fs::readFile(path()))["slugs"], Json::parse(R"(["GMAIL_SEND_EMAIL","SLACK_SEND_MESSAGE"])"));
}

// A FIFO, a file this user may not read and a file far larger than any knowledge Kestro writes
// are what every store moves aside with a message, never "no file" to be overwritten at the
// first save; what cannot be moved is kept and never written.
TEST_F(KnowledgeFile, OddUnreadableAndOversizeFilesFollowTheStoreRules) {
  // Waits before returning, so whatever the save does to the file has happened when the block goes
  // on.
  const auto saveSomething = [&](ComposioToolMemory& memory) {
    memory.observe("COMPOSIO_SEARCH_TOOLS", std::nullopt, R"({"tool_slug":"GMAIL_SEND_EMAIL"})", true);
    file.save(memory);
    file.waitForWrites();
  };
  {
    // Opening a FIFO for reading normally blocks until a writer appears, so a store that simply
    // opened the path would hang here instead of reporting what it found.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    ComposioToolMemory memory;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(file.restore(memory), Restored::movedAside);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("connected-app knowledge: the file is a FIFO"), std::string::npos);
    saveSomething(memory);
  }
  // Removes the file just saved and the FIFO moved aside, so that the next block's count of one
  // covers its own file only.
  std::filesystem::remove(path());
  for (const auto& item : aside()) std::filesystem::remove(item);
  {
    ASSERT_EQ(fs::writeAtomically(path(), R"({"slugs":[],"artifacts":[]})"), std::nullopt);
    // Growing the file pads it with zero bytes to one byte past the limit, the smallest size that
    // must be refused.
    std::filesystem::resize_file(path(), ComposioKnowledgeFile::maxFileBytes + 1);
    ComposioToolMemory memory;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(file.restore(memory), Restored::movedAside);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("more than the 1048576 this store reads"), std::string::npos);
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(aside().at(0)), ComposioKnowledgeFile::maxFileBytes + 1);
  }
  std::filesystem::remove(path());
  for (const auto& item : aside()) std::filesystem::remove(item);
  {
    // Unreadable and in a folder it cannot be moved out of: kept, and never written over.
    ASSERT_EQ(fs::writeAtomically(path(), "keep me"), std::nullopt);
    ::chmod(path().c_str(), 0);
    ::chmod(home.path().c_str(), 0500);
    ComposioToolMemory memory;
    // Permission bits do not stop a process that may override them, such as root, so the
    // unreadable case needs this object alive during the restore.
    fs::WithoutFileOverride asAnOrdinaryUser;
    ::testing::internal::CaptureStderr();
    // The result is kept and checked only after the folder is writable again: GTEST_SKIP leaves
    // the test at once, and entries of a 0500 folder cannot be removed.
    const Restored restored = file.restore(memory);
    ::testing::internal::GetCapturedStderr();
    ::chmod(home.path().c_str(), 0700);
    if (::geteuid() == 0 && restored == Restored::movedAside) GTEST_SKIP() << "root renames in a 0500 folder";
    EXPECT_EQ(restored, Restored::damaged);
    // The folder accepts writes again by now, so the unchanged text shows that the earlier
    // `damaged` result holds the save back, not the permissions of the folder.
    saveSomething(memory);
    ::chmod(path().c_str(), 0600);
    EXPECT_EQ(fs::readFile(path()), "keep me");
  }
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// The process's memory is read from the support folder once, on first use, and saved back there.
TEST(ComposioKnowledge, SharedMemoryIsRestoredOnceAndSaved) {
  testing::TempHome home;
  const std::filesystem::path path = home.path() / ComposioKnowledge::fileName;
  ASSERT_EQ(fs::writeAtomically(path, R"({"slugs":["GMAIL_SEND_EMAIL"],"artifacts":[]})"), std::nullopt);
  // The file has to be in place before this call, because the first use is what reads it.
  ComposioToolMemory& memory = ComposioKnowledge::memory();
  EXPECT_EQ(&memory, &ComposioToolMemory::shared());
  // The toolkit is the lower-cased front part of the slug: GMAIL_SEND_EMAIL gives "gmail".
  EXPECT_EQ(memory.knownToolkits(), std::vector<std::string>{"gmail"});
  // The file now lists nothing, so a second read would make "gmail" disappear.
  ASSERT_EQ(fs::writeAtomically(path, R"({"slugs":[],"artifacts":[]})"), std::nullopt);
  EXPECT_EQ(ComposioKnowledge::memory().knownToolkits(), std::vector<std::string>{"gmail"});  // read once only

  ComposioKnowledge::save();
  ComposioKnowledge::file().waitForWrites();
  // The slug is back in the file that was emptied above, so it can only have come from the memory.
  EXPECT_EQ(Json::parse(*fs::readFile(path))["slugs"], Json::parse(R"(["GMAIL_SEND_EMAIL"])"));
  // This memory is shared by the whole process; left filled, it would leak "gmail" into later
  // tests.
  memory.removeAll();
}

}  // namespace
}  // namespace kestro
