/*
 * Tests the coercion functions from the inside out: single values first, then the reading of a
 * declared type, then a whole argument map, and finally the arguments of a ToolCall. The value
 * table sets inputs that convert next to near misses that must come back unchanged, such as
 * numbers with a space beside them. The later tests use small schemas written as JSON text.
 */
#include "core/mcp/mcp_argument_coercion.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Json = nlohmann::json;
using namespace MCPArgumentCoercion;

struct Case {
  const char* type;
  Json in;
  Json out;
};

TEST(MCPArgumentCoercion, CoercesTextToTheDeclaredType) {
  // Text meets two parsers for the integer type: 42 fits the first, while 3.5, 1e3 and the twenty
  // nines miss it and come back as floating numbers. 1e-400 stays text because it would round to
  // zero, but 0e-400 really is zero. Type names match exactly, so Integer converts nothing.
  const std::vector<Case> cases = {
      {"integer", "42", 42},
      {"integer", "+7", 7},
      {"integer", "-0", 0},
      {"integer", "3.5", 3.5},
      {"integer", "1e3", 1000.0},
      {"integer", " 42", " 42"},
      {"integer", "42 ", "42 "},
      {"integer", "forty", "forty"},
      {"integer", "99999999999999999999", 1e20},
      {"integer", "-9223372036854775808", INT64_MIN},
      {"integer", true, true},
      {"number", "3", 3.0},
      {"number", "2.5", 2.5},
      {"number", "0x1A", 26.0},
      {"number", "", ""},
      {"number", "1e400", "1e400"},
      {"number", "1e-400", "1e-400"},
      {"number", "0e-400", 0.0},
      {"number", "inf", "inf"},
      {"number", "nan", "nan"},
      {"number", "12px", "12px"},
      {"boolean", "TRUE", true},
      {"boolean", "Yes", true},
      {"boolean", "1", true},
      {"boolean", "No", false},
      {"boolean", "FALSE", false},
      {"boolean", "0", false},
      {"boolean", "y", "y"},
      {"boolean", "on", "on"},
      {"boolean", " true", " true"},
      {"boolean", 1, 1},
      {"array", R"(["a","b"])", Json::array({"a", "b"})},
      {"array", "a,b", Json::array({"a,b"})},
      {"array", R"({"a":1})", Json::array({R"({"a":1})"})},
      {"array", 5, Json::array({5})},
      {"array", "", Json::array({""})},
      {"object", R"({"a":1})", Json{{"a", 1}}},
      {"object", "[1]", "[1]"},
      {"object", "nope", "nope"},
      {"object", Json::array({1}), Json::array({1})},
      {"string", "42", "42"},
      {"Integer", "42", "42"},
  };
  for (const Case& c : cases) {
    const Json got = coerceValue(c.in, c.type);
    EXPECT_EQ(got, c.out) << c.type << " " << c.in.dump();
    // nlohmann::json treats 3 and 3.0 as equal, so the kind needs its own check to tell an integer
    // result from a floating one.
    EXPECT_EQ(got.type(), c.out.type()) << c.type << " " << c.in.dump();
  }
}

TEST(MCPArgumentCoercion, DeclaredType) {
  EXPECT_EQ(declaredType(Json{{"type", "integer"}}), "integer");
  EXPECT_EQ(declaredType(Json{{"type", {"null", "integer"}}}), "integer");
  EXPECT_EQ(declaredType(Json{{"type", {"null"}}}), std::nullopt);
  EXPECT_EQ(declaredType(Json{{"type", Json::array()}}), std::nullopt);
  EXPECT_EQ(declaredType(Json{{"enum", {"a"}}}), std::nullopt);
}

TEST(MCPArgumentCoercion, CoercesOnlyTopLevelArgumentsWithAProperty) {
  // The property free declares no type and odd is not an object, so both values stay text, as does
  // extra, which has no property.
  const std::string schema =
      R"({"type":"object","properties":{"n":{"type":"integer"},"list":{"type":"array"},"free":{},"odd":7}})";
  LooseArguments arguments{{"n", "5"}, {"list", Json::array({"1"})}, {"free", "7"}, {"odd", "8"}, {"extra", "9"}};
  const LooseArguments out = coerceArguments(arguments, schema);
  EXPECT_EQ(out.at("n"), 5);
  EXPECT_EQ(out.at("list"), Json::array({"1"}));  // elements are never coerced
  EXPECT_EQ(out.at("free"), "7");
  EXPECT_EQ(out.at("odd"), "8");
  EXPECT_EQ(out.at("extra"), "9");
  EXPECT_EQ(out.size(), 5u);
  // No schema, broken JSON, a list, an object without properties, and properties of the wrong
  // kind: each hands the map back as it came.
  for (const std::optional<std::string>& bad :
       std::vector<std::optional<std::string>>{std::nullopt, "not json", "[1]", R"({"type":"object"})",
                                               R"({"properties":[]})"}) {
    EXPECT_EQ(coerceArguments(arguments, bad), arguments);
  }
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

TEST(MCPArgumentCoercion, ArgumentValuesPreferTheRawObject) {
  const std::string schema = R"({"properties":{"a":{"type":"number"},"b":{"type":"number"},"n":{"type":"integer"}}})";
  ToolCall call("c1", "mcp__everything__get-sum", {{"a", "2"}, {"b", "40"}}, ToolOrigin::mcp("everything", "get-sum"),
                std::nullopt);
  // Coercion yields 2.0 and 40.0 for the number type; the conversion to argument values turns them
  // into integers.
  EXPECT_EQ(MCPArgumentCoercion::argumentValues(call, schema),
            (MCPArgumentObject{{"a", std::int64_t{2}}, {"b", std::int64_t{40}}}));
  EXPECT_EQ(MCPArgumentCoercion::argumentValues(call, std::nullopt), (MCPArgumentObject{{"a", "2"}, {"b", "40"}}));

  call.rawArgumentsJSON = "{}";  // the raw object wins even when empty
  EXPECT_TRUE(MCPArgumentCoercion::argumentValues(call, schema).empty());
  // The schema converts a; n is already a number and x has no property, so coercion leaves those
  // two alone.
  call.rawArgumentsJSON = R"({"a":"1e3","n":9007000000000000,"x":[1,"y"]})";
  EXPECT_EQ(MCPArgumentCoercion::argumentValues(call, schema),
            (MCPArgumentObject{{"a", std::int64_t{1000}}, {"n", 9007000000000000.0},
                               {"x", MCPArgumentArray{std::int64_t{1}, "y"}}}));
  for (const char* fallback : {"[1]", "not json", "\"text\""}) {
    call.rawArgumentsJSON = fallback;
    // Two entries mean the text arguments a and b were used; an empty raw object would have given
    // none.
    EXPECT_EQ(MCPArgumentCoercion::argumentValues(call, schema).size(), 2u) << fallback;
  }
}

}  // namespace
}  // namespace kestro
