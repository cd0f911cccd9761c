/*
 * Pins the wire format of requests and notifications, the order of the decoder's rules, and the
 * conversion of JSON into argument values. Encoded bytes go through parsedLine, which checks the
 * framing and hands back a document to compare, so key order is left open. Replies go through
 * decoded() when they should be read and through failure() when they should not; both report a
 * wrong outcome themselves and still return a value, so a test runs on to its other checks. Tables
 * of cases name the current entry with SCOPED_TRACE.
 */
#include "core/mcp/mcp_codec.h"

#include "core/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace kestro {
namespace {

using Json = nlohmann::json;

Json parsedLine(const std::string& bytes) {
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  // The first line feed found has to be the last byte, which rules out any earlier one.
  EXPECT_EQ(bytes.find('\n'), bytes.size() - 1) << "exactly one line feed, at the end";
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  auto value = json::parseObject(std::string_view(bytes).substr(0, bytes.size() - 1));
  EXPECT_TRUE(value.has_value()) << bytes;
  // Falls back to an empty object, so that after a failed parse the caller's comparison fails as
  // well instead of reading an absent value.
  return value.value_or(Json::object());
}

TEST(MCPCodec, EncodesTheThreeRequestsAsOneCompactLine) {
  const MCPRequest init{1, MCPInitializeParams{"2024-11-05", {}, {"Kestro", "0.1"}}};
  // Compared as parsed documents, so the order of keys and the spacing of the expected text don't
  // matter.
  EXPECT_EQ(parsedLine(MCPCodec::encodeRequest(init).value()),
            Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",
                "capabilities":{},"clientInfo":{"name":"Kestro","version":"0.1"}}})"));

  const MCPRequest list{2, MCPToolsListParams{}};
  EXPECT_EQ(std::string(list.method()), "tools/list");
  const Json listed = parsedLine(MCPCodec::encodeRequest(list).value());
  EXPECT_EQ(listed, Json::parse(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
  EXPECT_FALSE(listed.contains("params"));

  // Every argument kind, nested, and text that holds line breaks.
  MCPArgumentObject nested{{"k", MCPArgumentValue(nullptr)}, {"list", MCPArgumentArray{1, 2.5, true}}};
  // The largest 64-bit id shows that ids are written as integers: as a double this one would round
  // up to 9223372036854775808.
  const MCPRequest call{std::numeric_limits<std::int64_t>::max(),
                        MCPToolsCallParams{"send_mail", {{"body", "line one\nline two\r\n"},
                                                         {"count", std::int64_t{3}},
                                                         {"ratio", 0.25},
                                                         {"urgent", false},
                                                         {"meta", nested}}}};
  // The body's line breaks must come back unchanged here, although parsedLine has just found no
  // raw ones inside the line. That holds only if they were escaped.
  EXPECT_EQ(parsedLine(MCPCodec::encodeRequest(call).value()),
            Json::parse(R"({"jsonrpc":"2.0","id":9223372036854775807,"method":"tools/call",
                "params":{"name":"send_mail","arguments":{"body":"line one\nline two\r\n","count":3,
                "ratio":0.25,"urgent":false,"meta":{"k":null,"list":[1,2.5,true]}}}})"));
}

TEST(MCPCodec, NotificationHasNeitherIdNorParams) {
  const std::string bytes = MCPCodec::encodeNotification("notifications/initialized");
  // Equality of the whole object is what proves that "id" and "params" are absent; an extra key
  // would fail it.
  EXPECT_EQ(parsedLine(bytes), Json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
}

TEST(MCPCodec, NonFiniteDoubleIsANamedEncodeError) {
  const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double bad : values) {
    MCPArgumentObject point{{"x", bad}};
    // The bad number is a member of an object inside an array, so the expected path has to pass
    // through both containers, with the index counted from zero.
    const MCPRequest call{7, MCPToolsCallParams{"plot", {{"points", MCPArgumentArray{1, 2, point}}}}};
    const auto encoded = MCPCodec::encodeRequest(call);
    // Ends the test here if encoding succeeds, as the lines below read the error.
    ASSERT_FALSE(encoded.ok());
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(encoded.error(), (MCPEncodeError{MCPEncodeError::Kind::nonFiniteNumber, "points[2].x"}));
    EXPECT_EQ(encoded.error().description(),
              "The argument \u201Cpoints[2].x\u201D is not a finite number, which JSON cannot carry.");
  }
}

MCPResponse decoded(std::string_view text) {
  auto result = MCPCodec::decodeResponse(text);
  EXPECT_TRUE(result.ok()) << text << " -> " << (result.ok() ? "" : result.error().description());
  // After a failure the default response stands in, so that value() is not called on an error.
  return result.ok() ? std::move(result).value() : MCPResponse{};
}

MCPCodecError failure(std::string_view text) {
  auto result = MCPCodec::decodeResponse(text);
  EXPECT_FALSE(result.ok()) << text;
  // The default error equals malformedJSON(). When a reply decodes against expectation, only the
  // check above fails a test that expects malformedJSON.
  return result.ok() ? MCPCodecError{} : result.error();
}

TEST(MCPCodec, ReplyIds) {
  struct Case {
    const char* id;
    std::optional<MCPRequestID> expected;  // absent: missingField("id")
  };
  // The pairs sit on both sides of each rule. -2^63 and 2^63 - 1 are the outermost ids that fit,
  // 2^63 is one too many, and -9.3e18 lies just below the lowest. A quoted "4" stays a string and
  // does not become the integer 4.
  const Case cases[] = {
      {"4", MCPRequestID::integer(4)},
      {"4.0", MCPRequestID::integer(4)},
      {"-0.0", MCPRequestID::integer(0)},
      {"-9223372036854775808", MCPRequestID::integer(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775807", MCPRequestID::integer(std::numeric_limits<std::int64_t>::max())},
      {"\"abc\"", MCPRequestID::string("abc")},
      {"\"4\"", MCPRequestID::string("4")},
      {"4.5", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {"1e300", std::nullopt},                 // whole, but far outside 64 bits
      {"9223372036854775808", std::nullopt},   // 2^63
      {"18446744073709551616", std::nullopt},  // 2^64, read as a double
      {"-9.3e18", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // An empty "content" array is a valid tool result, so the id is the only thing that can make
    // this reply fail.
    const std::string reply = std::string(R"({"jsonrpc":"2.0","id":)") + c.id + R"(,"result":{"content":[]}})";
    if (c.expected) {
      EXPECT_EQ(decoded(reply).id, *c.expected);
    } else {
      EXPECT_EQ(failure(reply), MCPCodecError::missingField("id"));
    }
  }
  EXPECT_EQ(failure(R"({"result":{"content":[]}})"), MCPCodecError::missingField("id"));
  // The id is checked first: an error reply with a null id fails too.
  EXPECT_EQ(failure(R"({"id":null,"error":{"code":-32700,"message":"Parse error"}})"),
            MCPCodecError::missingField("id"));
}

TEST(MCPCodec, ErrorRepliesAndMissingResults) {
  // The result here would be a valid tool list by itself, which shows that the error object wins.
  EXPECT_EQ(decoded(R"({"id":1,"error":{"code":-32601,"message":"no such method"},"result":{"tools":[]}})").result,
            MCPResult(MCPRpcError{-32601, "no such method"}));
  EXPECT_EQ(decoded(R"({"id":1,"error":{"message":"only text"}})").result, MCPResult(MCPRpcError{-1, "only text"}));
  EXPECT_EQ(decoded(R"({"id":1,"error":{"code":401}})").result, MCPResult(MCPRpcError{401, ""}));
  // 401.0 counts as the integer 401, while a message that is a number is treated like a missing
  // one.
  EXPECT_EQ(decoded(R"({"id":1,"error":{"code":401.0,"message":7}})").result, MCPResult(MCPRpcError{401, ""}));
  // A code outside 64 bits is no code.
  EXPECT_EQ(decoded(R"({"id":1,"error":{"code":1e300,"message":"m"}})").result, MCPResult(MCPRpcError{-1, "m"}));
  // 2^64 - 1 is read as an unsigned integer and not as a double, so this takes another path to -1
  // than 1e300 does.
  EXPECT_EQ(decoded(R"({"id":1,"error":{"code":18446744073709551615}})").result, MCPResult(MCPRpcError{-1, ""}));

  // The string "boom" is not an error object, so the reply falls through to the result rule and is
  // reported for its missing result.
  EXPECT_EQ(failure(R"({"id":1,"error":"boom"})"), MCPCodecError::missingField("result"));
  EXPECT_EQ(failure(R"({"id":1})"), MCPCodecError::missingField("result"));
  EXPECT_EQ(failure(R"({"id":1,"result":[]})"), MCPCodecError::missingField("result"));
  EXPECT_EQ(failure(R"({"id":1,"result":"ok"})"), MCPCodecError::missingField("result"));
}

TEST(MCPCodec, ResultShapes) {
  const MCPCodecError shapeError = MCPCodecError::unsupportedShape("unrecognized result shape");
  EXPECT_EQ(failure(R"({"id":1,"result":{}})"), shapeError);
  // The array fails as a tool list because its elements are numbers, and no other shape is there
  // to match.
  EXPECT_EQ(failure(R"({"id":1,"result":{"tools":[1,2]}})"), shapeError);
  EXPECT_EQ(failure(R"({"id":1,"result":{"content":[{"type":"text"},"x"]}})"), shapeError);
  // serverInfo without a version is not an initialize result.
  EXPECT_EQ(failure(R"({"id":1,"result":{"protocolVersion":"2024-11-05","serverInfo":{"name":"s"}}})"),
            shapeError);

  // Members the decoder doesn't look at, here "capabilities" and "instructions", neither fail the
  // reply nor show up in the value.
  EXPECT_EQ(decoded(R"({"id":1,"result":{"protocolVersion":"2025-03-26","capabilities":{"tools":{}},
                      "serverInfo":{"name":"files","version":"1.2"},"instructions":"x"}})").result,
            MCPResult(MCPInitializeResult{"2025-03-26", {"files", "1.2"}}));

  // Tools plus content is a tool list; an empty tool array too.
  const MCPResponse both = decoded(
      R"({"id":1,"result":{"content":[{"type":"text","text":"t"}],"tools":[
           {"name":"read","description":"Reads.","inputSchema":{"type":"object","properties":{"p":{"type":"string"}}}},
           {"description":5,"inputSchema":"none"},
           {}]}})");
  const auto& list = std::get<MCPListToolsResult>(both.result);
  // Stops the test on a wrong count, because the lines below index into the list.
  ASSERT_EQ(list.tools.size(), 3u);
  EXPECT_EQ(list.tools[0], (MCPToolDescriptor{"read", "Reads.",
                                              Json::parse(R"({"type":"object","properties":{"p":{"type":"string"}}})")}));
  // A description that is a number reads as none, and a schema that is a string reads as an empty
  // object. The tool itself is kept.
  EXPECT_EQ(list.tools[1], (MCPToolDescriptor{"", std::nullopt, Json::object()}));
  EXPECT_EQ(list.tools[2], (MCPToolDescriptor{"", std::nullopt, Json::object()}));
  EXPECT_EQ(decoded(R"({"id":1,"result":{"tools":[]}})").result, MCPResult(MCPListToolsResult{}));

  // Tool call: text, image and untyped items; a string isError is no isError.
  EXPECT_EQ(decoded(R"({"id":"a","result":{"content":[{"type":"text","text":"hi"},{"type":"image","data":"…"},
                      {"text":"no type"},{"type":"text","text":3}],"isError":"yes"}})").result,
            MCPResult(MCPCallToolResult{{MCPContent::text("hi"), MCPContent::unsupported("image"),
                                         MCPContent::unsupported(""), MCPContent::text("")},
                                        std::nullopt}));
  // No content items are needed for the flag to be read.
  EXPECT_EQ(decoded(R"({"id":1,"result":{"content":[],"isError":true}})").result,
            MCPResult(MCPCallToolResult{{}, true}));
}

