/*
 * Checks the importer from raw JSON to stored credentials, with temporary home directories and an
 * in-memory secret store in place of the user's own. The parsing, filtering and refusal tests
 * mostly call one function on literal input, while the discovery tests write files and go through
 * discoverFromDisk. The credential test follows the whole order: parse, move the secrets, merge,
 * write, read again and fill in. The last test covers the per-server tokens of MCPSecretStore,
 * which the importer does not use.
 */
#include "app/mcp/mcp_config_importer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "app/mcp/mcp_config_store.h"
#include "app/testing/temp_home.h"
#include "core/fs/atomic_file.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {
namespace {

namespace stdfs = std::filesystem;
using namespace MCPConfigImporter;

// Creates the parent directories first, because ofstream does not make them and would fail without
// a word. The temporary stream is closed at the end of the statement, so the file is complete when
// put returns.
void put(const stdfs::path& file, const std::string& content) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file) << content;
}

// One document mixes usable and unusable servers, so it also shows that a bad one does not cost
// its neighbours their place.
TEST(MCPConfigImporter, ParsesLenientlyIntoDisabledEntriesWithoutScope) {
  const Entries entries = parseLeniently(R"({"mcpServers":{
    "remote": {"url": "https://r.example/mcp", "headers": {"Authorization": "Bearer t"}, "enabled": true,
               "scope": "read_only", "command": "/ignored"},
    "local": {"command": "npx", "args": ["-y", "pkg"], "env": {"A": "1"}, "disabled": false},
    "badArgs": {"command": "/bin/x", "args": ["a", 1]},
    "empty": {}, "neither": {"type": "stdio"}, "notObject": "x"
  }})");
  // remote, local and badArgs remain. "empty" and "neither" have no url or command, and
  // "notObject" is text.
  ASSERT_EQ(entries.size(), 3u);
  // The url wins over "command", and the file's own "enabled" and "scope" are ignored: the entry
  // is off and has no scope.
  EXPECT_EQ(entries.at("remote"),
            MCPServerEntry::remote("https://r.example/mcp", MCPStringMap{{"Authorization", "Bearer t"}}, std::nullopt, false));
  EXPECT_EQ(entries.at("local"), MCPServerEntry::local("npx", {"-y", "pkg"}, MCPStringMap{{"A", "1"}}, std::nullopt, false));
  // The number 1 voids the whole list, so not even the good "a" is kept, yet the server stays.
  EXPECT_TRUE(entries.at("badArgs").args.empty());
  // In order: no JSON at all, a root that is no object, "mcpServers" as an array, and no
  // "mcpServers" member.
  for (const char* bad : {"", "[]", R"({"mcpServers":[]})", R"({"servers":{}})"}) EXPECT_TRUE(parseLeniently(bad).empty());
}

