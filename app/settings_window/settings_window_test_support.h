#pragma once
// Test support for the settings window (header only): the real settings, session store and
// account operations over the fake account service on 127.0.0.1 (keys in an in-memory secret
// store whose writes can be made to fail), a spend ledger and a memory database in the test's
// temporary home, a sim clipboard, and the receipts the window writes.

#include <QCoreApplication>

#include <map>
#include <string>
#include <vector>

#include "app/account/managed_usage_client.h"
#include "app/account/managed_usage_model.h"
#include "app/account_ui/account_ui_test_support.h"
#include "app/settings/spend_ledger_store.h"
#include "app/settings_window/settings_window_controller.h"
#include "app/settings_window/settings_window_services.h"
#include "app/system/update_controller.h"
#include "platform/sim/sim_clipboard.h"

namespace kestro::testing {

struct Receipt {
  std::string kind;
  std::map<std::string, std::string> detail;
  bool success = false;
};

struct SettingsWindowRig : AccountServicesRig {
  SpendLedgerStore ledger{home.path() / "spend-ledger.json", clock};
  UpdateStatus updates;
  platform::SimClipboard clipboard;
  std::vector<Receipt> receipts;
  std::vector<std::string> opened;
  int mcpEnabled = 0;
  std::optional<std::string> updateAnswer;

  SettingsWindowServices services() {
    SettingsWindowServices s{.settings = settings,
                             .spendLedger = ledger,
                             .updateStatus = updates,
                             .defaults = defaults,
                             .clock = clock,
                             .clipboard = clipboard};
    s.openURL = [this](const std::string& url) { opened.push_back(url); };
    s.account = &operations;
    s.makeManagedUsage = [this] { return std::make_unique<ManagedUsageModel>(ManagedUsageClient(context()), clock); };
    s.enabledMCPServerCount = [this] { return mcpEnabled; };
    s.checkForUpdates = [this] { return updateAnswer; };
    s.memoryDatabase = home.path() / "memory.sqlite";
    s.receipt = [this](std::string_view kind, const std::map<std::string, std::string>& detail, bool success) {
      receipts.push_back({std::string(kind), detail, success});
    };
    s.zoneId = "UTC";
    return s;
  }
};

}  // namespace kestro::testing
