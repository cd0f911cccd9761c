#pragma once
// How far the assistant may take the initiative: nudges about quiet projects, the overnight
// morning plan, its hour and size, and the overnight run of the best card. The end of the
// Integrations pane. Every control writes the settings at once. Main thread.

#include <QWidget>
#include <QLocale>

class QCheckBox;
class QComboBox;
class QLabel;

namespace kestro {

class AppSettings;
class SegmentedControl;
class Stepper;

class ProactiveSettingsView final : public QWidget {
  Q_OBJECT
 public:
  explicit ProactiveSettingsView(AppSettings& settings, QWidget* parent = nullptr);
  void refresh();
  // The hour as a time of day in the locale's short time form ("7:00 AM" in en_US).
  static QString hourLabel(int hour, const QLocale& locale = QLocale());
  static QString capText(double budget);

  SegmentedControl* mode() const { return mode_; }
  QLabel* modeText() const { return modeText_; }
  QLabel* watchText() const { return watch_; }
  QCheckBox* morningDrafts() const { return drafts_; }
  QWidget* morningRows() const { return rows_; }
  QComboBox* hour() const { return hour_; }
  Stepper* maxItems() const { return maxItems_; }
  QCheckBox* nightShift() const { return nightShift_; }
  QLabel* cap() const { return cap_; }

 private:
  AppSettings& settings_;
  SegmentedControl* mode_;
  QLabel* modeText_;
  QLabel* watch_;
  QCheckBox* drafts_;
  QWidget* rows_;
  QComboBox* hour_;
  Stepper* maxItems_;
  QCheckBox* nightShift_;
  QLabel* cap_;
};

}  // namespace kestro