// Pins the rules that streaming makes easy to break: what a repeated member undoes, and at which
// depth a value belongs to a server. In the third case the object given as url drops the url, the
// text given as args leaves none, and the object under "N" voids env although "K" was good. In the
// fourth, the url inside "meta" sits one level too deep to count.
TEST(MCPConfigImporter, ALaterMemberOfTheSameNameCountsAndOddShapesGiveNothing) {
  // Wraps the servers in a root object, so the cases below state only the value of "mcpServers".
  const auto parsed = [](const std::string& servers) { return parseLeniently(R"({"mcpServers":)" + servers + "}"); };
  const struct {
    const char* name;
    std::string servers;
    Entries expected;
  } cases[] = {
      {"a later server replaces an earlier one", R"({"a":{"command":"/bin/a"},"a":{"url":"https://a.test"}})",
       {{"a", MCPServerEntry::remote("https://a.test", std::nullopt, std::nullopt, false)}}},
      {"a later non-server voids the id", R"({"a":{"command":"/bin/a"},"a":[1]})", {}},
      {"a url that is not text leaves the command",
       R"({"a":{"url":{"x":1},"command":"/bin/a","args":"not a list","env":{"K":"v","N":{"deep":[1]}}}})",
       {{"a", MCPServerEntry::local("/bin/a", {}, std::nullopt, std::nullopt, false)}}},
      {"other members, however deep, are passed over",
       R"({"a":{"meta":{"url":"https://no.test","x":[{"command":"/no"}]},"command":"/bin/a","args":["x","y"]}})",
       {{"a", MCPServerEntry::local("/bin/a", {"x", "y"}, std::nullopt, std::nullopt, false)}}},
      {"empty headers stay an empty map", R"({"a":{"url":"https://a.test","headers":{}}})",
       {{"a", MCPServerEntry::remote("https://a.test", MCPStringMap{}, std::nullopt, false)}}},
  };
  // The case name is printed on failure, since the loop would otherwise not tell which case broke.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.servers), c.expected) << c.name;
  // The last "mcpServers" counts; a document that is not an object, or not JSON, gives nothing.
  EXPECT_TRUE(parseLeniently(R"({"mcpServers":{"a":{"command":"/bin/a"}},"mcpServers":5})").empty());
  // The reverse order: the 5 comes first and must not stop the later object from being read.
  EXPECT_EQ(parseLeniently(R"({"mcpServers":5,"mcpServers":{"a":{"command":"/bin/a"}}})").size(), 1u);
  // Text after the root, a missing closing brace, a root that is a string, and 600 nested arrays.
  // In the first, "a" was already complete and must still be discarded. The last is well-formed
  // JSON, refused only for its depth: three objects and 600 arrays make 603 levels.
  for (const std::string bad : {std::string(R"({"mcpServers":{"a":{"command":"/bin/a"}}} x)"),
                                std::string(R"({"mcpServers":{"a":{"command":"/bin/a"}})"), std::string("\"x\""),
                                R"({"mcpServers":{"a":{"command":"/bin/a","z":)" + std::string(600, '[') +
                                    std::string(600, ']') + "}}}"})
    EXPECT_TRUE(parseLeniently(bad).empty()) << bad.substr(0, 60);
}

// Each discovered entry varies one thing against `existing`. "mine" shares only the id, "sameURL"
// only the address and "sameCommand" only the command line, and one match is enough to leave an
// entry out.
TEST(MCPConfigImporter, KeepsOnlyServersNotConfiguredYet) {
  MCPServerConfig existing;
  existing.mcpServers["mine"] = MCPServerEntry::remote("https://same.example/mcp");
  existing.mcpServers["fs"] = MCPServerEntry::local("/usr/bin/node", {"fs.js", "/tmp"});
  const Entries discovered{
      {"mine", MCPServerEntry::local("/bin/other")},
      {"sameURL", MCPServerEntry::remote("https://same.example/mcp")},
      {"sameCommand", MCPServerEntry::local("/usr/bin/node", {"fs.js", "/tmp"})},
      {"otherArgs", MCPServerEntry::local("/usr/bin/node", {"fs.js", "/home"})},
      {"joinedArgs", MCPServerEntry::local("/usr/bin/node", {"fs.js/tmp"})},
  };
  const Entries fresh = newEntries(discovered, existing);
  EXPECT_EQ(fresh.size(), 2u);
  EXPECT_TRUE(fresh.count("otherArgs"));
  // "fs.js/tmp" is what "fs.js" and "/tmp" give when run together, so this fails if the command
  // line is compared without a separator.
  EXPECT_TRUE(fresh.count("joinedArgs"));
}

