/*
 * Turns other applications' server files into entries for this configuration and keeps their
 * credentials out of what is written. discoverFromDisk reads the sources, parseLeniently streams
 * the bytes through ServersReader into a map by id, and Configured and importRefusal decide
 * whether an entry is offered, dropped or named as skipped. moveSecrets belongs between that and
 * merge, because merge copies entries as they are, values included. withStoredSecrets is its
 * counterpart and relies on the same two name tests, so changing a test affects both what is moved
 * out and what is filled in again.
 */
#include "app/mcp/mcp_config_importer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "core/fs/atomic_file.h"
#include "core/json/json.h"
#include "core/text/text.h"

namespace kestro::MCPConfigImporter {

using Json = nlohmann::json;

std::vector<Source> sources(const std::filesystem::path& home, const std::filesystem::path& xdgConfigHome) {
  // With an empty xdgConfigHome, a home of /home/u gives
  // /home/u/.config/Claude/claude_desktop_config.json.
  const std::filesystem::path config = xdgConfigHome.empty() ? home / ".config" : xdgConfigHome;
  return {{"Cursor", home / ".cursor" / "mcp.json"},
          {"Claude Desktop", config / "Claude" / "claude_desktop_config.json"}};
}

namespace {

// Builds a comparison key with a NUL between the parts, so the arguments {"a", "b"} and {"ab"}
// give different keys. The entry must have a command, because the optional is dereferenced
// unchecked.
std::string commandLine(const MCPServerEntry& entry) {
  std::string line = *entry.command;
  line += '\0';
  // The length is passed because a string_view made from the bare literal would stop at the NUL
  // and join with nothing.
  line += text::join(entry.args, std::string_view("\0", 1));
  return line;
}

}  // namespace

namespace {

// Reads the servers of another application's file as it streams past, without building the whole
// document first (these files can be large, and the import sheet scans them while it opens).
// Where a member repeats, the last one counts, as it would in the parsed document.
class ServersReader final : public nlohmann::json_sax<Json> {
 public:
  // Servers go into `out` while the parse is still running, so after a failed parse the caller has
  // to discard what is there.
  explicit ServersReader(Entries& out) : out_(out) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 0) {
      rootIsObject_ = false;
      return true;
    }
    if (server_ && depth_ == 3) {
      // Dropping comes first for members that should not be text: "args": "x" after a good args
      // list leaves no args at all.
      drop(field_);
      if (field_ == "url") server_->url = value;
      if (field_ == "command") server_->command = value;
    } else if (server_ && depth_ == 4 && map_) {
      (*map_)[key_] = value;
    } else if (server_ && depth_ == 4 && list_) {
      list_->push_back(value);
    } else if (inServers() && depth_ == 2) {
      // Plain text where a server should be voids an earlier server of the same id.
      out_.erase(serverID_);
    }
    return true;
  }
  bool key(string_t& value) override {
    if (depth_ == 1) {
      topKey_ = value;
      // Emptied at the key, before the kind of value is known, so a last "mcpServers": 5 still
      // cancels an earlier object.
      if (topKey_ == "mcpServers") out_.clear();
    } else if (inServers() && depth_ == 2) {
      serverID_ = value;
    } else if (server_ && depth_ == 3) {
      field_ = value;
    } else if (server_ && depth_ == 4) {
      key_ = value;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    // Counted first, so the tests below see the depth inside the new object. Returning false makes
    // sax_parse stop and report failure.
    if (++depth_ > json::maxNestingDepth) return false;
    if (depth_ == 1) rootIsObject_ = true;
    if (depth_ == 2) serversOpen_ = topKey_ == "mcpServers";
    if (inServers() && depth_ == 3) server_ = Server{};
    if (server_ && depth_ == 4) {
      drop(field_);
      // map_ points into server_ and is valid only until this member closes, where end_object
      // clears it. Emplacing now makes an empty object give an empty map rather than none.
      if (field_ == "headers") map_ = &server_->headers.emplace();
      if (field_ == "env") map_ = &server_->env.emplace();
    }
    // An object used as a value inside headers, env or args; for other fields spoil changes
    // nothing.
    if (server_ && depth_ == 5) spoil();
    return true;
  }
  bool end_object() override {
    // These tests use the depth of the object being closed, so the decrement has to come last.
    if (server_ && depth_ == 3) finish();
    if (server_ && depth_ == 4) map_ = nullptr;
    if (depth_ == 2) serversOpen_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (++depth_ > json::maxNestingDepth) return false;
    if (depth_ == 1) rootIsObject_ = false;
    // An array is no server: the id is voided, and server_ stays empty so the array's contents are
    // passed over.
    if (inServers() && depth_ == 3) out_.erase(serverID_);
    if (server_ && depth_ == 4) {
      drop(field_);
      if (field_ == "args") list_ = &server_->args.emplace();
    }
    if (server_ && depth_ == 5) spoil();
    return true;
  }
  bool end_array() override {
    if (server_ && depth_ == 4) list_ = nullptr;
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool rootIsObject() const { return rootIsObject_; }

 private:
  // Gathers one server until its object closes, since a url may follow a command and a later
  // member may replace an earlier one. The spoilt flags are kept apart from the values because
  // good text may still arrive after a bad value.
  struct Server {
    std::optional<std::string> url, command;
    std::optional<MCPStringMap> headers, env;
    std::optional<std::vector<std::string>> args;
    bool headersSpoilt = false, envSpoilt = false, argsSpoilt = false;
  };

  bool inServers() const { return serversOpen_ && depth_ >= 2; }
  bool scalar() {
    if (depth_ == 0) rootIsObject_ = false;
    if (server_ && depth_ == 3) drop(field_);
    if (server_ && depth_ == 4) spoil();
    if (inServers() && depth_ == 2) out_.erase(serverID_);
    return true;
  }
  // A later member of the same name replaces what an earlier one gave.
  void drop(const std::string& field) {
    if (field == "url") server_->url.reset();
    if (field == "command") server_->command.reset();
    if (field == "headers") server_->headers.reset(), server_->headersSpoilt = false;
    if (field == "env") server_->env.reset(), server_->envSpoilt = false;
    if (field == "args") server_->args.reset(), server_->argsSpoilt = false;
  }
  // A value that is not text inside headers, env or args voids that member.
  void spoil() {
    if (field_ == "headers") server_->headersSpoilt = true;
    if (field_ == "env") server_->envSpoilt = true;
    if (field_ == "args") server_->argsSpoilt = true;
  }
  // Settles one server at its closing brace. The id is erased first, so a later "a": {} removes an
  // earlier usable "a". A url wins over a command wherever each stood in the object.
  void finish() {
    Server server = std::move(*server_);
    server_.reset();
    out_.erase(serverID_);
    const auto map = [](std::optional<MCPStringMap>& m, bool spoilt) { return spoilt ? std::nullopt : std::move(m); };
    if (server.url) {
      out_[serverID_] = MCPServerEntry::remote(*server.url, map(server.headers, server.headersSpoilt), std::nullopt, false);
    } else if (server.command) {
      // Spoilt args cost the server its arguments, not its place: "args": ["a", 1] gives a command
      // with an empty list.
      std::vector<std::string> args = server.args && !server.argsSpoilt ? std::move(*server.args) : std::vector<std::string>{};
      out_[serverID_] = MCPServerEntry::local(*server.command, std::move(args), map(server.env, server.envSpoilt),
                                              std::nullopt, false);
    }
  }

  Entries& out_;
  // Open objects and arrays: 1 is inside the root, 2 inside "mcpServers", 3 inside one server, 4
  // inside one of its members. A scalar does not raise it, so a server's url text arrives at depth
  // 3 and a header's value at 4.
  std::size_t depth_ = 0;
  bool rootIsObject_ = false;
  bool serversOpen_ = false;
  std::string topKey_, serverID_, field_, key_;
  std::optional<Server> server_;
  MCPStringMap* map_ = nullptr;
  std::vector<std::string>* list_ = nullptr;
};

}  // namespace

Entries parseLeniently(std::string_view bytes) {
  Entries entries;
  ServersReader reader(entries);
  bool read = false;
  try {
    read = Json::sax_parse(bytes.begin(), bytes.end(), &reader);
  } catch (...) {
    read = false;  // nothing may escape this module
  }
  // Servers completed before a syntax error or too deep a nesting are thrown away as well.
  if (!read || !reader.rootIsObject()) return {};
  return entries;
}

namespace {

// What the configuration already holds: its ids, its addresses and its command lines.
class Configured {
 public:
  // Keeps a reference, so `existing` must outlive this object.
  explicit Configured(const MCPServerConfig& existing) : existing_(existing) {
    for (const auto& [id, entry] : existing.mcpServers) {
      if (entry.url) urls_.insert(*entry.url);
      if (entry.command) commandLines_.insert(commandLine(entry));
    }
  }
  // One match is enough: a known id counts even when its command differs, and a known address
  // counts under a new id.
  bool holds(const std::string& id, const MCPServerEntry& entry) const {
    return existing_.mcpServers.count(id) != 0 || (entry.url && urls_.count(*entry.url) != 0) ||
           (entry.command && commandLines_.count(commandLine(entry)) != 0);
  }

