#pragma once
// Shared by the reader's tests (header only, included by *_test.cpp files): the model service's
// rig with the fake Messages API, the fake managed chat on the account service's fake, a spend
// ledger in the temporary home, and a desktop of stand-ins (applications over the accessibility
// sim, a DevTools fake for the browser, screens and a screen capture).

#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include "app/automation/ax_controller.h"
#include "app/automation/browser_bridge.h"
#include "app/automation/screen_region_capture.h"
#include "app/llm/llm_test_support.h"
#include "app/reader/page_text_reader.h"
#include "app/reader/window_text_reader.h"
#include "app/settings/spend_ledger_store.h"
#include "app/testing/fake_account_service.h"
#include "app/testing/fake_dev_tools.h"
#include "app/testing/fake_managed_chat.h"
#include "core/llm/brain_model.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_screen_capture.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_workspace.h"

namespace kestro::testing {

struct ReaderRig {
  ReaderRig() {
    llm.settings.setKestroAPIBaseURL(account.baseURL());
    // Linux has no on-device model.
    llm.onDevice.setAvailable(false);
  }

  // An application in front with a focused window, over the accessibility sim.
  std::shared_ptr<platform::SimAXNode> frontApplication(std::string name, std::int64_t pid) {
    auto app = ax.addApplication(pid);
    auto window = app->add(platform::SimAXNode::make("AXWindow", name + " window"));
    window->setFrame({100, 120, 800, 600});
    app->focusedWindow = window;
    workspace.activate(platform::SimWorkspace::app("/usr/bin/" + name, name, pid));
    return window;
  }
  static std::shared_ptr<platform::SimAXNode> staticText(std::string value) {
    auto node = platform::SimAXNode::make("AXStaticText");
    node->value = std::move(value);
    return node;
  }
  // The browser in front, its tab's page text being `body` (the page-text script's answer).
  void browserInFront(const std::string& url, const std::string& body) {
    workspace.activate(kChromium);
    devtools.list = "[" + FakeDevTools::page(url) + "]";
    devtools.evaluate = [body](const std::string&) { return FakeDevTools::stringResult(body); };
  }
  double brainSpend() {
    return spend.ledger().total(SpendLedgerStore::todayKey(llm.clock.now()), SpendLedger::Category::brain);
  }
  nlohmann::json lastMessagesBody() { return nlohmann::json::parse(llm.api.messageRequests().back().body); }
  nlohmann::json lastChatBody() { return nlohmann::json::parse(chat.requests().back().body); }

  static inline const platform::RunningApplication kChromium =
      platform::SimWorkspace::app("/usr/lib/chromium/chromium", "Chromium", 77);

  LLMRig llm;
  FakeAccountService account;
  FakeManagedChat chat{account.server(), [](std::string_view) { return true; }};
  SpendLedgerStore spend{llm.home.path() / "spend-ledger.json", llm.clock};
  platform::SimAccessibility ax;
  platform::SimWorkspace workspace;
  platform::SimScreens screens;
  platform::SimScreenCapture screenCapture;
  FakeDevTools devtools;
  HttpClient http;
  QtScheduler qtScheduler;
  BrowserBridge browser{workspace, http, qtScheduler, [this] { return devtools.port(); }};
  AXController axController{ax, workspace};
  ScreenRegionCapture regionCapture{screenCapture, screens};
  WindowTextReader windowText{ax, workspace};
  PageTextReader pageText{{browser, windowText, &screenCapture}};
};

}  // namespace kestro::testing
