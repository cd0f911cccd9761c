/*
 * Pins the exact text the writers produce and what `parse` accepts. The writer tests cover key
 * order, number forms, escaping, agreement with nlohmann's own dump and very deep documents; the
 * parse tests cover the nesting limit, malformed input and the object-only variant. Expected
 * strings are compared byte for byte, so a change in the output rules shows up here.
 */
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kestro::json {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(Canonical, SortsKeysAtEveryLevelAndIsCompact) {
  // Uppercase "A" is expected before lowercase "a" because keys are ordered by byte value, not
  // alphabetically without case.
  const json value = json::parse(R"({"b": {"z": 1, "a": [ {"y": true, "x": null} ]}, "a": "t", "A": []})");
  EXPECT_EQ(canonical(value), R"({"A":[],"a":"t","b":{"a":[{"x":null,"y":true}],"z":1}})");
}

TEST(Canonical, NumberForms) {
  struct Case {
    json value;
    std::string expected;
  };
  // The stored type picks the path: bare literals such as 3.0 are doubles and go through
  // `appendNumber`, while the last two rows hold 64-bit integers. The unsigned row is the largest
  // uint64, which a signed conversion would spoil.
  const Case cases[] = {
      {3.0, "3"},
      {-3.0, "-3"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-0.0, "0"},
      {1e-7, "1e-07"},
      {0.0001, "0.0001"},
      {123456789012.0, "123456789012"},
      // Whole numbers: every digit of the double, never a fraction or an exponent.
      {9007199254740992.0, "9007199254740992"},         // 2^53
      {9007199254740994.0, "9007199254740994"},         // 2^53 + 2
      {1e16, "10000000000000000"},
      {-1e16, "-10000000000000000"},
      {1e17, "100000000000000000"},
      {9223372036854775808.0, "9223372036854775808"},   // 2^63
      {-9223372036854775808.0, "-9223372036854775808"},
      {1e300, "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447"
              "864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090"
              "059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865"
              "459400540160"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {json(std::int64_t{-42}), "-42"},
      {json(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical(c.value), c.expected) << c.expected;
  EXPECT_EQ(canonical(json::array({1.0, 2.5, true, false, nullptr})), "[1,2.5,true,false,null]");
}

TEST(Canonical, ShortestFormsReadBackExactly) {
  // Spans both ends of the range: 5e-324 is the smallest positive double, and
  // 1.7976931348623157e308 the largest. The latter is a whole number, so it is written as 309
  // digits and must still read back equal.
  for (double v : {0.1, 1.0 / 3.0, 2.5e-300, 1.7976931348623157e308, -123.456, 5e-324}) {
    const std::string text = numberText(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(Canonical, StringEscaping) {
  struct Case {
    std::string input;
    std::string canonical;
    std::string slashEscaped;
  };
  // The control-character row gives its length, 3, because its last byte is a NUL that would
  // otherwise end the string early. In the last row 0xFF and the cut-off 0xC3 each become one
  // U+FFFD.
  const Case cases[] = {
      {"a/b", R"("a/b")", R"("a\/b")"},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")", R"("\n\t\r\b\f")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")", R"("\u0001\u001f\u0000")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
       "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},  // non-ASCII stays UTF-8, never \u escapes
      {"bad\xFF/\xC3", "\"bad\xEF\xBF\xBD/\xEF\xBF\xBD\"", "\"bad\xEF\xBF\xBD\\/\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical(json(c.input)), c.canonical);
    EXPECT_EQ(canonicalEscapingSlash(json(c.input)), c.slashEscaped);
  }
  // Escaping reaches object keys too, and invalid keys do not throw.
  json object;
  // The key has both a slash and a bad byte, so repair and escaping are tested together on the key
  // path.
  object["path/to\xFF"] = "https://x/y";
  EXPECT_EQ(canonicalEscapingSlash(object), "{\"path\\/to\xEF\xBF\xBD\":\"https:\\/\\/x\\/y\"}");
}

TEST(Canonical, MatchesNlohmannDumpWhereNoRuleDiffers) {
  // Leaves out doubles, whose text may differ from nlohmann's, and keeps characters that are easy
  // to over-escape: U+007F and U+2028 stay raw in both outputs.
  const json value = json::parse(R"({"k": ["\u0007", "\u007f", "\u2028", {"n": -7, "s": "a\"b"}], "e": {}})");
  EXPECT_EQ(canonical(value), value.dump());
}

TEST(OrderedDump, KeepsInsertionOrderAndEscapesSlash) {
  ordered_json value;
  value["z"] = "a/b";
  value["a"] = 2.0;
  value["m"] = ordered_json::object({{"y", 1}, {"b", ordered_json::array({0.5})}});
  // The keys stay z, a, m and then y, b, where `canonical` would sort them; 2.0 is still shortened
  // to 2.
  EXPECT_EQ(compactEscapingSlash(value), R"({"z":"a\/b","a":2,"m":{"y":1,"b":[0.5]}})");
}

TEST(Canonical, DeepNestingDoesNotOverflowTheStack) {
  // Built in place (never copied): the writer itself must not recurse per level.
  constexpr int kDepth = 100000;
  nlohmann::json root = nlohmann::json::array();
  nlohmann::json* inner = &root;
  // Starts at 1 because the root is the first level. `inner` stays valid because nothing more is
  // added to an array once the walk has moved into its child.
  for (int i = 1; i < kDepth; ++i) {
    inner->push_back(nlohmann::json::array());
    inner = &inner->back();
  }
  EXPECT_EQ(canonical(root), std::string(kDepth, '[') + std::string(kDepth, ']'));
}

TEST(Parse, RefusesNestingDeeperThanTheLimit) {
  const auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // The limit is inclusive: 512 levels pass and 513 do not.
  EXPECT_TRUE(parse(nested(maxNestingDepth, '[', ']')).has_value());
  EXPECT_FALSE(parse(nested(maxNestingDepth + 1, '[', ']')).has_value());
  EXPECT_FALSE(parse(std::string(12000, '[') + std::string(12000, ']')).has_value());
  // Brackets inside strings, escaped quotes included, are text and do not count.
  const std::string inString = "[\"\\\"" + std::string(2000, '[') + "\"]";
  EXPECT_TRUE(parse(inString).has_value());
  std::string mixed;
  // Objects and arrays share one count: 512 objects plus the innermost array make 513 levels.
  for (std::size_t i = 0; i < maxNestingDepth; ++i) mixed += "{\"a\":";
  mixed += "[1]" + std::string(maxNestingDepth, '}');
  EXPECT_FALSE(parse(mixed).has_value());
}

TEST(Parse, AnswersAbsentInsteadOfThrowing) {
  // Includes input that starts well, such as "{} x" with text after the value, and a quoted 0xFF
  // byte: unlike the writer, `parse` rejects bad UTF-8 rather than repairing it.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{} x", "'a'", "{\"a\":1,}",
                          "\"\xFF\"", "01", "NaN", "// c\n{}"}) {
    EXPECT_FALSE(parse(bad).has_value()) << bad;
  }
  const auto ok = parse(" {\"a\": [1, 2.5, \"x\"]} ");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"][1].get<double>(), 2.5);
  EXPECT_TRUE(parse("true").has_value());
  // Booleans stay booleans and integers stay integers after parsing.
  EXPECT_TRUE((*parse("[true]"))[0].is_boolean());
  EXPECT_TRUE((*parse("[1]"))[0].is_number_integer());
}

TEST(Parse, ObjectOnly) {
  EXPECT_TRUE(parseObject("{}").has_value());
  EXPECT_TRUE(parseObject(R"({"a":{"b":1}})").has_value());
  // The first four are valid JSON of another type and fail the object check; "{" already fails in
  // `parse`.
  for (const char* notObject : {"[]", "1", "\"{}\"", "null", "{"}) {
    EXPECT_FALSE(parseObject(notObject).has_value()) << notObject;
  }
}

}  // namespace
}  // namespace kestro::json
