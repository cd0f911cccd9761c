// The codec over hostile bytes, without a fuzzing engine: the edge cases and the seed corpus,
// mutated by a fixed-seed generator, and deep nesting. Every input must give a response or one of
// the three named errors; the fuzz entry point's own invariants run on each input as well.

#include "core/json/json.h"
#include "core/mcp/mcp_codec.h"

#include "fuzz/mcp_codec_fuzz.cpp"  // NOLINT: the harness's entry point and invariants
#include "core/testing/source_folders.h"
#include "core/fs/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace kestro {
namespace {

// Between them the entries reach the id, error, result and shape rules, and some break the text
// itself: a lone surrogate escape, bytes that are not UTF-8, blank input, and JSON that is not an
// object.
const std::vector<std::string>& edgeCases() {
  static const std::vector<std::string> cases{
      R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
      R"({"id":4.0,"result":{"content":[]}})",
      R"({"id":4.5,"result":{"content":[]}})",
      R"({"id":null,"error":{"code":1,"message":"m"}})",
      R"({"id":1e300,"result":{}})",
      R"({"id":"s","error":{"message":"only"}})",
      R"({"id":1,"error":{"code":401}})",
      R"({"id":1,"error":"text"})",
      R"({"id":1,"result":{}})",
      R"({"id":1,"result":{"tools":[1]}})",
      R"({"id":1,"result":{"protocolVersion":"v","serverInfo":{"name":"n"}}})",
      R"({"id":1,"result":{"tools":[{}],"content":[{}]}})",
      R"({"id":1,"result":{"content":[{"type":"image"},{"type":"text"},{}],"isError":"yes"}})",
      R"({"id":9223372036854775807,"result":{"tools":[{"name":"n","inputSchema":{"a":[1,{"b":null}]}}]}})",
      R"({"id":-9223372036854775809,"result":{}})",
      "{\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"\\ud800\"}]}}",
      "{\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"\xff\xfe\"}]}}",
      "",
      "\n",
      "null",
      "[]",
  };
  return cases;
}

std::vector<std::string> seeds() {
  std::vector<std::string> all = edgeCases();
  const std::filesystem::path corpus = testing::sourceFolders().root / "fuzz" / "corpus" / "mcp_codec";
  std::error_code ec;
  // With the error code overload a folder that can't be opened gives an empty range instead of an
  // exception, and the edge cases alone remain as seeds.
  for (const auto& entry : std::filesystem::directory_iterator(corpus, ec)) {
    all.push_back(fs::readFile(entry.path()).value_or(""));
  }
  return all;
}

// One random edit of the kinds a fuzzer makes: flip, insert, erase, duplicate, truncate, splice.
std::string mutated(std::string input, const std::vector<std::string>& pool, std::mt19937& rng) {
  static const std::string alphabet = "{}[]\":,.-+eE0123456789\\u nulltruefalse\x00\x7f\xc3\xa9\xff";
  // Gives 0 to n - 1, and 0 for n == 0, where n - 1 would wrap around to the largest size. Each
  // call with n above 0 draws from `rng`, so adding or reordering calls changes all the inputs
  // that follow.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    // The range includes input.size() itself, a valid position for the insert, erase, substr and
    // resize calls below, so an empty input needs no special case there.
    const std::size_t at = pick(input.size() + 1);
    switch (pick(6)) {
      case 0:
        // Flips exactly one of the eight bits of one byte.
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:
        input.insert(at, 1, alphabet[pick(alphabet.size())]);
        break;
      case 2:
        // Asks for one to eight bytes; erase stops at the end of the string by itself.
        input.erase(at, pick(8) + 1);
        break;
      case 3: {
        const std::string chunk = input.substr(at, pick(32) + 1);
        // The copy can land anywhere, even inside the stretch it was taken from, and it is empty
        // when `at` is the end.
        input.insert(pick(input.size() + 1), chunk);
        break;
      }
      case 4:
        // `at` is never beyond the size, so this only shortens.
        input.resize(at);
        break;
      default: {
        const std::string& other = pool[pick(pool.size())];
        // Joins the head of this input to the tail of a pool entry, which can bring parts of two
        // reply shapes into one text.
        input = input.substr(0, at) + other.substr(pick(other.size() + 1));
        break;
      }
    }
  }
  return input;
}

void expectResponseOrNamedError(const std::string& input) {
  const auto decoded = MCPCodec::decodeResponse(input);
  if (!decoded.ok()) {
    const auto& error = decoded.error();
    // The comparison covers kind and text, so a missingField that names another field fails the
    // test too.
    const bool named = error == MCPCodecError::malformedJSON() || error == MCPCodecError::missingField("id") ||
                       error == MCPCodecError::missingField("result") ||
                       error == MCPCodecError::unsupportedShape("unrecognized result shape");
    EXPECT_TRUE(named) << error.description() << " for " << ::testing::PrintToString(input);
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(MCPCodecFuzz, MutatedCorpusAlwaysGivesAResponseOrANamedError) {
  const auto pool = seeds();
  // Holds with or without the corpus folder, since seeds() starts from the edge cases and only
  // adds.
  ASSERT_GE(pool.size(), edgeCases().size());
  std::mt19937 rng(20240501);
  std::size_t decodedOk = 0;
  for (const auto& seed : pool) {
    expectResponseOrNamedError(seed);
    for (int i = 0; i < 300; ++i) {
      // Each round starts from the untouched seed, not from the previous result, so an input is at
      // most four edits away from it.
      const std::string input = mutated(seed, pool, rng);
      expectResponseOrNamedError(input);
      decodedOk += MCPCodec::decodeResponse(input).ok() ? 1 : 0;
    }
  }
  // The mutations stay close enough to replies that some still decode: the walk reaches the
  // shape rules, not only the parser.
  EXPECT_GT(decodedOk, 50u);
}

TEST(MCPCodecFuzz, DeepNesting) {
  const std::size_t limit = json::maxNestingDepth;
  // The first three are bare runs of brackets, closed or not. The last three are well-formed JSON
  // in which `limit` arrays sit inside at least one object, so they go at least one level too
  // deep. The one with arrays in "id" must still be malformedJSON and not missingField("id"), as
  // parsing comes before the id rule.
  const std::string deep[] = {
      std::string(1'000'000, '['),
      std::string(100'000, '[') + std::string(100'000, ']'),
      std::string(100'000, '{'),
      R"({"id":1,"result":{"content":[]},"x":)" + std::string(limit, '[') + std::string(limit, ']') + "}",
      R"({"id":)" + std::string(limit, '[') + "1" + std::string(limit, ']') + R"(,"result":{}})",
      R"({"id":1,"error":{"code":1,"message":"m","data":)" + std::string(limit, '[') + std::string(limit, ']') + "}}",
  };
  for (const auto& input : deep) {
    SCOPED_TRACE(input.substr(0, 60));
    EXPECT_EQ(MCPCodec::decodeResponse(input).error(), MCPCodecError::malformedJSON());
    expectResponseOrNamedError(input);
  }
  // Brackets inside strings are text, not nesting.
  const std::string inString = R"({"id":1,"result":{"content":[{"type":"text","text":")" +
                               std::string(100'000, '[') + R"("}]}})";
  const auto decoded = MCPCodec::decodeResponse(inString);
  ASSERT_TRUE(decoded.ok());
  // The full count shows that the text came through whole.
  EXPECT_EQ(std::get<MCPCallToolResult>(decoded->result).content.at(0).value.size(), 100'000u);
}

}  // namespace
}  // namespace kestro