TEST(MCPCodec, MalformedInput) {
  // "{...}{}" fails because trailing data after the first object is not allowed. 1e999 does not
  // fit a double, so the parser refuses it before the id rule; compare 1e300 in ReplyIds, which
  // parses and then fails as an id.
  for (std::string_view text : {"", "   ", "not json", "[1,2]", "\"text\"", "42", "{\"id\":1,",
                                "{\"id\":1,\"result\":{}}{}", "{\"id\":1e999,\"result\":{}}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(failure(text), MCPCodecError::malformedJSON());
  }
  // Trailing line feed of a stdio line is fine.
  EXPECT_TRUE(MCPCodec::decodeResponse("{\"id\":1,\"result\":{\"content\":[]}}\n").ok());
}

TEST(MCPCodec, NestingBeyondTheParserLimitIsMalformed) {
  // The nested schema is an array and not an object, so toolsShape passes over it. The reply still
  // decodes, which leaves the depth as the only difference between the cases.
  auto reply = [](std::size_t depth) {
    // The schema sits three levels down (reply, result, tools array, element) before the nesting.
    return R"({"id":1,"result":{"tools":[{"name":"deep","inputSchema":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}]}}";
  };
  // Four levels above the schema: a schema of 508 levels reaches the limit exactly.
  EXPECT_TRUE(MCPCodec::decodeResponse(reply(json::maxNestingDepth - 4)).ok());
  // One level more than the accepted depth: the four outer levels and the schema together make
  // maxNestingDepth + 1.
  EXPECT_EQ(failure(reply(json::maxNestingDepth - 3)), MCPCodecError::malformedJSON());
  EXPECT_EQ(failure(reply(200'000)), MCPCodecError::malformedJSON());
}

TEST(MCPArgumentValue, FromJson) {
  struct Case {
    const char* json;
    MCPArgumentValue expected;
  };
  // Whole numbers become integers even when written as 3.0, but only up to a limit:
  // 9006999999999999 is still an integer, while 9007000000000000 and beyond are doubles.
  // 18446744073709551615 has no exact double, so the expected value is the rounded 2^64.
  const Case cases[] = {
      {"null", MCPArgumentValue(nullptr)},
      {"true", MCPArgumentValue(true)},
      {"false", MCPArgumentValue(false)},
      {"3", MCPArgumentValue(std::int64_t{3})},
      {"3.0", MCPArgumentValue(std::int64_t{3})},
      {"-2.0", MCPArgumentValue(std::int64_t{-2})},
      {"2.5", MCPArgumentValue(2.5)},
      {"9006999999999999", MCPArgumentValue(std::int64_t{9006999999999999})},
      {"-9006999999999999", MCPArgumentValue(std::int64_t{-9006999999999999})},
      {"9007000000000000", MCPArgumentValue(9007000000000000.0)},
      {"1e16", MCPArgumentValue(1e16)},
      {"18446744073709551615", MCPArgumentValue(18446744073709551615.0)},
      {"\"text\"", MCPArgumentValue("text")},
      {"[1,\"a\",[null]]", MCPArgumentValue(MCPArgumentArray{std::int64_t{1}, "a", MCPArgumentArray{nullptr}})},
      {R"({"a":{"b":false},"c":0.5})",
       MCPArgumentValue(MCPArgumentObject{{"a", MCPArgumentObject{{"b", false}}}, {"c", 0.5}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto converted = MCPArgumentValue::from(Json::parse(c.json));
    // The next lines dereference the result, so an absent one has to end the test here.
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(*converted, c.expected);
    // Checks the kind as well as the value, so that an integer and a double of the same size can't
    // be mistaken for each other.
    EXPECT_EQ(converted->kind(), c.expected.kind());
  }
  // true is never the integer 1.
  EXPECT_NE(*MCPArgumentValue::from(Json(true)), MCPArgumentValue(std::int64_t{1}));
  // A not-a-number built in code stays a double; a discarded value is no JSON value.
  EXPECT_EQ(MCPArgumentValue::from(Json(std::nan("")))->kind(), MCPArgumentValue::Kind::doubleValue);
  EXPECT_FALSE(MCPArgumentValue::from(Json(Json::value_t::discarded)).has_value());
  // Elements and members that do not convert are left out.
  Json withHoles = Json::array({1, Json(Json::value_t::discarded)});
  // The discarded element leaves no null in its place, so the array shrinks from two elements to
  // one.
  EXPECT_EQ(*MCPArgumentValue::from(withHoles), MCPArgumentValue(MCPArgumentArray{std::int64_t{1}}));
}

TEST(MCPRequestID, HashesCaseAndValue) {
  // integer(1) is given twice and must collapse into one entry, which needs equal hashes for equal
  // ids. The string "1" must stay an entry of its own, so the set ends up with two.
  std::unordered_set<MCPRequestID> ids{MCPRequestID::integer(1), MCPRequestID::string("1"),
                                       MCPRequestID::integer(1)};
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_NE(MCPRequestID::integer(1), MCPRequestID::string("1"));
}

}  // namespace
}  // namespace kestro
