/*
 * Runs the preference store against a real file in a temporary home. Most tests change values
 * through one store object and then open another on the same path, so that the second can only
 * know what reached the disk; no flush comes between, because a change is written at once. Others
 * put a damaged, unreadable or odd file at the path first, and check both where it ends up and
 * what the store still answers. The last ones cover registered defaults, the loose boolean reading
 * and observers.
 */
#include "app/base/user_defaults.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/fs/file_access_for_tests.h"

namespace kestro {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Built from `home`, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::filesystem::path file = home.path() / "defaults.json";
};

TEST_F(UserDefaultsTest, KeepsEveryTypeAcrossReload) {
  {
    // The inner scope destroys this store before the second one opens the file, so the reads below
    // cannot come from its memory.
    UserDefaults d(file);
    EXPECT_TRUE(d.setBool("Kestro.flag", true));
    d.setInteger("Kestro.count", 42);
    d.setDouble("Kestro.budget", 3.0);
    d.setString("Kestro.name", "Zoë/é");
    d.setArray("Kestro.list", nlohmann::json::array({"a", 1}));
    d.setDictionary("Kestro.map", {{"k", "v"}});
    // The length is given because the bytes start with a NUL, where a plain C string would end and
    // leave nothing. The byte 0xff is not valid UTF-8 either, so the blob also shows that data
    // survives a text format.
    d.setData("Kestro.blob", std::string("\0\x01\xff", 3));
  }
  UserDefaults d(file);
  EXPECT_EQ(d.boolValue("Kestro.flag"), true);
  EXPECT_EQ(d.integerValue("Kestro.count"), 42);
  EXPECT_EQ(d.kind("Kestro.budget"), UserDefaults::Kind::Double);
  EXPECT_EQ(d.doubleValue("Kestro.budget"), 3.0);
  EXPECT_EQ(d.stringValue("Kestro.name"), "Zoë/é");
  EXPECT_EQ(d.arrayValue("Kestro.list"), nlohmann::json::array({"a", 1}));
  EXPECT_EQ(d.dictionaryValue("Kestro.map"), (nlohmann::json{{"k", "v"}}));
  EXPECT_EQ(d.dataValue("Kestro.blob"), std::string("\0\x01\xff", 3));
}

TEST_F(UserDefaultsTest, WrongTypedReadsAnswerNothing) {
  UserDefaults d(file);
  d.setString("s", "true");
  d.setInteger("i", 1);
  d.setDouble("d", 2.5);
  // These expectations test whether the optional is empty, not the value in it: a stored false
  // would fail them. The text "true" and the integer 1 are not converted.
  EXPECT_FALSE(d.boolValue("s"));
  EXPECT_FALSE(d.boolValue("i"));
  EXPECT_FALSE(d.integerValue("d"));
  EXPECT_EQ(d.doubleValue("i"), 1.0);  // an integer reads as a double, never the reverse
  EXPECT_FALSE(d.stringValue("missing"));
}

TEST_F(UserDefaultsTest, RemoveAndAFreshStoreWriteNothingUntilChanged) {
  UserDefaults d(file);
  // Removing a key that is not there counts as success and must not create the file.
  EXPECT_TRUE(d.remove("nothing"));
  EXPECT_FALSE(std::filesystem::exists(file));
  d.setBool("a", true);
  d.remove("a");
  UserDefaults again(file);
  EXPECT_FALSE(again.contains("a"));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideNotOverwritten) {
  // The writer's result is false-like on success, hence ASSERT_FALSE.
  ASSERT_FALSE(fs::writeAtomically(file, "{not json"));
  ::testing::internal::CaptureStderr();
  UserDefaults d(file);
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(d.quarantinedFile());
  EXPECT_EQ(report, "Kestro: preferences: the file is not a JSON object; moved " + file.string() + " aside to " +
                        d.quarantinedFile()->string() + "\n");
  EXPECT_EQ(fs::readFile(*d.quarantinedFile()), "{not json");
  EXPECT_TRUE(d.keys().empty());
  // This write makes a new file at the old path; the copy moved aside must keep its bytes.
  d.setBool("a", true);
  EXPECT_EQ(fs::readFile(*d.quarantinedFile()), "{not json");
}

TEST_F(UserDefaultsTest, AFifoAFolderOrAnUnreadableFileNeverHangsNorIsOverwritten) {
  for (const fs::OddFile odd : {fs::OddFile::fifo, fs::OddFile::folder, fs::OddFile::unreadable}) {
    fs::WithoutFileOverride asUser;
    // The previous round's setBool left a regular file at this path, which has to go before the
    // next odd one is placed.
    std::filesystem::remove_all(file);
    ASSERT_TRUE(fs::placeOddFile(file, odd, R"({"k":{"type":"bool","value":true}})"));
    ::testing::internal::CaptureStderr();
    UserDefaults d(file);
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(d.quarantinedFile()) << fs::describe(odd);
    EXPECT_NE(report.find(" aside to " + d.quarantinedFile()->string()), std::string::npos) << report;
    EXPECT_FALSE(d.contains("k"));
    EXPECT_TRUE(d.setBool("a", true));
    EXPECT_EQ(UserDefaults(file).boolValue("a"), true);
    if (odd == fs::OddFile::unreadable) {
      ::chmod(d.quarantinedFile()->c_str(), 0600);
      // Once readable again, the moved file opens as a store of its own, which shows that its
      // contents survived the move.
      EXPECT_EQ(UserDefaults(*d.quarantinedFile()).boolValue("k"), true);
    }
  }
}