 private:
  const MCPServerConfig& existing_;
  std::set<std::string> urls_;
  std::set<std::string> commandLines_;
};

}  // namespace

Entries newEntries(const Entries& discovered, const MCPServerConfig& existing) {
  const Configured configured(existing);
  Entries fresh;
  for (const auto& [id, entry] : discovered) {
    // Compared with `existing` only, so two discovered ids that share one url both pass.
    if (!configured.holds(id, entry)) fresh.emplace(id, entry);
  }
  return fresh;
}

std::optional<std::string> importRefusal(const std::string& serverID, const MCPServerEntry& entry) {
  if (text::holdsControlOrBidi(serverID)) return "its name holds control or direction characters";
  // Characters count, not bytes: forty "é" take 80 bytes and still pass.
  if (text::characterCount(serverID) > maxServerIDCharacters)
    return "its name is longer than " + std::to_string(maxServerIDCharacters) + " characters";
  for (const auto& [name, value] : entry.headers.value_or(MCPStringMap{})) {
    if (holdsHeaderLineBreak(name) || holdsHeaderLineBreak(value)) return "a header holds a line break";
  }
  return std::nullopt;
}

namespace {

std::string skippedLine(const std::string& serverID, const std::string& sourceLabel, const std::string& reason) {
  // Cleaned before it is measured, so removed characters do not use up the limit. A name of 41
  // characters left after cleaning shows 40 and an ellipsis.
  std::string shown = text::withoutControlOrBidi(serverID);
  if (text::characterCount(shown) > maxServerIDCharacters) shown = text::prefix(shown, maxServerIDCharacters) + "\u2026";
  return "Not imported from " + sourceLabel + ": \u201C" + shown + "\u201D \u2014 " + reason + ".";
}

}  // namespace

Discovery discoverFromDisk(const MCPServerConfig& existing, const std::filesystem::path& home,
                           const std::filesystem::path& xdgConfigHome) {
  const Configured configured(existing);
  Discovery discovery;
  for (const Source& source : sources(home, xdgConfigHome)) {
    const std::optional<std::string> bytes = fs::readFile(source.file);
    if (!bytes) continue;
    for (auto& [id, entry] : parseLeniently(*bytes)) {
      // Tested before the refusal, so a server already configured is not reported as skipped.
      if (configured.holds(id, entry)) continue;
      if (std::optional<std::string> refusal = importRefusal(id, entry)) {
        discovery.skipped.push_back(skippedLine(id, source.label, *refusal));
      } else {
        // The sources are not compared with each other, so an id in both files is offered twice,
        // told apart by its label.
        discovery.found.push_back({id, std::move(entry), source.label});
      }
    }
  }
  return discovery;
}

MCPServerConfig merge(const Entries& chosen, MCPServerConfig into) {
  for (const auto& [id, entry] : chosen) into.mcpServers[id] = entry;
  return into;
}

bool isSecretEnvName(std::string_view name) {
  std::string upper(name);
  // The unsigned char parameter matters: toupper is undefined for negative values, which bytes
  // above 127 can be in a plain char.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Matches anywhere in the name, so "api_key" counts through API_KEY, and so does "MONKEY".
  for (const char* word : {"TOKEN", "KEY", "SECRET", "PASSWORD"}) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

bool isSecretHeaderName(std::string_view name) {
  static constexpr std::string_view kNeverSecret[] = {"accept",        "accept-encoding", "accept-language",
                                                      "cache-control", "content-type",    "mcp-protocol-version",
                                                      "user-agent"};
  const std::string lowered = text::asciiLower(name);
  return !lowered.empty() && std::find(std::begin(kNeverSecret), std::end(kNeverSecret), lowered) == std::end(kNeverSecret);
}

SecretsMoved moveSecrets(Entries entries, MCPSecretStore& secrets) {
  SecretsMoved moved;
  for (auto& [id, entry] : entries) {
    if (entry.env) {
      for (auto& [name, value] : *entry.env) {
        // Empty values are skipped, so an entry already emptied does not overwrite its stored
        // secret with nothing.
        if (value.empty() || !isSecretEnvName(name)) continue;
        if (!secrets.saveFieldSecret(id, MCPSecretStore::Field::env, name, value)) moved.notSaved.push_back(id + ": " + name);
        value.clear();
      }
    }
    if (entry.headers) {
      for (auto& [name, value] : *entry.headers) {
        if (value.empty() || !isSecretHeaderName(name)) continue;
        if (!secrets.saveFieldSecret(id, MCPSecretStore::Field::header, name, value)) {
          moved.notSaved.push_back(id + ": " + name);
        }
        value.clear();
      }
    }
  }
  // Moved only after the loop, whose references point into `entries`.
  moved.entries = std::move(entries);
  return moved;
}

MCPServerEntry withStoredSecrets(const std::string& serverID, MCPServerEntry entry, MCPSecretStore& secrets) {
  if (entry.env) {
    for (auto& [name, value] : *entry.env) {
      if (!value.empty() || !isSecretEnvName(name)) continue;
      // Without a stored value the variable stays, empty; the headers below are removed instead.
      if (std::optional<std::string> stored = secrets.fieldSecret(serverID, MCPSecretStore::Field::env, name)) {
        value = *stored;
      }
    }
  }
  if (entry.headers) {
    for (auto it = entry.headers->begin(); it != entry.headers->end();) {
      if (!it->second.empty() || !isSecretHeaderName(it->first)) {
        ++it;
        continue;
      }
      std::optional<std::string> stored = secrets.fieldSecret(serverID, MCPSecretStore::Field::header, it->first);
      if (stored && !stored->empty()) {
        it->second = *stored;
        ++it;
      } else {
        // erase returns the next element, so this branch must not advance the iterator itself.
        it = entry.headers->erase(it);
      }
    }
  }
  return entry;
}

}  // namespace kestro::MCPConfigImporter
