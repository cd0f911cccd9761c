#include "core/mcp/mcp_codec.h"

#include "core/json/json.h"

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

using json = nlohmann::json;

// --- Encoding ---------------------------------------------------------------------------------

// Converts one argument value; on a non-finite double answers where it stands, relative to
// `value` ("" for the value itself, "[2].x" inside it).
std::optional<std::string> encodeValue(const MCPArgumentValue& value, json& out);

std::optional<std::string> encodeArguments(const MCPArgumentObject& arguments, json& out) {
  out = json::object();
  for (const auto& [key, value] : arguments) {
    json& slot = out[key];
    if (auto where = encodeValue(value, slot)) return key + *where;
  }
  return std::nullopt;
}

std::optional<std::string> encodeValue(const MCPArgumentValue& value, json& out) {
  switch (value.kind()) {
    case MCPArgumentValue::Kind::string:
      out = std::get<std::string>(value);
      return std::nullopt;
    case MCPArgumentValue::Kind::integer:
      out = std::get<std::int64_t>(value);
      return std::nullopt;
    case MCPArgumentValue::Kind::doubleValue: {
      const double d = std::get<double>(value);
      if (!std::isfinite(d)) return std::string();
      out = d;
      return std::nullopt;
    }
    case MCPArgumentValue::Kind::boolean:
      out = std::get<bool>(value);
      return std::nullopt;
    case MCPArgumentValue::Kind::array: {
      const auto& items = std::get<MCPArgumentArray>(value);
      out = json::array();
      out.get_ref<json::array_t&>().resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (auto where = encodeValue(items[i], out[i])) return "[" + std::to_string(i) + "]" + *where;
      }
      return std::nullopt;
    }
    case MCPArgumentValue::Kind::object: {
      json object;
      if (auto where = encodeArguments(std::get<MCPArgumentObject>(value), object)) return "." + *where;
      out = std::move(object);
      return std::nullopt;
    }
    case MCPArgumentValue::Kind::null:
      out = nullptr;
      return std::nullopt;
  }
  out = nullptr;
  return std::nullopt;
}

std::string line(const json& message) {
  std::string bytes = kestro::json::canonical(message);
  bytes += '\n';
  return bytes;
}

// --- Decoding ---------------------------------------------------------------------------------

// A JSON number that is an exact integer within signed 64 bits ("4" and "4.0" alike).
std::optional<std::int64_t> exactInteger(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float: {
      const double d = value.get<double>();
      // [-2^63, 2^63): the doubles whose conversion to int64 is defined.
      constexpr double kBound = 9223372036854775808.0;
      if (!std::isfinite(d) || d != std::trunc(d) || d < -kBound || d >= kBound) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

json* member(json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isString(const json* value) { return value != nullptr && value->is_string(); }

std::string stringOr(const json* value, std::string fallback = {}) {
  return isString(value) ? value->get<std::string>() : std::move(fallback);
}

bool isArrayOfObjects(const json* value) {
  if (value == nullptr || !value->is_array()) return false;
  for (const auto& element : *value) {
    if (!element.is_object()) return false;
  }
  return true;
}

std::optional<MCPInitializeResult> initializeShape(const json& result) {
  const json* version = member(result, "protocolVersion");
  const json* server = member(result, "serverInfo");
  if (!isString(version) || server == nullptr || !server->is_object()) return std::nullopt;
  const json* name = member(*server, "name");
  const json* serverVersion = member(*server, "version");
  if (!isString(name) || !isString(serverVersion)) return std::nullopt;
  return MCPInitializeResult{version->get<std::string>(),
                             MCPServerInfo{name->get<std::string>(), serverVersion->get<std::string>()}};
}

// Takes the schemas out of the parsed reply rather than copying them: a tool list of a large
// server is mostly schemas.
MCPListToolsResult toolsShape(json& tools) {
  MCPListToolsResult list;
  list.tools.reserve(tools.size());
  for (auto& element : tools) {
    MCPToolDescriptor tool;
    tool.name = stringOr(member(element, "name"));
    if (const json* description = member(element, "description"); isString(description)) {
      tool.description = description->get<std::string>();
    }
    if (json* schema = member(element, "inputSchema"); schema != nullptr && schema->is_object()) {
      tool.inputSchemaRaw = std::move(*schema);
    }
    list.tools.push_back(std::move(tool));
  }
  return list;
}

MCPCallToolResult contentShape(const json& result, const json& content) {
  MCPCallToolResult call;
  call.content.reserve(content.size());
  for (const auto& element : content) {
    const std::string type = stringOr(member(element, "type"));
    if (type == "text") {
      call.content.push_back(MCPContent::text(stringOr(member(element, "text"))));
    } else {
      call.content.push_back(MCPContent::unsupported(type));
    }
  }
  if (const json* isError = member(result, "isError"); isError != nullptr && isError->is_boolean()) {
    call.isError = isError->get<bool>();
  }
  return call;
}

}  // namespace

MCPCodecResult<std::string, MCPEncodeError> encodeRequest(const MCPRequest& request) {
  json message = json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = request.id;
  message["method"] = request.method();
  if (const auto* init = std::get_if<MCPInitializeParams>(&request.params)) {
    message["params"] = json{{"protocolVersion", init->protocolVersion},
                             {"capabilities", json::object()},
                             {"clientInfo", json{{"name", init->clientInfo.name},
                                                 {"version", init->clientInfo.version}}}};
  } else if (const auto* call = std::get_if<MCPToolsCallParams>(&request.params)) {
    json arguments;
    if (auto where = encodeArguments(call->arguments, arguments)) {
      return MCPEncodeError{MCPEncodeError::Kind::nonFiniteNumber, *where};
    }
    json params = json::object();
    params["name"] = call->name;
    params["arguments"] = std::move(arguments);
    message["params"] = std::move(params);
  }
  return line(message);
}

std::string encodeNotification(std::string_view method) {
  json message = json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  return line(message);
}

MCPCodecResult<MCPResponse, MCPCodecError> decodeResponse(std::string_view data) {
  std::optional<json> parsed = kestro::json::parseObject(data);
  if (!parsed) return MCPCodecError::malformedJSON();
  json& reply = *parsed;

  MCPRequestID id;
  const json* rawId = member(reply, "id");
  if (rawId == nullptr) return MCPCodecError::missingField("id");
  if (auto integer = exactInteger(*rawId)) {
    id = MCPRequestID::integer(*integer);
  } else if (rawId->is_string()) {
    id = MCPRequestID::string(rawId->get<std::string>());
  } else {
    return MCPCodecError::missingField("id");
  }

  if (const json* error = member(reply, "error"); error != nullptr && error->is_object()) {
    MCPRpcError rpc;
    const json* code = member(*error, "code");
    rpc.code = code != nullptr ? exactInteger(*code).value_or(-1) : -1;
    rpc.message = stringOr(member(*error, "message"));
    return MCPResponse{std::move(id), std::move(rpc)};
  }

  json* result = member(reply, "result");
  if (result == nullptr || !result->is_object()) return MCPCodecError::missingField("result");

  if (!result->empty()) {
    if (auto init = initializeShape(*result)) return MCPResponse{std::move(id), std::move(*init)};
    if (json* tools = member(*result, "tools"); isArrayOfObjects(tools)) {
      return MCPResponse{std::move(id), toolsShape(*tools)};
    }
    if (const json* content = member(*result, "content"); isArrayOfObjects(content)) {
      return MCPResponse{std::move(id), contentShape(*result, *content)};
    }
  }
  return MCPCodecError::unsupportedShape("unrecognized result shape");
}

}  // namespace MCPCodec
}  // namespace kestro
