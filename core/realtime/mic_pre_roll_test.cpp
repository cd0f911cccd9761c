/*
 * Checks which held-back chunks a drain returns and which transcripts count as echoes of a reply.
 * Pre-roll cases number their chunks from 1 and compare the numbers drained, so both order and
 * eviction show. Echo cases pair a user text with an assistant text and the expected verdict.
 */
#include "core/realtime/mic_pre_roll.h"

#include <gtest/gtest.h>

#include "core/realtime/realtime_echo_check.h"

namespace kestro {
namespace {

// Chunk i holds the one byte i.
std::vector<int> ids(const std::vector<MicPreRoll::Chunk>& chunks) {
  std::vector<int> out;
  // at(0) throws on an empty chunk instead of reading past its end.
  for (const auto& chunk : chunks) out.push_back(chunk.at(0));
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST(MicPreRoll, KeepsTheNewest24AndDrainsFromTheFirstLoudChunk) {
  struct Case {
    const char* name;
    std::vector<double> levels;  // one chunk per level, ids from 1
    double minLeadingRMS;
    std::vector<int> drained;
  };
  std::vector<double> thirtyQuiet(30, 0.001);
  // Exactly 24 chunks, so the loud first one is still held; one more append would evict it.
  std::vector<double> oldestLoud(24, 0.001);
  oldestLoud[0] = 0.05;
  std::vector<double> middleLoud(10, 0.001);
  middleLoud[6] = 0.0126;
  // 30 appends leave chunks 7 to 30; with none loud the last 6 are 25 to 30, and a threshold of 0
  // accepts chunk 7 at once. Index 6 of middleLoud is chunk 7.
  const std::vector<Case> cases = {
      {"30 appends, none loud: the newest 6 of the 24 kept", thirtyQuiet, 0.0126, range(25, 30)},
      {"only the oldest of 24 loud: all 24", oldestLoud, 0.0126, range(1, 24)},
      {"equal to the threshold counts as loud", middleLoud, 0.0126, range(7, 10)},
      {"a threshold of 0: everything", thirtyQuiet, 0.0, range(7, 30)},
      {"fewer than 6 quiet ones: all", {0.001, 0.001, 0.001}, 0.5, range(1, 3)},
      {"empty", {}, 0.0126, {}},
  };
  for (const Case& c : cases) {
    MicPreRoll preRoll;
    // The id goes into the first byte, the one ids reads; a zero byte follows it.
    for (std::size_t i = 0; i < c.levels.size(); ++i)
      preRoll.append({static_cast<std::uint8_t>(i + 1), 0}, c.levels[i]);
    EXPECT_LE(preRoll.size(), MicPreRoll::capacity) << c.name;
    EXPECT_EQ(ids(preRoll.drain(c.minLeadingRMS)), c.drained) << c.name;
    EXPECT_TRUE(preRoll.drain(0).empty()) << c.name << ": a second drain finds nothing";
  }
  MicPreRoll cleared;
  // Loud enough for the drain below, so it would come back if clear had left it in place.
  cleared.append({1}, 0.5);
  cleared.clear();
  EXPECT_TRUE(cleared.drain(0).empty());
}

TEST(RealtimeEchoCheck, ATranscriptInsideTheLastReplyIsAnEcho) {
  struct Case {
    const char* user;
    const char* assistant;
    bool echo;
  };
  // "ok thanks" occurs in the reply but has only 9 characters. "hello world!" loses its mark and
  // falls to 11, while the digit in "hello world1" counts as the 12th. "what is" finds no match
  // because "what's" becomes "what s".
  const Case cases[] = {
      {"What's the weather like", "I said: what's the weather like today.", true},
      {"WHAT'S THE WEATHER, LIKE!", "i said what s the weather like today", true},
      {"ok thanks", "I said: ok thanks, what's the weather like today.", false},
      {"What's the weather like", "?!", false},
      {"what is the weather like", "I said: what's the weather like today.", false},
      {"Über das Wetter heute", "Ich sprach über das Wetter heute.", true},
      // The length is counted in characters: 11 of them (14 bytes, or 15 code points when the
      // accents are combining marks) are too few; 12 are enough.
      {"Déjà vu été", "Elle a dit : déjà vu été, puis plus rien.", false},
      {"De\u0301ja\u0300 vu e\u0301te\u0301", "Elle a dit : de\u0301ja\u0300 vu e\u0301te\u0301.", false},
      {"Déjà vu étés", "Elle a dit : déjà vu étés, puis plus rien.", true},
      {"hello world!", "I heard hello world.", false},
      {"hello world1", "I heard hello world1.", true},
  };
  for (const Case& c : cases) EXPECT_EQ(RealtimeEchoCheck::isLikelyEcho(c.user, c.assistant), c.echo) << c.user;
  // The user text of the first case normalises to 23 characters, at least the 12 required.
  EXPECT_EQ(RealtimeEchoCheck::normalized("What's the weather like"), "what s the weather like");
}

}  // namespace
}  // namespace kestro