// Covers the order of the result, the filter by id and the place of both files in one pass.
TEST(MCPConfigImporter, DiscoversCursorFirstThenClaudeDesktop) {
  testing::TempHome home;
  const stdfs::path xdg = home.path() / "xdg";
  // Neither file exists yet; a missing source is passed over, not an error.
  EXPECT_TRUE(discoverFromDisk({}, home.path(), xdg).found.empty());
  put(home.path() / ".cursor" / "mcp.json",
      R"({"mcpServers":{"b":{"command":"/bin/b"},"a":{"url":"https://a"},"shared":{"command":"/bin/s"}}})");
  put(xdg / "Claude" / "claude_desktop_config.json",
      R"({"mcpServers":{"shared":{"command":"/bin/s2"},"c":{"command":"/bin/c"}}})");
  MCPServerConfig existing;
  // Only the id matches, as the command differs from Cursor's "/bin/b"; that alone keeps "b" out
  // of the result.
  existing.mcpServers["b"] = MCPServerEntry::local("/bin/other");
  const std::vector<Discovered> found = discoverFromDisk(existing, home.path(), xdg).found;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const Discovered& d : found) {
    seen.emplace_back(d.sourceLabel, d.serverID);
    EXPECT_FALSE(d.entry.enabled);
  }
  // Within a source the order is by id, not by place in the file, where "b" and "a" come first.
  // "shared" appears twice, because two sources offering the same id are both listed.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"Cursor", "a"}, {"Cursor", "shared"}, {"Claude Desktop", "c"}, {"Claude Desktop", "shared"}}));
  // Without XDG_CONFIG_HOME, Claude Desktop's file is below ~/.config.
  EXPECT_EQ(sources(home.path(), {}).at(1).file, home.path() / ".config" / "Claude" / "claude_desktop_config.json");
}

// Names that would break or reorder the lines they are shown in, or not fit the settings window,
// and headers that would add header lines of their own are not imported; the sheet says which.
TEST(MCPConfigImporter, RefusesNamesAndHeadersThatCannotBeShownOrSent) {
  const std::string e9 = "\xC3\xA9";  // "é": two bytes, one character
  std::string forty(40, 'x'), fortyAccented;
  // Forty characters in 80 bytes, so a limit that counted bytes would refuse this name.
  for (int i = 0; i < 40; ++i) fortyAccented += e9;
  const MCPServerEntry local = MCPServerEntry::local("/usr/bin/node", {"srv.js"}, std::nullopt, std::nullopt, false);
  const auto remote = [](MCPStringMap headers) {
    return MCPServerEntry::remote("https://r.example/mcp", std::move(headers), std::nullopt, false);
  };
  // The id with U+202E is split into two literals because a hex escape takes every hex digit that
  // follows, and the "e" of "exe" would be read as part of it. The accepted cases mark the limits:
  // exactly 40 characters, Hebrew letters without direction marks, and a line break in an
  // environment value, which is not looked at because only headers are checked.
  const struct {
    std::string id;
    MCPServerEntry entry;
    std::optional<std::string> refusal;
  } cases[] = {
      {"line\nbreak", local, "its name holds control or direction characters"},
      {"tab\tid", local, "its name holds control or direction characters"},
      {"txt\xE2\x80\xAE" "exe.sh", local, "its name holds control or direction characters"},  // U+202E
      {"\xE2\x81\xA6" "isolated", local, "its name holds control or direction characters"},   // U+2066
      {std::string(140, 'a'), local, "its name is longer than 40 characters"},
      {forty + "y", local, "its name is longer than 40 characters"},
      {fortyAccented + e9, local, "its name is longer than 40 characters"},
      {"crlf-value", remote({{"X-Team", "blue\r\nX-Injected: 1"}}), "a header holds a line break"},
      {"lf-name", remote({{"X-Team\nX-Injected", "1"}}), "a header holds a line break"},
      // What the window shows whole, and what a header may hold.
      {forty, local, std::nullopt},
      {fortyAccented, local, std::nullopt},
      {"caf" + e9 + " \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", local, std::nullopt},
      {"headers", remote({{"Authorization", "Bearer t"}, {"X-Team", "blue green"}}), std::nullopt},
      {"env", MCPServerEntry::local("/usr/bin/node", {}, MCPStringMap{{"NOTE", "two\nlines"}}, std::nullopt, false),
       std::nullopt},
  };
  // The exact text is compared, as it becomes part of the line the user reads.
  for (const auto& c : cases) EXPECT_EQ(importRefusal(c.id, c.entry), c.refusal) << c.id;

  // Through the files: refused servers are named once each, cleaned and cut, and never offered.
  testing::TempHome home;
  const stdfs::path xdg = home.path() / "xdg";
  // Built as a JSON value, not a literal, so that dump() escapes the line break. The file stays
  // valid, and the parser hands the real characters back.
  nlohmann::json servers = nlohmann::json::object();
  servers["ok"] = {{"command", "/bin/ok"}};
  servers["evil\xE2\x80\xAE" "hs.exe"] = {{"command", "/bin/a"}};
  servers[std::string(140, 'a')] = {{"command", "/bin/b"}};
  servers["split"] = {{"url", "https://s.example/mcp"}, {"headers", {{"X-Team", "blue\r\nX-Injected: 1"}}}};
  put(home.path() / ".cursor" / "mcp.json", nlohmann::json{{"mcpServers", servers}}.dump());
  const Discovery discovery = discoverFromDisk({}, home.path(), xdg);
  // Stops the test here on a wrong count, because the next line indexes the first element.
  ASSERT_EQ(discovery.found.size(), 1u);
  EXPECT_EQ(discovery.found[0].serverID, "ok");
  // Lines follow id order: "aaa…", "evil…", "split". The 140 letters are cut to 40 plus an
  // ellipsis, and the direction character is gone from the second name while the reason still
  // speaks of it.
  EXPECT_EQ(discovery.skipped,
            (std::vector<std::string>{
                "Not imported from Cursor: \u201C" + std::string(40, 'a') + "\u2026\u201D \u2014 its name is longer "
                "than 40 characters.",
                "Not imported from Cursor: \u201Cevilhs.exe\u201D \u2014 its name holds control or direction "
                "characters.",
                "Not imported from Cursor: \u201Csplit\u201D \u2014 a header holds a line break."}));
}

