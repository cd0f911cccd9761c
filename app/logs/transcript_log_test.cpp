/*
 * Checks TranscriptLog through its public calls and through the file it leaves in a temporary
 * home. Tests either append turns and inspect memory and file, or plant file content first and see
 * what the constructor loads from it. Building a second log on the same path stands for a new
 * launch: it shares nothing with the first but the file. The line codec is also tested alone,
 * without a file.
 */
#include "app/logs/transcript_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/base/clock.h"
#include "core/text/iso_timestamp.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace {

using kestro::TranscriptLog;

class TranscriptLogTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home.path() / "transcript.jsonl"; }
  // A file that cannot be read yields no lines. The line feed ending the last entry adds no empty
  // element, so the size equals the number of entries.
  std::vector<std::string> fileLines() const {
    auto content = kestro::fs::readFile(file());
    return content ? kestro::text::split(*content, '\n') : std::vector<std::string>{};
  }
  void writeFile(const std::string& content) const {
    // writeAtomically's result converts to true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(kestro::fs::writeAtomically(file(), content));
  }
  static std::string line(int n, const std::string& at = "2025-03-01T09:15:02Z") {
    char id[40];
    // The padding to 12 digits keeps the id at 36 characters (24 fixed + 12), the only length
    // decode accepts.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return std::string(R"({"id":")") + id + R"(","at":")" + at + R"(","role":"user","text":"t)" +
           std::to_string(n) + "\"}\n";
  }

  kestro::testing::TempHome home;
  kestro::ManualClock clock;
};

TEST_F(TranscriptLogTest, RecordsTrimmedCutTurnsAndDropsBlanksAndImmediateRepeats) {
  TranscriptLog log(file(), clock);
  // Trimming also covers the Unicode line separator and the no-break space, so nothing is left and
  // append returns before it touches the file.
  log.append("user", " \n\t\u2028 \u00a0");
  EXPECT_TRUE(log.recent(10).empty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  std::string combining;  // 4,500 characters of two code points each
  for (int i = 0; i < 4500; ++i) combining += "e\u0301";
  log.append("assistant", "  " + combining + "\n");
  // Trimming comes before the cut, so the surrounding blanks don't count towards the 4,000
  // characters and the text survives whole.
  std::string exact(4000, 'x');
  log.append("assistant", exact + " \n");

  log.append("user", "hello / there");
  log.append("user", "   hello / there\n");  // the same turn again
  log.append("assistant", "hello / there");   // another role: recorded
  log.append("user", "hello / there");        // not an immediate repeat: recorded

  auto entries = log.recent(100);
  ASSERT_EQ(entries.size(), 5u);
  // The limit counts user-visible characters, not code points or bytes: 4,000 of these are 8,000
  // code points, and no accent is cut from its letter.
  EXPECT_EQ(kestro::text::characterCount(entries[0].text), 4000u);
  EXPECT_EQ(entries[0].text, kestro::text::prefix(combining, 4000));
  EXPECT_EQ(entries[1].text, exact);
  EXPECT_EQ(entries[2].role, "user");
  EXPECT_EQ(entries[3].role, "assistant");
  EXPECT_EQ(entries[4].role, "user");
  EXPECT_EQ(entries[2].at, std::chrono::floor<std::chrono::seconds>(clock.now()));
  EXPECT_NE(entries[2].id, entries[4].id);

  EXPECT_EQ(log.recent(0).size(), 0u);
  EXPECT_EQ(log.recent(2), std::vector<TranscriptLog::Entry>(entries.begin() + 3, entries.end()));

  // The file mirrors memory, one documented line per entry, and loads back equal.
  const auto lines = fileLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], R"({"id":")" + entries[2].id + R"(","at":")" + kestro::isoTimestamp(clock.now()) +
                          R"(","role":"user","text":"hello \/ there"})");
  EXPECT_EQ(TranscriptLog(file()).recent(100), entries);
}

