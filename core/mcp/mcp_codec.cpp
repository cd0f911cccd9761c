/*
 * Writes requests and notifications as JSON-RPC lines and reads replies back into typed values.
 * Encoding appends to a single string: writeEnvelope opens the object, the caller adds the params
 * and closes it, and writeArguments and writeValue call each other down the argument tree.
 * Decoding parses the whole reply first, then settles the id, the error and the result in that
 * order, and tries the result shapes one after another. The shape helpers move long texts and
 * schemas out of the parsed document, which is local to the call and dropped after it.
 */
#include "core/mcp/mcp_codec.h"

#include "core/json/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace kestro {

std::string MCPCodecError::description() const {
  switch (kind) {
    case Kind::malformedJSON: return "malformedJSON";
    case Kind::missingField: return "missingField(" + text + ")";
    case Kind::unsupportedShape: return "unsupportedShape(" + text + ")";
  }
  return "malformedJSON";
}

std::string MCPEncodeError::description() const {
  return "The argument \u201C" + argument + "\u201D is not a finite number, which JSON cannot carry.";
}

namespace MCPCodec {

namespace {

using Json = nlohmann::json;

// --- Encoding ---------------------------------------------------------------------------------
// Requests are written straight into the line, without a document in between: a tool call can
// carry a megabyte of arguments. Strings and doubles are written by the shared JSON helpers.

void appendInteger(std::string& out, std::int64_t value) {
  // The longest signed 64-bit value, -9223372036854775808, has 20 characters, so to_chars always
  // has room and its error code needs no check.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Writes one argument value; on a non-finite double answers where it stands, relative to the
// value ("" for the value itself, "[2].x" inside it).
std::optional<std::string> writeValue(std::string& out, const MCPArgumentValue& value);

std::optional<std::string> writeArguments(std::string& out, const MCPArgumentObject& arguments) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : arguments) {
    if (!first) out += ',';
    first = false;
    json::appendString(out, key);
    out += ':';
    // Stops at the first bad value and leaves `out` cut off in the middle, so a caller that gets a
    // path must drop the text.
    if (auto where = writeValue(out, value)) return key + *where;
  }
  out += '}';
  return std::nullopt;
}

std::optional<std::string> writeValue(std::string& out, const MCPArgumentValue& value) {
  switch (value.kind()) {
    case MCPArgumentValue::Kind::string:
      json::appendString(out, std::get<std::string>(value));
      return std::nullopt;
    case MCPArgumentValue::Kind::integer:
      appendInteger(out, std::get<std::int64_t>(value));
      return std::nullopt;
    case MCPArgumentValue::Kind::doubleValue: {
      const double d = std::get<double>(value);
      // An empty string is not the same as nullopt here: nullopt means written, while "" means
      // that this very value is the bad one. The callers put their own key or index in front.
      if (!std::isfinite(d)) return std::string();
      out += json::numberText(d);
      return std::nullopt;
    }
    case MCPArgumentValue::Kind::boolean:
      out += std::get<bool>(value) ? "true" : "false";
      return std::nullopt;
    case MCPArgumentValue::Kind::array: {
      const auto& items = std::get<MCPArgumentArray>(value);
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        if (auto where = writeValue(out, items[i])) {
          // The path grows from the inside out. For an infinite x in the third element of
          // "points", the member answers "x", the object case makes it ".x", this makes it
          // "[2].x", and the outer writeArguments returns "points[2].x".
          std::string path = "[";
          path.append(std::to_string(i)).append("]").append(*where);
          return path;
        }
      }
      out += ']';
      return std::nullopt;
    }
    case MCPArgumentValue::Kind::object:
      // The dot is added here and not in writeArguments, so that a top-level argument's name
      // starts without one.
      if (auto where = writeArguments(out, std::get<MCPArgumentObject>(value))) return "." + *where;
      return std::nullopt;
    case MCPArgumentValue::Kind::null:
      break;
  }
  out += "null";
  return std::nullopt;
}