// "a" is in both and takes the chosen entry, "b" is only in the configuration and stays, and "c"
// is added, which makes three.
TEST(MCPConfigImporter, MergeReplacesAndAdds) {
  MCPServerConfig into;
  into.mcpServers["a"] = MCPServerEntry::local("/bin/a");
  into.mcpServers["b"] = MCPServerEntry::local("/bin/b");
  const MCPServerConfig merged = merge({{"a", MCPServerEntry::remote("https://a")}, {"c", MCPServerEntry::local("/bin/c")}}, into);
  EXPECT_EQ(merged.mcpServers.size(), 3u);
  EXPECT_EQ(merged.mcpServers.at("a").url, "https://a");
}

// Imported credentials go to the secret store; the file keeps their names, empty; a start fills
// them in again.
TEST(MCPConfigImporter, CredentialsNeverReachTheFile) {
  testing::TempHome home;
  platform::MemorySecretStore backend;
  MCPSecretStore secrets(backend);
  const Entries imported = parseLeniently(R"({"mcpServers":{
    "gh": {"command": "/usr/bin/node", "args": ["gh.js"],
           "env": {"GITHUB_PERSONAL_ACCESS_TOKEN": "ghp_supersecret1", "api_key": "k-2", "DEBUG": "1", "PASSWORD": ""}},
    "web": {"url": "https://w.example/mcp",
            "headers": {"Authorization": "Bearer sk-live-3", "X-Api-Key": "xk-4", "Ocp-Apim-Subscription-Key": "oc-5",
                        "X-Custom-Auth": "cu-6", "Accept": "application/json"}}
  }})");
  // `imported` is const and copied into the call, so it still holds the real values for the second
  // round below.
  SecretsMoved moved = moveSecrets(imported, secrets);
  EXPECT_TRUE(moved.notSaved.empty());
  // "api_key" shows that letter case does not matter, and "DEBUG" keeps its value because no
  // credential word is in its name. "PASSWORD" was empty from the start, so nothing is saved for
  // it.
  EXPECT_EQ(*moved.entries.at("gh").env,
            (MCPStringMap{{"DEBUG", "1"}, {"GITHUB_PERSONAL_ACCESS_TOKEN", ""}, {"PASSWORD", ""}, {"api_key", ""}}));
  // A key may travel under any header name: every header but the content-negotiation ones moves.
  EXPECT_EQ(*moved.entries.at("web").headers,
            (MCPStringMap{{"Accept", "application/json"}, {"Authorization", ""}, {"Ocp-Apim-Subscription-Key", ""},
                          {"X-Api-Key", ""}, {"X-Custom-Auth", ""}}));

  MCPConfigStore store(home.path() / "mcp-servers.json", [] { return std::string("d"); });
  ASSERT_EQ(store.writeConfig(merge(moved.entries, {})), std::nullopt);
  const std::string file = *fs::readFile(home.path() / "mcp-servers.json");
  // Searches the raw text of the file, so a credential would be found wherever it had been
  // written, not only in the member it came from.
  for (const char* secret : {"ghp_supersecret1", "k-2", "sk-live-3", "xk-4", "oc-5", "cu-6"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  }

  // Filled in from the configuration read back from disk, which proves that the empty values
  // survive writing and loading; without the names there would be nothing to look up.
  const MCPServerConfig reread = store.loadConfig();
  const MCPServerEntry gh = withStoredSecrets("gh", reread.mcpServers.at("gh"), secrets);
  EXPECT_EQ(gh.env->at("GITHUB_PERSONAL_ACCESS_TOKEN"), "ghp_supersecret1");
  EXPECT_EQ(gh.env->at("api_key"), "k-2");
  // Nothing was stored under this name, so the variable stays present and empty instead of being
  // removed.
  EXPECT_EQ(gh.env->at("PASSWORD"), "");
  const MCPServerEntry web = withStoredSecrets("web", reread.mcpServers.at("web"), secrets);
  EXPECT_EQ(*web.headers,
            (MCPStringMap{{"Accept", "application/json"}, {"Authorization", "Bearer sk-live-3"},
                          {"Ocp-Apim-Subscription-Key", "oc-5"}, {"X-Api-Key", "xk-4"}, {"X-Custom-Auth", "cu-6"}}));

  // A credential the store refuses is named, and still kept out of the entry.
  backend.failAccount(MCPSecretStore::fieldAccount("web", MCPSecretStore::Field::header, "Authorization"), "locked");
  // Only one account fails, so the other credentials must still be saved and must not be named.
  const SecretsMoved refused = moveSecrets(imported, secrets);
  EXPECT_EQ(refused.notSaved, std::vector<std::string>{"web: Authorization"});
  EXPECT_EQ(refused.entries.at("web").headers->at("Authorization"), "");
  backend.clearFailures();
  // The first moveSecrets stored this header, so it is deleted to reach the state without a stored
  // value. The header then has to be left out, as sending it empty would be wrong.
  secrets.deleteFieldSecret("web", MCPSecretStore::Field::header, "Authorization");
  EXPECT_FALSE(withStoredSecrets("web", reread.mcpServers.at("web"), secrets).headers->count("Authorization"));
}

