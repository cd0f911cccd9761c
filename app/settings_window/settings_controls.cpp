/*
 * Implements the shared widgets and layout helpers of the settings panes. The helpers return
 * widgets that belong to the given parent, or to the layout's widget once they are added to one.
 * The two custom controls report clicks through a signal, while the setters change the display
 * without emitting it, so an owner can push stored values in without causing a write. The stepper
 * goes further and leaves its own position alone on a click, waiting for setValue().
 */
#include "app/settings_window/settings_controls.h"

#include <QDialog>

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestro {

namespace SettingsColors {
QColor orange() { return QColor(0xE6, 0x7E, 0x00); }
QColor red() { return QColor(0xD7, 0x2C, 0x20); }
QColor green() { return QColor(0x24, 0x9A, 0x3E); }
QColor secondary() { return QColor(0x6E, 0x6E, 0x73); }
}  // namespace SettingsColors

QString qs(const std::string& text) { return QString::fromStdString(text); }

void setLineColour(QLabel* label, const QColor& colour) {
  // Replaces the label's whole style sheet, so any other style set on it is lost. name() gives the
  // #rrggbb form: orange() becomes "color: #e67e00;".
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

QLabel* colouredLine(const QColor& colour, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Plain text keeps markup characters in the text visible as typed instead of letting Qt
  // interpret them as rich text.
  label->setTextFormat(Qt::PlainText);
  setLineColour(label, colour);
  return label;
}

QLabel* paneIntro(const QString& text, QWidget* parent) {
  QLabel* label = colouredLine(SettingsColors::secondary(), text, parent);
  label->setObjectName(QStringLiteral("paneIntro"));
  label->setContentsMargins(0, 2, 0, 2);
  return label;
}

QLabel* settingsFootnote(const QString& text, QWidget* parent) {
  QLabel* label = colouredLine(SettingsColors::secondary(), text, parent);
  QFont f = label->font();
  // Scales from the label's own font, so the caption follows the application font: 10 pt becomes
  // 9.2 pt.
  f.setPointSizeF(f.pointSizeF() * 0.92);
  label->setFont(f);
  return label;
}

QGroupBox* settingsSection(const QString& title, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(box);
  layout->setSpacing(6);
  return box;
}

// The cast is unchecked and relies on the box coming from settingsSection(), which gives it a
// QVBoxLayout.
QVBoxLayout* sectionLayout(QGroupBox* section) { return static_cast<QVBoxLayout*>(section->layout()); }

QVBoxLayout* beginSheet(QDialog* sheet, const QString& title) {
  sheet->setWindowModality(Qt::WindowModal);
  // The sheet must be created with new, and pointers to it or its children are dead after it
  // closes.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowTitle(title);
  auto* layout = new QVBoxLayout(sheet);
  auto* headline = new QLabel(title, sheet);
  QFont font = headline->font();
  font.setBold(true);
  headline->setFont(font);
  layout->addWidget(headline);
  return layout;
}

QWidget* sheetButtons(const std::vector<QPushButton*>& buttons, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  for (QPushButton* button : buttons) layout->addWidget(button);
  // The default button is the one Enter presses in a dialog. The check matters because back() on
  // an empty vector is undefined.
  if (!buttons.empty()) buttons.back()->setDefault(true);
  return row;
}

QFrame* sheetDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QWidget* buttonRow(const std::vector<QWidget*>& items, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : items) layout->addWidget(w);
  layout->addStretch(1);
  return row;
}

SegmentedControl::SegmentedControl(const std::vector<QString>& titles, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group_->setExclusive(true);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* b = new QPushButton(titles[i], this);
    b->setCheckable(true);
    // Inside a dialog push buttons are auto-default, and Enter could then press a segment.
    b->setAutoDefault(false);
    // The button's id is its position, so ids, indexes in buttons_ and the chosen() argument are
    // the same number.
    group_->addButton(b, static_cast<int>(i));
    layout->addWidget(b);
    buttons_.push_back(b);
  }
  layout->addStretch(1);
  setStyleSheet(QStringLiteral("QPushButton { padding: 3px 12px; }"
                               "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
  // idClicked comes from clicks and not from setChecked(), so setSelected() stays silent. Clicking
  // the segment that is already checked emits again.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit chosen(id); });
}

void SegmentedControl::setSelected(int index) {
  if (selected() == index) return;
  // An exclusive group refuses to uncheck its checked button, so -1 could not clear the choice.
  // Exclusivity is lifted for the loop and restored afterwards.
  group_->setExclusive(false);
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(static_cast<int>(i) == index);
  group_->setExclusive(true);
}

// checkedId() is -1 when nothing is checked, the same value setSelected() takes for no choice.
int SegmentedControl::selected() const { return group_->checkedId(); }

// at() throws for an index out of range, and a negative one becomes a huge unsigned number and
// throws too.
QPushButton* SegmentedControl::segment(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

Stepper::Stepper(double lowest, double highest, double step, std::function<QString(double)> label, QWidget* parent)
    : QWidget(parent),
      lowest_(lowest),
      step_(step),
      steps_(static_cast<int>(std::lround((highest - lowest) / step))),
      text_(std::move(label)),
      label_(new QLabel(this)),
      minus_(new QToolButton(this)),
      plus_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_, 1);
  minus_->setText(QStringLiteral("\u2212"));
  plus_->setText(QStringLiteral("+"));
  minus_->setAccessibleName(QStringLiteral("Decrement"));
  plus_->setAccessibleName(QStringLiteral("Increment"));
  for (QToolButton* b : {minus_, plus_}) {
    b->setFixedSize(26, 22);
    layout->addWidget(b);
  }
  connect(minus_, &QToolButton::clicked, this, [this] {
    // Only proposes the neighbouring value. With lowest 1, step 1 and index 1 this emits 1 and the
    // other button emits 3, while index_ stays 1 until the owner calls setValue().
    if (index_ > 0) emit valueChosen(lowest_ + (index_ - 1) * step_);
  });
  connect(plus_, &QToolButton::clicked, this, [this] {
    if (index_ < steps_) emit valueChosen(lowest_ + (index_ + 1) * step_);
  });
  // Calls the label function at once, so that function must not be empty and must not depend on
  // anything set up later.
  show(0);
}

void Stepper::setValue(double value) {
  // Picks the nearest step and clamps it. With lowest 1, step 1 and 2 steps, 2.4 gives index 1,
  // and 7 gives 6, clamped to 2, which disables the plus button.
  int index = static_cast<int>(std::lround((value - lowest_) / step_));
  show(std::clamp(index, 0, steps_));
  // A value between steps (written elsewhere) is shown as it is.
  label_->setText(text_(value));
}

// Computed from the index, so after setValue(2.4) in that example it answers 2 although the label
// was made from 2.4.
double Stepper::value() const { return lowest_ + index_ * step_; }

// The one place that changes index_, which keeps the label and the enabled state of both buttons
// in agreement with it. The caller must pass an index from 0 to steps_.
void Stepper::show(int index) {
  index_ = index;
  label_->setText(text_(value()));
  minus_->setEnabled(index_ > 0);
  plus_->setEnabled(index_ < steps_);
}

}  // namespace kestro
