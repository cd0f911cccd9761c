#include "app/memory/remember_tool.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "app/base/user_defaults.h"
#include "app/logs/receipt_log.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/json/json.h"

namespace kestro {
namespace {

struct RememberRig {
  RememberRig() {
    testing::ensureCoreApplication();
    for (const char* key : {"memory.storeEnabled", "memory.extractionEnabled", "memory.injectionEnabled"})
      defaults.registerBool(key, true);
  }

  testing::TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  std::filesystem::path db = home.path() / "memory.sqlite";
  std::vector<bool> callbacks;  // one entry per run: whether it ran on the main thread
  RememberTool tool{{defaults, db, {}, [this] {
                       callbacks.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
                     }}};

  ToolExecutionResult remember(std::map<std::string, std::string> arguments) {
    ToolHandlerTable table;
    tool.registerInto(table);
    ToolCall call("call_1", "remember", std::move(arguments), ToolOrigin(), std::nullopt);
    ToolExecutionResult result = testing::runTask((*table.find("remember"))(call, ToolCallContext{}));
    EXPECT_EQ(result.call, call);
    return result;
  }

  // The memory receipts so far: outcome, success and error.
  std::vector<std::string> receipts() {
    ReceiptLog::flush();
    std::vector<std::string> out;
    std::ifstream in(ReceiptLog::fileURL());
    for (std::string line; std::getline(in, line);) {
      auto object = json::parseObject(line);
      if (!object || (*object)["kind"] != "memory_write") continue;
      std::string text = (*object)["detail"]["outcome"].get<std::string>() +
                         ((*object)["success"].get<bool>() ? " ok" : " failed");
      if (object->contains("error")) text += " " + (*object)["error"].get<std::string>();
      out.push_back(text);
    }
    return out;
  }
  std::vector<MemoryEntity> facts() { return MemoryStore::open(db)->activeEntities().value(); }
};

TEST(RememberTool, TheFourReplies) {
  RememberRig rig;
  const std::pair<std::map<std::string, std::string>, std::string> steps[] = {
      {{{"name", " coffee_order "}, {"details", " oat flat white "}},
       "Remembered: coffee_order \xE2\x80\x94 oat flat white."},
      {{{"name", "Dentist"}, {"kind", "place"}}, "Remembered Dentist."},
      {{{"name", "COFFEE_ORDER"}, {"details", "cortado"}}, "Updated coffee_order: cortado."},
      {{{"name", "dentist"}, {"details", " "}, {"kind", " Place"}},
       "Already knew about Dentist \xE2\x80\x94 refreshed it."},
  };
  for (const auto& [arguments, reply] : steps) {
    const ToolExecutionResult result = rig.remember(arguments);
    EXPECT_TRUE(result.success) << reply;
    EXPECT_EQ(result.humanMessage, reply);
  }
  EXPECT_EQ(rig.receipts(), (std::vector<std::string>{"remembered_live ok", "remembered_live ok",
                                                      "remembered_live_update ok", "remembered_live_update ok"}));
  EXPECT_EQ(rig.callbacks, (std::vector<bool>{true, true, true, true}));
  const auto facts = rig.facts();
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].attributesJSON, R"({"value":"cortado"})");
  EXPECT_EQ(facts[1].kind, MemoryEntityKind::Place);
}

// Whatever the redactor would mask is refused: tokens of every shape it knows, and a password
// that only reads as one with its name.
TEST(RememberTool, ACredentialIsRefusedAndRecorded) {
  const std::map<std::string, std::string> credentials[] = {
      {{"name", "api"}, {"details", "Bearer abcdefgh12345678"}},
      {{"name", "slack bot"}, {"details", "xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOp"}},
      {{"name", "notion"}, {"details", "ntn_1234567890abcdefghijABCDEFGHIJ0123456789abcd"}},
      {{"name", "linear"}, {"details", "my key is lin_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd"}},
      {{"name", "wifi password"}, {"details", "Tr0ub4dor&3"}},
      {{"name", "login"}, {"details", R"({"user": "ann", "password": "hunter22"})"}},
      {{"name", "wifi"}, {"details", "my wifi password is hunter22"}},
      {{"name", "web search"}, {"details", "tvly-dev-0123456789abcdef"}},
  };
  for (const auto& arguments : credentials) {
    RememberRig rig;
    const ToolExecutionResult result = rig.remember(arguments);
    EXPECT_FALSE(result.success) << arguments.at("details");
    EXPECT_EQ(result.humanMessage,
              "Couldn't save that to memory: secretDetected(field: \"entity.attributes\"). "
              "Never store secrets or API keys.");
    EXPECT_EQ(rig.receipts(),
              std::vector<std::string>{R"(remember_failed failed secretDetected(field: "entity.attributes"))"});
    EXPECT_TRUE(rig.callbacks.empty());
    EXPECT_TRUE(rig.facts().empty()) << arguments.at("details");
  }
}

TEST(RememberTool, RefusalsWithoutAReceipt) {
  RememberRig rig;
  const ToolExecutionResult blank = rig.remember({{"name", "  \n"}, {"details", "x"}});
  EXPECT_FALSE(blank.success);
  EXPECT_EQ(blank.humanMessage,
            "remember needs a non-empty 'name' \xE2\x80\x94 a short label for the fact, e.g. 'coffee_order'.");

  rig.defaults.setBool("memory.storeEnabled", false);
  std::filesystem::remove(rig.db);
  const ToolExecutionResult off = rig.remember({{"name", "x"}});
  EXPECT_FALSE(off.success);
  EXPECT_EQ(off.humanMessage, "Memory is turned off (Settings \xE2\x86\x92 General \xE2\x86\x92 Memory), so this can't be saved.");
  EXPECT_FALSE(std::filesystem::exists(rig.db));
  EXPECT_TRUE(rig.receipts().empty());
  EXPECT_TRUE(rig.callbacks.empty());
}

TEST(RememberTool, AnUnopenableStoreIsReportedBeforeTheNameIsLookedAt) {
  RememberRig rig;
  std::ofstream(rig.home.path() / "file") << "x";
  RememberTool tool{{rig.defaults, rig.home.path() / "file" / "memory.sqlite", {}, {}}};
  ToolCall call("c", "remember", {{"name", " "}}, ToolOrigin(), std::nullopt);
  const ToolExecutionResult result = testing::runTask(tool.rememberFact(call));
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.humanMessage.starts_with("Couldn't save that to memory: openFailed(")) << result.humanMessage;
  ASSERT_EQ(rig.receipts().size(), 1u);
  EXPECT_TRUE(rig.receipts()[0].starts_with("remember_failed failed openFailed("));
}

}  // namespace
}  // namespace kestro
