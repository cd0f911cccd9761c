/*
 * Builds the JSON bodies for minting sessions and reads the replies into plain values, without
 * doing any exchange itself. The own-key readers answer nullopt for a body of the wrong shape,
 * while the managed decoders answer a sentence saying what did not fit. Both managed decoders
 * share one path: parse the object, read the envelope, then look into "data" only when it is
 * there. No state is kept between calls.
 */
#include "core/mcp/composio_session_wire.h"

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::ComposioSessionWire {

using Json = nlohmann::json;

std::string sessionBody(const std::string& userId, const std::vector<std::string>& toolkits) {
  Json body = {{"user_id", userId},
               {"manage_connections", {{"enable", true}}},
               {"multi_account", {{"enable", true}, {"max_accounts_per_toolkit", 5}}}};
  // An empty list means no limit here, so the member is left out; managedSessionBody sends the
  // empty list instead.
  if (!toolkits.empty()) body["toolkits"] = {{"enable", toolkits}};
  return json::canonical(body);
}

std::optional<std::string> sessionURL(std::string_view body) {
  const std::optional<Json> reply = json::parseObject(body);
  // An empty, broken or non-object body ends here, so the lookups below can rely on an object.
  if (!reply) return std::nullopt;
  const auto mcp = reply->find("mcp");
  if (mcp == reply->end() || !mcp->is_object()) return std::nullopt;
  const auto url = mcp->find("url");
  if (url == mcp->end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

// Strict about the list but lenient about an item's members: a wrong type for "name" or
// "description" is treated like a missing one.
std::optional<std::vector<ComposioToolkit>> toolkits(std::string_view body) {
  const std::optional<Json> reply = json::parseObject(body);
  if (!reply) return std::nullopt;
  const auto items = reply->find("items");
  if (items == reply->end() || !items->is_array()) return std::nullopt;
  std::vector<ComposioToolkit> out;
  for (const Json& item : *items) {
    // One item that is not an object refuses the whole reply, including the toolkits gathered so
    // far, whereas an unusable slug only skips its item.
    if (!item.is_object()) return std::nullopt;
    const auto slug = item.find("slug");
    if (slug == item.end() || !slug->is_string()) continue;
    std::string trimmed = text::trimmed(slug->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    ComposioToolkit toolkit;
    const auto name = item.find("name");
    // The name is not trimmed, so "Gmail " keeps its space; a name such as 7 is replaced by the
    // trimmed slug.
    toolkit.name = name != item.end() && name->is_string() ? name->get<std::string>() : trimmed;
    if (const auto meta = item.find("meta"); meta != item.end() && meta->is_object()) {
      if (const auto description = meta->find("description"); description != meta->end() && description->is_string())
        toolkit.description = description->get<std::string>();
    }
    // Moved only now because the name fallback above still reads it.
    toolkit.slug = std::move(trimmed);
    out.push_back(std::move(toolkit));
  }
  return out;
}

std::string managedSessionBody(const std::vector<std::string>& toolkits) {
  return json::canonical(Json{{"toolkits", toolkits}});
}

namespace {

// Absent and null read alike, as an optional member.
bool absent(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null();
}

// The envelope's "success" and "error"; a sentence when they do not fit.
std::optional<std::string> readEnvelope(const Json& reply, bool& success, std::optional<std::string>& error) {
  // Fills success and error as it goes, so they may be set even when a sentence is returned; both
  // decoders then drop their half-filled reply.
  const auto flag = reply.find("success");
  if (flag == reply.end() || !flag->is_boolean()) return "the member \u201Csuccess\u201D is missing or not a boolean";
  success = flag->get<bool>();
  if (!absent(reply, "error")) {
    const Json& code = reply.at("error");
    if (!code.is_string()) return "the member \u201Cerror\u201D is not text";
    error = code.get<std::string>();
  }
  // Checked here so that, once absent() is false, the decoders can take "data" with at() and
  // search it as an object.
  if (!absent(reply, "data") && !reply.at("data").is_object()) return "the member \u201Cdata\u201D is not an object";
  return std::nullopt;
}

// Writes out only on success. An empty string passes, as only presence and type are checked.
std::optional<std::string> requiredText(const Json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::string("the member \u201C") + key + "\u201D is missing or not text";
  }
  out = it->get<std::string>();
  return std::nullopt;
}

}  // namespace

// "success" is not checked against "data": {"success":true} alone decodes with mcpURL unset, so a
// caller must look at mcpURL itself before using it.
std::variant<ManagedSessionReply, std::string> decodeManagedSession(std::string_view body) {
  const std::optional<Json> reply = json::parseObject(body);
  if (!reply) return std::string("the reply is not a JSON object");
  ManagedSessionReply out;
  if (auto why = readEnvelope(*reply, out.success, out.error)) return *why;
  if (!absent(*reply, "data")) {
    std::string url;
    if (auto why = requiredText(reply->at("data"), "mcpUrl", url)) return *why;
    out.mcpURL = std::move(url);
  }
  return out;
}

// Stricter than toolkits(): one row with a missing member refuses the whole catalogue, and no text
// is trimmed or filled in.
std::variant<ManagedCatalogReply, std::string> decodeManagedCatalog(std::string_view body) {
  const std::optional<Json> reply = json::parseObject(body);
  if (!reply) return std::string("the reply is not a JSON object");
  ManagedCatalogReply out;
  if (auto why = readEnvelope(*reply, out.success, out.error)) return *why;
  if (!absent(*reply, "data")) {
    const Json& data = reply->at("data");
    const auto rows = data.find("toolkits");
    if (rows == data.end() || !rows->is_array()) return std::string("the member \u201Ctoolkits\u201D is missing or not a list");
    std::vector<ComposioToolkit> list;
    for (const Json& row : *rows) {
      if (!row.is_object()) return std::string("a toolkit row is not an object");
      ComposioToolkit toolkit;
      // Pairs each key with the field it fills. The order decides which member is named when
      // several are missing: slug, then name, then description.
      for (auto [key, field] : {std::pair{"slug", &toolkit.slug}, std::pair{"name", &toolkit.name},
                                std::pair{"description", &toolkit.description}}) {
        if (auto why = requiredText(row, key, *field)) return *why;
      }
      list.push_back(std::move(toolkit));
    }
    // Set for an empty list too, which keeps an empty catalogue apart from a reply without "data".
    out.toolkits = std::move(list);
  }
  return out;
}

ManagedComposioFailure failure(int status, const std::optional<std::string>& code) {
  switch (status) {
    case 401: return ManagedComposioFailure::notSignedIn;
    case 403: return ManagedComposioFailure::blocked;
    // An empty optional never equals the text, so a 429 without a code counts as rateLimited, as
    // does "Monthly_cap" because of its capital.
    case 429: return code == "monthly_cap" ? ManagedComposioFailure::monthlyCap : ManagedComposioFailure::rateLimited;
    case 503: return ManagedComposioFailure::serverUnconfigured;
    default: return ManagedComposioFailure::unreachable;
  }
}

}  // namespace kestro::ComposioSessionWire