// Leaves the object open after the method, so the caller must still write any params and the
// closing brace. Without an id no "id" key is written at all, which is what makes the message a
// notification.
void writeEnvelope(std::string& out, const std::optional<std::int64_t>& id, std::string_view method) {
  out += R"({"jsonrpc":"2.0",)";
  if (id) {
    out += R"("id":)";
    appendInteger(out, *id);
    out += ',';
  }
  out += R"("method":)";
  json::appendString(out, method);
}

// --- Decoding ---------------------------------------------------------------------------------

// A JSON number that is an exact integer within signed 64 bits ("4" and "4.0" alike).
std::optional<std::int64_t> exactInteger(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // 9223372036854775808 arrives as unsigned and would turn negative in the cast below, so it
      // counts as no integer.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // [-2^63, 2^63): the doubles whose conversion to int64 is defined.
      constexpr double kBound = 9223372036854775808.0;
      // The lower bound itself is allowed and the upper one is not, because -2^63 fits in 64 bits
      // and 2^63 does not. 4.0 passes as 4, 4.5 fails the trunc test, and 1e300 is whole but fails
      // the range.
      if (!std::isfinite(d) || d != std::trunc(d) || d < -kBound || d >= kBound) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

// Null means the key is absent; a member whose value is JSON null gives a pointer to that null.
// The pointer leads into the document and lasts only while the document does.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Json* member(Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isString(const Json* value) { return value != nullptr && value->is_string(); }

std::string stringOr(const Json* value, std::string fallback = {}) {
  return isString(value) ? value->get<std::string>() : std::move(fallback);
}

// An empty array passes, so "tools":[] reads as a list without tools. A single element that is not
// an object rejects the whole array.
bool isArrayOfObjects(const Json* value) {
  if (value == nullptr || !value->is_array()) return false;
  for (const auto& element : *value) {
    if (!element.is_object()) return false;
  }
  return true;
}

// Nullopt means only that the result has another shape. Nothing is moved out here, so the later
// shapes still find the result whole.
std::optional<MCPInitializeResult> initializeShape(const Json& result) {
  const Json* version = member(result, "protocolVersion");
  const Json* server = member(result, "serverInfo");
  if (!isString(version) || server == nullptr || !server->is_object()) return std::nullopt;
  const Json* name = member(*server, "name");
  const Json* serverVersion = member(*server, "version");
  if (!isString(name) || !isString(serverVersion)) return std::nullopt;
  return MCPInitializeResult{version->get<std::string>(),
                             MCPServerInfo{name->get<std::string>(), serverVersion->get<std::string>()}};
}

// Takes the schemas out of the parsed reply rather than copying them: a tool list of a large
// server is mostly schemas.
MCPListToolsResult toolsShape(Json& tools) {
  MCPListToolsResult list;
  list.tools.reserve(tools.size());
  for (auto& element : tools) {
    MCPToolDescriptor tool;
    // An element without a string name stays in the list with an empty name, so the list has as
    // many tools as the reply.
    tool.name = stringOr(member(element, "name"));
    if (const Json* description = member(element, "description"); isString(description)) {
      tool.description = description->get<std::string>();
    }
    if (Json* schema = member(element, "inputSchema"); schema != nullptr && schema->is_object()) {
      tool.inputSchemaRaw = std::move(*schema);
    }
    list.tools.push_back(std::move(tool));
  }
  return list;
}

// Moves the texts out of the parsed reply: a tool's result can be long.
MCPCallToolResult contentShape(const Json& result, Json& content) {
  MCPCallToolResult call;
  call.content.reserve(content.size());
  for (auto& element : content) {
    const std::string type = stringOr(member(element, "type"));
    if (type == "text") {
      Json* text = member(element, "text");
      // A text item whose "text" is missing or not a string becomes an empty text and keeps its
      // place among the items.
      call.content.push_back(MCPContent::text(isString(text) ? std::move(text->get_ref<std::string&>()) : std::string()));
    } else {
      call.content.push_back(MCPContent::unsupported(type));
    }
  }
  // Anything but a boolean leaves isError unset, which stays distinct from an explicit false.
  // Reading it after the loop is fine, as the loop moved strings out of `content` only.
  if (const Json* isError = member(result, "isError"); isError != nullptr && isError->is_boolean()) {
    call.isError = isError->get<bool>();
  }
  return call;
}

}  // namespace

