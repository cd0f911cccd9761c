#pragma once
// The building blocks every settings pane uses: the pane's opening line, the caption under a
// control, a titled section, coloured status lines, a segmented choice and an integer-backed
// stepper. Main thread.

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QDialog;
class QFrame;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kestro {

namespace SettingsColors {
QColor orange();
QColor red();
QColor green();
QColor secondary();
}  // namespace SettingsColors

QString qs(const std::string& text);
// The first section of every pane: the text in full, never cut.
QLabel* paneIntro(const QString& text, QWidget* parent = nullptr);
// The caption under a control (secondary colour, wrapping).
QLabel* settingsFootnote(const QString& text = {}, QWidget* parent = nullptr);
// A line in one colour (wrapping).
QLabel* colouredLine(const QColor& colour, const QString& text = {}, QWidget* parent = nullptr);
void setLineColour(QLabel* label, const QColor& colour);
// A section box with a vertical layout (an empty title: none).
QGroupBox* settingsSection(const QString& title, QWidget* parent = nullptr);
QVBoxLayout* sectionLayout(QGroupBox* section);
// A window-modal sheet that deletes itself once closed: sets its title and answers its layout,
// which starts with the title as a bold headline.
QVBoxLayout* beginSheet(QDialog* sheet, const QString& title);
// The closing row of a sheet: a flexible space, then the buttons (the last is the default).
QWidget* sheetButtons(const std::vector<QPushButton*>& buttons, QWidget* parent);
// A thin horizontal line between the parts of a sheet.
QFrame* sheetDivider(QWidget* parent);
// A row of widgets, then a flexible space.
QWidget* buttonRow(const std::vector<QWidget*>& items, QWidget* parent = nullptr);

// One choice of a few, as a row of joined buttons; no segment checked is allowed (setSelected(-1)).
class SegmentedControl final : public QWidget {
  Q_OBJECT
 public:
  SegmentedControl(const std::vector<QString>& titles, QWidget* parent = nullptr);
  void setSelected(int index);
  int selected() const;
  QPushButton* segment(int index) const;
 signals:
  void chosen(int index);

 private:
  QButtonGroup* group_;
  std::vector<QPushButton*> buttons_;
};

// A label and − / + buttons over a whole number of steps: value = lowest + index × step.
class Stepper final : public QWidget {
  Q_OBJECT
 public:
  Stepper(double lowest, double highest, double step, std::function<QString(double)> label, QWidget* parent = nullptr);
  void setValue(double value);
  double value() const;
  int index() const { return index_; }
  QToolButton* decrement() const { return minus_; }
  QToolButton* increment() const { return plus_; }
  QLabel* label() const { return label_; }
 signals:
  void valueChosen(double value);

 private:
  void show(int index);
  double lowest_, step_;
  int steps_;
  int index_ = 0;
  std::function<QString(double)> text_;
  QLabel* label_;
  QToolButton* minus_;
  QToolButton* plus_;
};

}  // namespace kestro
