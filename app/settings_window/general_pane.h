#pragma once
// The General pane: updates, the floating island, the answer style, start-up, permissions, the
// wake shortcut, confirmations and, last, the memory settings.

#include <QWidget>

#include "app/settings_window/settings_pane_context.h"

class QCheckBox;
class QLabel;
class QPushButton;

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

 private:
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
  MemorySettingsView* memory_;
};

}  // namespace kestro