MCPCodecResult<std::string, MCPEncodeError> encodeRequest(const MCPRequest& request) {
  std::string out;
  writeEnvelope(out, request.id, request.method());
  if (const auto* init = std::get_if<MCPInitializeParams>(&request.params)) {
    out += R"(,"params":{"protocolVersion":)";
    json::appendString(out, init->protocolVersion);
    out += R"(,"capabilities":{},"clientInfo":{"name":)";
    json::appendString(out, init->clientInfo.name);
    out += R"(,"version":)";
    json::appendString(out, init->clientInfo.version);
    out += "}}";
  } else if (const auto* call = std::get_if<MCPToolsCallParams>(&request.params)) {
    out += R"(,"params":{"name":)";
    json::appendString(out, call->name);
    out += R"(,"arguments":)";
    // Returning here discards the half-written line; the caller gets the error and no bytes.
    if (auto where = writeArguments(out, call->arguments)) {
      return MCPEncodeError{MCPEncodeError::Kind::nonFiniteNumber, *where};
    }
    out += '}';
  }
  // Closes the envelope; a request that matched neither branch above goes out without params. Line
  // breaks inside strings have been escaped, so this is the one real line feed.
  out += "}\n";
  return out;
}

std::string encodeNotification(std::string_view method, std::string_view paramsJSON) {
  std::string out;
  writeEnvelope(out, std::nullopt, method);
  if (!paramsJSON.empty()) {
    out += R"(,"params":)";
    // Copied unchecked, so a line feed inside `paramsJSON` would split the message into two lines.
    out += paramsJSON;
  }
  out += "}\n";
  return out;
}

MCPCodecResult<MCPResponse, MCPCodecError> decodeResponse(std::string_view data) {
  std::optional<Json> parsed = json::parseObject(data);
  if (!parsed) return MCPCodecError::malformedJSON();
  Json& reply = *parsed;

  MCPRequestID id;
  const Json* rawId = member(reply, "id");
  if (rawId == nullptr) return MCPCodecError::missingField("id");
  if (auto integer = exactInteger(*rawId)) {
    id = MCPRequestID::integer(*integer);
  } else if (rawId->is_string()) {
    id = MCPRequestID::string(rawId->get<std::string>());
  } else {
    return MCPCodecError::missingField("id");
  }

  // An "error" that is not an object is passed over, and the reply is then judged by its "result".
  if (const Json* error = member(reply, "error"); error != nullptr && error->is_object()) {
    MCPRpcError rpc;
    const Json* code = member(*error, "code");
    rpc.code = code != nullptr ? exactInteger(*code).value_or(-1) : -1;
    rpc.message = stringOr(member(*error, "message"));
    return MCPResponse{std::move(id), std::move(rpc)};
  }

  Json* result = member(reply, "result");
  if (result == nullptr || !result->is_object()) return MCPCodecError::missingField("result");

  if (!result->empty()) {
    // The order decides when several shapes fit: a result with both "tools" and "content" is a
    // tool list.
    if (auto init = initializeShape(*result)) return MCPResponse{std::move(id), std::move(*init)};
    if (Json* tools = member(*result, "tools"); isArrayOfObjects(tools)) {
      return MCPResponse{std::move(id), toolsShape(*tools)};
    }
    if (Json* content = member(*result, "content"); isArrayOfObjects(content)) {
      return MCPResponse{std::move(id), contentShape(*result, *content)};
    }
  }
  return MCPCodecError::unsupportedShape("unrecognized result shape");
}

}  // namespace MCPCodec
}  // namespace kestro