TEST_F(UserDefaultsTest, AFileThatCanNeitherBeReadNorMovedIsLeftAloneAndChangesStayInMemory) {
  ASSERT_FALSE(fs::writeAtomically(file, R"({"k":{"type":"bool","value":true}})"));
  ::chmod(file.c_str(), 0);
  ::chmod(file.parent_path().c_str(), 0500);
  fs::WithoutFileOverride asUser;
  ::testing::internal::CaptureStderr();
  UserDefaults d(file);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(d.quarantinedFile());
  // False reports the failed write, yet the next read finds the value in memory.
  EXPECT_FALSE(d.setBool("a", true));
  EXPECT_EQ(d.boolValue("a"), true);
  ::chmod(file.parent_path().c_str(), 0700);
  ::chmod(file.c_str(), 0600);
  // With the permissions restored, a new store finds "k" alone: "a" never reached the file.
  EXPECT_EQ(UserDefaults(file).keys(), std::vector<std::string>{"k"});
}

TEST_F(UserDefaultsTest, EntriesWhoseValueContradictsTheirTagAreDropped) {
  // Only "b" is consistent: "a" has a string under a bool tag, "c" has text that does not decode
  // as data, and "d" is a bare number instead of an entry.
  ASSERT_FALSE(fs::writeAtomically(file, R"({"a":{"type":"bool","value":"yes"},"b":{"type":"integer","value":7},
    "c":{"type":"data","value":"%%"},"d":5})"));
  UserDefaults d(file);
  EXPECT_EQ(d.keys(), std::vector<std::string>{"b"});
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerReadsButAreNeverWritten) {
  {
    UserDefaults d(file);
    d.registerBool("memory.storeEnabled", true);
    d.registerDouble("r.double", 0.5);
    EXPECT_EQ(d.boolValue("memory.storeEnabled"), true);
    EXPECT_TRUE(d.plainBool("memory.storeEnabled"));
    EXPECT_EQ(d.kind("r.double"), UserDefaults::Kind::Double);
    EXPECT_FALSE(d.contains("memory.storeEnabled"));
    EXPECT_FALSE(std::filesystem::exists(file));
    d.setBool("memory.storeEnabled", false);  // a stored value wins
    EXPECT_EQ(d.boolValue("memory.storeEnabled"), false);
    d.remove("memory.storeEnabled");
    EXPECT_EQ(d.boolValue("memory.storeEnabled"), true);
    // Forces one more write while the defaults are registered, so a leaked one would show up in
    // the keys read below.
    d.setBool("other", true);
  }
  UserDefaults again(file);
  // The new store has no registrations, so the answer must be empty; a stored false would not pass
  // here.
  EXPECT_FALSE(again.boolValue("memory.storeEnabled"));
  EXPECT_EQ(again.keys(), std::vector<std::string>{"other"});
}

TEST_F(UserDefaultsTest, PlainBoolReadsEveryKindAndAbsenceAsFalse) {
  UserDefaults d(file);
  d.setBool("b", true);
  d.setInteger("i", 2);
  d.setInteger("zero", 0);
  d.setDouble("d", 0.5);
  d.setArray("a", nlohmann::json::array({true}));
  // In " -007" the space, the sign and both zeros are skipped and the 7 decides, so it is true; in
  // "0" nothing is left after the zero, so it is false.
  const std::pair<const char*, bool> strings[] = {{"YES", true}, {"true", true}, {" -007", true},
                                                  {"no", false}, {"0", false},   {"", false}};
  for (auto [text, expected] : strings) {
    d.setString("s", text);
    EXPECT_EQ(d.plainBool("s"), expected) << text;
  }
  EXPECT_TRUE(d.plainBool("b"));
  EXPECT_TRUE(d.plainBool("i"));
  EXPECT_FALSE(d.plainBool("zero"));
  EXPECT_TRUE(d.plainBool("d"));
  EXPECT_FALSE(d.plainBool("a"));
  EXPECT_FALSE(d.plainBool("missing"));
}

TEST_F(UserDefaultsTest, ObserversHearEveryChangeUntilRemoved) {
  UserDefaults d(file);
  std::vector<std::string> heard;
  // The callback reads the store itself, which would deadlock if observers were called under the
  // store's lock.
  const int id = d.addObserver([&](const std::string& key) {
    heard.push_back(key + "=" + std::to_string(d.integerValue(key).value_or(-1)));
  });
  d.setInteger("n", 1);
  // Setting the same value again is still heard.
  d.setInteger("n", 1);
  d.remove("missing");  // nothing removed, nothing heard
  // The observer runs after the removal, so its read is empty and value_or gives the -1 in "n=-1".
  d.remove("n");
  d.removeObserver(id);
  d.setInteger("n", 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"n=1", "n=1", "n=-1"}));
}

}  // namespace
}  // namespace kestro