TEST_F(TranscriptLogTest, TheEntryPastTheCapTrimsMemoryAndFileToTheNewest1500) {
  TranscriptLog log(file(), clock);
  for (int i = 0; i < 2000; ++i) log.append("user", "turn " + std::to_string(i));
  EXPECT_EQ(fileLines().size(), 2000u);
  // With 2,000 entries held, this append makes 2,001 and then drops the oldest 501, turn 0 to turn
  // 500, so turn 501 becomes the first. The file is rewritten instead of appended to.
  log.append("assistant", "turn 2000");

  const auto entries = log.recent(5000);
  ASSERT_EQ(entries.size(), 1500u);
  EXPECT_EQ(entries.front().text, "turn 501");
  EXPECT_EQ(entries.back().text, "turn 2000");
  EXPECT_EQ(fileLines().size(), 1500u);
  EXPECT_EQ(TranscriptLog(file()).recent(5000), entries);
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(TranscriptLogTest, LoadSkipsDamagedLinesAndKeepsTheNewest1500) {
  // Only t1 and t4 are sound. Between them stand broken JSON, a missing text, a time with
  // fractions, a time without T and Z, a bad id, an empty line and a stray byte; each costs just
  // its own line.
  writeFile(line(1) + "{not json\n" + R"({"id":"00000000-0000-4000-8000-000000000009","at":"2025-03-01T09:15:02Z","role":"user"})" +
            "\n" + line(2, "2025-03-01T09:15:02.250Z") + line(3, "2025-03-01 09:15:02") +
            R"({"id":"not-a-uuid","at":"2025-03-01T09:15:02Z","role":"user","text":"x"})" + "\n\n" +
            line(5).insert(97, "\xff") + line(4));  // a bad byte inside the text
  auto entries = TranscriptLog(file()).recent(100);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "t1");
  EXPECT_EQ(entries[1].text, "t4");

  std::string many;
  // 2,300 lines exceed the cap of 2,000, so load drops the first 800 (t0 to t799) from memory.
  for (int i = 0; i < 2300; ++i) many += line(i);
  writeFile(many);
  entries = TranscriptLog(file()).recent(5000);
  ASSERT_EQ(entries.size(), 1500u);
  EXPECT_EQ(entries.front().text, "t800");
  EXPECT_EQ(entries.back().text, "t2299");
  EXPECT_EQ(fileLines().size(), 2300u);  // not rewritten at load
}

TEST(TranscriptLogLine, TheWrittenFormAndAnyOtherKeyOrderReadAlike) {
  const TranscriptLog::Entry entry{"0F0E0D0C-0B0A-4908-8706-050403020100", std::chrono::sys_seconds{std::chrono::seconds{1740820502}},
                                   "assistant", "caf\u00e9 \U0001F600 \"q\" a/b \\ line\nbreak\ttab \u0001"};
  const std::string written = TranscriptLog::encode(entry);
  EXPECT_EQ(TranscriptLog::decode(written), entry);
  // Starting with another key, this line fails the fast reader's first comparison and goes through
  // the general JSON reader. Its lower-case id must come back in upper case to equal the entry.
  const std::string reordered =
      R"({"text":"caf\u00e9 \ud83d\ude00 \"q\" a\/b \\ line\nbreak\ttab \u0001","role":"assistant",)"
      R"("at":"2025-03-01T09:15:02Z","id":"0f0e0d0c-0b0a-4908-8706-050403020100"})";
  EXPECT_EQ(TranscriptLog::decode(reordered), entry);
  // Refused alike in either form: a stray byte, a lone surrogate, a missing key.
  std::string stray = written;
  // Three from the end is still ahead of the closing quote, so the byte lands inside the text
  // value.
  stray.insert(stray.size() - 3, "\xff");
  for (const std::string& bad : {stray, std::string(R"({"id":"0F0E0D0C-0B0A-4908-8706-050403020100","at":"2025-03-01T09:15:02Z","role":"user","text":"\ud800"})"),
                                 std::string(R"({"id":"0F0E0D0C-0B0A-4908-8706-050403020100","at":"2025-03-01T09:15:02Z","role":"user"})")})
    EXPECT_EQ(TranscriptLog::decode(bad), std::nullopt) << bad;
}

TEST_F(TranscriptLogTest, ALineCutShortByACrashDoesNotSwallowTheNextEntry) {
  // The second line stops inside its id and has no line feed, as after an interrupted write.
  writeFile(line(1) + R"({"id":"00000000-0000-4000-8000-0000000)");
  {
    TranscriptLog log(file(), clock);
    log.append("user", "after the crash");
  }
  auto entries = TranscriptLog(file()).recent(10);
  ASSERT_EQ(entries.size(), 2u);
  // The new entry loads only because append ended the broken line first; otherwise both would form
  // one undecodable line and be lost together.
  EXPECT_EQ(entries[1].text, "after the crash");
}

}  // namespace
