#pragma once
// The sheet that moves the assistant's language model onto the user's own Anthropic key
// ("on-demand"): what the mode is, six steps to get a key at the provider's console, the key in a
// masked field (typed or pasted), then the switch and one test request that proves the key.
// Presented by the settings window over its panes as a 460 × 660 dialog, built afresh each time;
// it never closes itself (its presenter's onClose does).
//
// A key whose test fails does not stay in force: the access mode and the month the own key was
// turned on go back to what they were before "Turn on on-demand" (the key stays stored), also when
// the test ends after the sheet was put away. Main thread.

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "core/llm/brain_model.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kestro {

class AppSettings;
class LLMCompletionService;
namespace platform {
class Clipboard;
class Workspace;
}  // namespace platform

struct OnDemandSetupServices {
  AppSettings& settings;
  // The connection test on the access mode in force (LLMCompletionService::sendTestPrompt).
  std::function<QCoro::Task<LLMResult<LLMReply>>()> sendTestPrompt;
  platform::Clipboard& clipboard;
  // Opens the provider's console pages in the browser.
  std::function<void(const std::string& url)> openURL;

  // Over the application's own services.
  static OnDemandSetupServices over(AppSettings& settings, LLMCompletionService& llm, platform::Clipboard& clipboard,
                                    platform::Workspace& workspace);
};

class OnDemandSetupSheet final : public QDialog {
  Q_OBJECT

 public:
  enum class Phase { entry, testing, success, failed };
  static constexpr const char* kConsoleKeysURL = "https://console.anthropic.com/settings/keys";
  static constexpr const char* kConsoleBillingURL = "https://console.anthropic.com/settings/billing";
  static constexpr int kWidth = 460;
  static constexpr int kHeight = 660;

  OnDemandSetupSheet(OnDemandSetupServices services, std::function<void()> onClose, QWidget* parent = nullptr);

  Phase phase() const { return phase_; }
  // The sentence under "That key didn't work" (failed only).
  const std::string& failureMessage() const { return failure_; }
  bool canTurnOn() const;
  QLineEdit* keyField() const { return keyField_; }

  // "Turn on on-demand".
  void turnOn();
  // "Paste from clipboard": the clipboard's text, trimmed, into the key field.
  void pasteFromClipboard();

 protected:
  void reject() override;  // Escape: the presenter's close

 private:
  void setPhase(Phase phase, std::string failure = {});
  void refresh();
  static QCoro::Task<> runTest(OnDemandSetupServices services, QPointer<OnDemandSetupSheet> sheet,
                               std::uint64_t attempt, LLMAccessMode previousMode,
                               std::optional<std::string> previousMonth);

  OnDemandSetupServices services_;
  std::function<void()> onClose_;
  Phase phase_ = Phase::entry;
  std::string failure_;

  QLineEdit* keyField_ = nullptr;
  QPushButton* paste_ = nullptr;
  QWidget* savedBadge_ = nullptr;
  QWidget* testingLine_ = nullptr;
  QWidget* successLine_ = nullptr;
  QWidget* failedBlock_ = nullptr;
  QLabel* failureText_ = nullptr;
  QPushButton* primary_ = nullptr;
  QPushButton* notNow_ = nullptr;
  QWidget* status_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace kestro
