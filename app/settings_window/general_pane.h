#pragma once
// The General pane: updates, the floating island, the answer style, start-up, permissions, the
// wake shortcut, the browser's debugging port, confirmations and, last, the memory settings.

#include <QWidget>

#include <string>

#include "app/settings_window/settings_pane_context.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kestro {

class MemorySettingsView;
class SegmentedControl;

class GeneralPane final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kWakeShortcutText =
      "Double-tap Alt from anywhere to start Kestro, then HOLD Alt while you speak and let go when you're done "
      "\u2014 the mic is only live while you hold. To interrupt Kestro mid-sentence, hold Alt and start talking. "
      "Triple-tap Alt to end the conversation.";
  static QString answerStyleCaption(int style);
  // Under the browser's port while it is off, and the step above the command that starts it.
  static constexpr const char* kBrowserPortOff =
      "Off. Choose a port (9222 is the usual one) and Kestro shows the command that starts your browser with it.";
  static constexpr const char* kBrowserCommandStep =
      "Quit your browser, then start it with this command. It opens a browser profile of its own: browsers open "
      "their debugging port only outside your everyday profile.";

  GeneralPane(SettingsPaneContext context, QWidget* parent = nullptr);
  void refresh();

  QWidget* updateNotice() const { return notice_; }
  QLabel* noticeTitle() const { return noticeTitle_; }
  QLabel* noticeText() const { return noticeText_; }
  QCheckBox* automaticUpdates() const { return automatic_; }
  QLabel* automaticCaption() const { return automaticCaption_; }
  QPushButton* checkNow() const { return checkNow_; }
  QLabel* checkAnswer() const { return checkAnswer_; }
  QCheckBox* island() const { return island_; }
  QLabel* islandCaption() const { return islandCaption_; }
  SegmentedControl* answerStyle() const { return answerStyle_; }
  QLabel* answerCaption() const { return answerCaption_; }
  QCheckBox* confirmations() const { return confirm_; }
  QLabel* confirmationsCaption() const { return confirmCaption_; }
  MemorySettingsView* memory() const { return memory_; }
  QWidget* permissions() const { return permissions_; }
  QSpinBox* browserPort() const { return browserPort_; }
  QLabel* browserCaption() const { return browserCaption_; }
  // The card with the command that starts the browser (none while the port is off).
  QWidget* browserCommandCard() const { return browserCommandCard_; }

 private:
  void refreshBrowserPort();

  SettingsPaneContext context_;
  QWidget* notice_;
  QLabel* noticeTitle_;
  QLabel* noticeText_;
  QCheckBox* automatic_;
  QLabel* automaticCaption_;
  QPushButton* checkNow_;
  QLabel* checkAnswer_;
  QCheckBox* island_;
  QLabel* islandCaption_;
  SegmentedControl* answerStyle_;
  QLabel* answerCaption_;
  QCheckBox* confirm_;
  QLabel* confirmCaption_;
  QWidget* permissions_ = nullptr;
  QSpinBox* browserPort_;
  QLabel* browserCaption_;
  QWidget* browserCommandSlot_;
  QWidget* browserCommandCard_ = nullptr;
  std::string browserCommand_;
  MemorySettingsView* memory_;
};

}  // namespace kestro