// Walks one token through saving, replacing, deleting and saving again, with a blank token and a
// refused save on other ids so the steps do not disturb each other.
TEST(MCPSecretStore, TokensPerServer) {
  platform::MemorySecretStore backend;
  MCPSecretStore secrets(backend);
  EXPECT_TRUE(secrets.save(" tok \n", "a"));
  EXPECT_EQ(secrets.token("a"), "tok");
  // The backend keeps the text exactly as given, so the trimming seen above happens when the token
  // is read, not when it is saved.
  EXPECT_EQ(backend.read("com.kestro.app.mcp", "mcp_token_a").value, " tok \n");
  // Saving blanks succeeds, yet reading gives no token rather than an empty one.
  EXPECT_TRUE(secrets.save("  ", "b"));
  EXPECT_EQ(secrets.token("b"), std::nullopt);
  EXPECT_TRUE(secrets.save("second", "a"));
  EXPECT_EQ(secrets.token("a"), "second");
  secrets.deleteToken("a");
  EXPECT_EQ(secrets.token("a"), std::nullopt);
  EXPECT_TRUE(secrets.save("again", "a"));
  EXPECT_EQ(secrets.token("a"), "again");
  backend.failAccount("mcp_token_c", "locked");
  EXPECT_FALSE(secrets.save("x", "c"));
  // After a refused save there must be no token, so a caller cannot take the failed value for a
  // stored one.
  EXPECT_EQ(secrets.token("c"), std::nullopt);
}

}  // namespace
}  // namespace kestro
