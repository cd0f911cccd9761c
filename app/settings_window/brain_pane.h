#pragma once
// The Brain & Search pane: how the assistant reaches its model (the managed account or the
// user's own keys), the warning while the mode in force lacks its credential, the own-key usage
// card, the account sections (address, sign-in state, sign out) or the own-key sections (voice,
// Claude with the model choice, web search, humanizer), and the save outcome.
//
// Key fields are masked, start empty, are never filled from the keyring and are emptied by a
// successful Save. The account address field edits a draft that Save checks: only an accepted
// address is stored. Main thread.

#include <QWidget>

#include "app/settings_window/settings_pane_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestro {

class OnDemandUsageCard;
class SegmentedControl;

class BrainPane final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kIntro =
      "API keys that power Kestro\u2019s brain and voice. Keys stay in your desktop\u2019s keyring and go directly "
      "to the provider \u2014 Kestro never stores them on a server.";
  static constexpr const char* kMissingCredential =
      "Add a Brain API key so Kestro can answer. Voice wake works without one, but asks won't reach the model.";
  // The voice key's status while the plan's live voice is used up for now.
  static constexpr const char* kPlanVoiceUsedUp =
      "\u26A0  Your plan\u2019s live voice is used up for now: Kestro\u2019s on-device voice answers until it "
      "comes back. With your own OpenAI key saved here, live voice goes on.";

  BrainPane(SettingsPaneContext context, QWidget* parent = nullptr);
  void refresh();
  // Every Save button: the settings' save with the address as typed.
  void save();

  QLabel* warning() const { return warning_; }
  SegmentedControl* access() const { return access_; }
  QLabel* accessCaption() const { return accessCaption_; }
  OnDemandUsageCard* usageCard() const { return usageCard_; }
  QWidget* managedSections() const { return managed_; }
  QWidget* ownKeySections() const { return byok_; }
  QLineEdit* addressField() const { return address_; }
  QPushButton* signIn() const { return signIn_; }
  QPushButton* saveURL() const { return saveURL_; }
  QPushButton* signOut() const { return signOut_; }
  QLabel* signedInLabel() const { return signedIn_; }
  QLabel* accountStatus() const { return accountStatus_; }
  QLineEdit* voiceKeyField() const { return voiceKey_; }
  QLineEdit* claudeKeyField() const { return claudeKey_; }
  QLineEdit* searchKeyField() const { return searchKey_; }
  QLineEdit* humanizerKeyField() const { return humanizerKey_; }
  QLineEdit* humanizerEndpointField() const { return humanizerEndpoint_; }
  QComboBox* brainModel() const { return model_; }
  QLabel* voiceStatus() const { return voiceStatus_; }
  QLabel* claudeSaved() const { return claudeSaved_; }
  QWidget* howTo() const { return howTo_; }
  QPushButton* claudeSave() const { return claudeSave_; }
  QPushButton* removeVoiceKey() const { return removeVoice_; }
  QPushButton* removeClaudeKey() const { return removeClaude_; }
  QPushButton* removeSearchKey() const { return removeSearch_; }
  QPushButton* removeHumanizerKey() const { return removeHumanizer_; }
  QPushButton* pasteClaudeKey() const { return pasteClaude_; }
  QLabel* errorRow() const { return errorRow_; }
  QLabel* messageRow() const { return messageRow_; }
  QWidget* accountCard() const { return accountCard_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* keyField(const QString& placeholder, void (AppSettings::*setter)(std::string));
  QPushButton* pasteButton(void (AppSettings::*setter)(std::string));
  QPushButton* saveButton();
  QPushButton* removeButton(const QString& title, SettingsConfirmation confirmation);
  void rebuildAccountCard();

  SettingsPaneContext context_;
  QLabel* warning_;
  SegmentedControl* access_;
  QLabel* accessCaption_;
  OnDemandUsageCard* usageCard_;
  QWidget* managed_;
  QLabel* invitation_;
  QLineEdit* address_;
  bool addressDraft_ = false;  // typed and not yet stored
  QWidget* signedOutRows_;
  QWidget* signedInRows_;
  QPushButton* signIn_;
  QPushButton* saveURL_;
  QPushButton* signOut_;
  QLabel* signedIn_;
  QLabel* accountStatus_;
  QWidget* accountCard_ = nullptr;
  QWidget* accountCardSlot_;
  QWidget* byok_;
  QLabel* voiceCaption_;
  QLineEdit* voiceKey_;
  QLabel* voiceStatus_;
  QPushButton* removeVoice_;
  QWidget* howTo_;
  QComboBox* model_;
  QLabel* modelCaption_;
  QLabel* haikuWarning_;
  QLineEdit* claudeKey_;
  QPushButton* pasteClaude_;
  QLabel* claudeSaved_;
  QPushButton* claudeSave_;
  QPushButton* removeClaude_;
  QLineEdit* searchKey_;
  QLabel* searchStatus_;
  QPushButton* removeSearch_;
  QLineEdit* humanizerEndpoint_;
  QLineEdit* humanizerKey_;
  QLabel* humanizerSaved_;
  QPushButton* removeHumanizer_;
  QLabel* errorRow_;
  QLabel* messageRow_;
  std::vector<std::pair<QLineEdit*, const std::string& (AppSettings::*)() const>> keyFields_;
};

}  // namespace kestro
