#include "core/tools/tool_catalog.h"

#include "core/tools/tool_execution_gate.h"
#include "core/tools/tool_schema_json.h"
#include "core/testing/source_folders.h"
#include "core/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace kestro {
namespace {

std::vector<std::string> names(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

std::vector<ToolDefinition> outsideAll() {
  return {ToolCatalog::speakToUser(), ToolCatalog::delegateToAgent(), ToolCatalog::cancelAgentTask()};
}

// Compares with a file under testdata/; KESTRO_UPDATE_GOLDEN=1 rewrites it instead (then read
// the diff by eye before keeping it).
void expectGolden(const std::string& fileName, const std::string& actual) {
  const std::string folder = testing::sourceFolders().module.string();
  ASSERT_FALSE(folder.empty()) << "no source_folder file beside the test executable";
  const std::string path = folder + "/testdata/" + fileName;
  if (const char* update = std::getenv("KESTRO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const std::optional<std::string> expected = fs::readFile(path);
  ASSERT_TRUE(expected) << "missing golden file " << path;
  EXPECT_EQ(actual, *expected) << "differs from " << path;
}

TEST(ToolCatalog, MessagesDeclarationsMatchTheGoldenFiles) {
  expectGolden("tool_catalog_anthropic_body.json", ToolSchemaJSON::anthropicBody(ToolCatalog::all()).dump(2) + "\n");
  expectGolden("tool_catalog_outside_all.json", ToolSchemaJSON::anthropicBody(outsideAll()).dump(2) + "\n");
}

TEST(ToolCatalog, OrderAndSize) {
  const auto& all = ToolCatalog::all();
  ASSERT_EQ(all.size(), 51u);
  EXPECT_EQ(all.front().name, "run_shortcut");
  EXPECT_EQ(all.back().name, "deliver_document");
  const auto order = names(all);
  auto position = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  EXPECT_EQ(position("highlight_article") + 1, position("web_search"));
  EXPECT_EQ(position("start_coding_task") + 1, position("clear_highlights"));
  EXPECT_EQ(names(outsideAll()), (std::vector<std::string>{"speak_to_user", "delegate_to_agent", "cancel_agent_task"}));

  std::set<std::string> unique(order.begin(), order.end());
  for (const auto& t : outsideAll()) unique.insert(t.name);
  EXPECT_EQ(unique.size(), 54u);
}

TEST(ToolCatalog, RiskSplitAndShapes) {
  auto every = ToolCatalog::all();
  for (const auto& t : outsideAll()) every.push_back(t);
  std::map<ToolRiskClass, std::vector<std::string>> byRisk;
  std::vector<std::string> parameterless;
  for (const auto& t : every) {
    byRisk[t.riskClass].push_back(t.name);
    if (t.parameters.empty()) parameterless.push_back(t.name);
    EXPECT_EQ(t.origin, ToolOrigin::builtin()) << t.name;
    EXPECT_EQ(t.rawInputSchemaJSON, std::nullopt) << t.name;
    EXPECT_FALSE(t.description.empty()) << t.name;
    for (const auto& p : t.parameters) {
      EXPECT_EQ(p.kind, ToolParameter::Kind::string) << t.name << "." << p.name;
      EXPECT_FALSE(p.description.empty()) << t.name << "." << p.name;
    }
  }
  EXPECT_EQ(byRisk[ToolRiskClass::high],
            (std::vector<std::string>{"run_app_action", "delete_calendar_event", "delete_reminder"}));
  EXPECT_EQ(byRisk[ToolRiskClass::medium],
            (std::vector<std::string>{"run_shortcut", "open_url", "move_file", "send_imessage", "screen_act",
                                      "type_into_doc", "screen_click_at", "workspace_exec", "write_in_doc",
                                      "deliver_document"}));
  EXPECT_EQ(byRisk[ToolRiskClass::low].size(), 41u);
  EXPECT_EQ(parameterless, (std::vector<std::string>{"open_smart_reader", "undo_last_action", "screen_snapshot",
                                                     "check_background_tasks", "clear_highlights",
                                                     "cancel_agent_task"}));
}

TEST(ToolCatalog, FindSearchesOnlyAllExactly) {
  auto found = ToolCatalog::find("send_imessage");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->riskClass, ToolRiskClass::medium);
  ASSERT_EQ(found->parameters.size(), 2u);
  EXPECT_EQ(found->parameters[0].name, "to");
  EXPECT_EQ(found->parameters[1].name, "text");
  EXPECT_TRUE(found->parameters[0].required && found->parameters[1].required);
  for (const char* name : {"Send_iMessage", " send_imessage", "speak_to_user", "delegate_to_agent",
                           "cancel_agent_task", ""}) {
    EXPECT_EQ(ToolCatalog::find(name), std::nullopt) << name;
  }
  EXPECT_EQ(ToolCatalog::speakToUser().name, "speak_to_user");
  EXPECT_EQ(ToolSchemaJSON::jsonSchema(ToolCatalog::clearHighlights()),
            nlohmann::json::parse(R"({"type":"object","properties":{},"required":[]})"));
}

TEST(ToolCatalog, NameSets) {
  using Set = std::unordered_set<std::string>;
  EXPECT_EQ(ToolCatalog::workspaceToolNames(), (Set{"workspace_write_file", "workspace_read_file", "workspace_exec"}));
  EXPECT_EQ(ToolCatalog::builtinContinuationTools(),
            (Set{"find_calendar_event", "find_reminder", "screen_snapshot", "view_screen", "wait_for_user_step",
                 "screen_scroll", "screen_zoom", "screen_click_at", "press_key", "check_background_tasks",
                 "workspace_write_file", "workspace_read_file", "workspace_exec", "search_imessage_history",
                 "read_document", "deliver_document"}));
  EXPECT_EQ(ToolExecutionGate::attendedOnlyTools(),
            (Set{"screen_act", "screen_click_at", "type_into_doc", "write_in_doc", "deliver_document",
                 "point_at_element", "point_at_rect", "draw_sketch", "undo_last_action", "view_screen",
                 "screen_scroll", "screen_zoom", "press_key", "open_app", "open_url", "compose_email",
                 "wait_for_user_step"}));
  EXPECT_EQ(ToolExecutionGate::screenPressTools(), (Set{"screen_act", "screen_click_at"}));
  EXPECT_EQ(ToolExecutionGate::alwaysConfirmEvenInEager(), (Set{"send_imessage"}));
}

}  // namespace
}  // namespace kestro
