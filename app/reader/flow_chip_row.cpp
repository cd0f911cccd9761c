/*
 * Lays out a list of short texts as tinted chips in equal columns that wrap into rows.
 * `chipFrames` computes the geometry for a given width without touching the chips;
 * `heightForWidth` and `place` both rely on it, so the height reported to the layout matches where
 * the chips end up. `setItems` rebuilds the chips, and a resize just places them again.
 */
#include "app/reader/flow_chip_row.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/hud/hud_font.h"

namespace kestro {

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 4;

QColor tintOf(bool blue) { return blue ? QColor::fromRgbF(0.0, 0.478, 1.0) : QColor::fromRgbF(1.0, 0.584, 0.0); }
QColor textColorOf(bool blue) { return blue ? QColor::fromRgbF(0.75, 0.86, 1.0) : QColor::fromRgbF(1.0, 0.82, 0.65); }

// The chip's size when it may be at most `maxWidth` wide (its text wraps inside).
QSize chipSize(const QLabel* chip, int maxWidth) {
  // A short text keeps its natural size and doesn't fill its column; one that is too wide gets the
  // full column width and grows in height.
  const QSize natural = chip->sizeHint();
  if (natural.width() <= maxWidth) return natural;
  return {maxWidth, chip->heightForWidth(maxWidth)};
}

}  // namespace

FlowChipRow::FlowChipRow(bool blueTint, QWidget* parent) : QWidget(parent), blue_(blueTint) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask `heightForWidth`, and wrapped rows could be cut off.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int FlowChipRow::columns(double width) {
  // The largest n of at least 1 with n × 64 + (n − 1) × 6 ≤ width.
  const int n = static_cast<int>(std::floor((width + kSpacing) / (kMinColumnWidth + kSpacing)));
  return std::max(1, n);
}

double FlowChipRow::columnWidth(double width) {
  // At a width of 200, 206 / 70 gives 2 columns of (200 − 6) / 2 = 97 each.
  const int n = columns(width);
  return (width - (n - 1) * kSpacing) / n;
}

void FlowChipRow::setItems(const QStringList& items) {
  if (items == items_) return;
  items_ = items;
  // The parent would free the labels only at its own end, so the old ones are deleted here.
  for (QLabel* chip : chips_) delete chip;
  chips_.clear();
  const QColor tint = tintOf(blue_);
  const QColor fill(tint.red(), tint.green(), tint.blue(), static_cast<int>(0.22 * 255));
  const QColor text = textColorOf(blue_);
  for (const QString& item : items_) {
    auto* chip = new QLabel(item, this);
    chip->setFont(hudFont(11, QFont::Medium));
    chip->setWordWrap(true);
    // Markup in an item is shown as written, not interpreted.
    chip->setTextFormat(Qt::PlainText);
    chip->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    chip->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: %3px; }")
                            .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb))
                            .arg((chip->fontMetrics().height() + 2 * kPadY) / 2));
    // A child added to a parent that is already visible stays hidden until it is shown.
    chip->show();
    chips_.push_back(chip);
  }
  // New items need not change the widget's size, so no resize event can be counted on.
  place();
  updateGeometry();
}

std::vector<QRectF> FlowChipRow::chipFrames(double width) const {
  std::vector<QRectF> frames;
  const int n = columns(width);
  const double column = columnWidth(width);
  double y = 0;
  for (std::size_t start = 0; start < chips_.size(); start += static_cast<std::size_t>(n)) {
    const std::size_t end = std::min(chips_.size(), start + static_cast<std::size_t>(n));
    int rowHeight = 0;
    std::vector<QSize> sizes;
    for (std::size_t i = start; i < end; ++i) {
      sizes.push_back(chipSize(chips_[i], static_cast<int>(std::floor(column))));
      rowHeight = std::max(rowHeight, sizes.back().height());
    }
    for (std::size_t i = start; i < end; ++i) {
      const QSize size = sizes[i - start];
      const double x = static_cast<double>(i - start) * (column + kSpacing);
      // Chips are centred in their row: one 20 high in a row of 40 starts 10 lower.
      frames.emplace_back(x, y + (rowHeight - size.height()) / 2.0, size.width(), size.height());
    }
    y += rowHeight + kSpacing;
  }
  return frames;
}

int FlowChipRow::heightForWidth(int width) const {
  const std::vector<QRectF> frames = chipFrames(width);
  double bottom = 0;
  // For a `QRectF` the bottom is y plus height, so the spacing after the last row is left out;
  // with no chips the result is 0.
  for (const QRectF& f : frames) bottom = std::max(bottom, f.bottom());
  return static_cast<int>(std::ceil(bottom));
}

QSize FlowChipRow::sizeHint() const {
  const int width = std::max(this->width(), 200);
  return {width, heightForWidth(width)};
}

void FlowChipRow::place() {
  const std::vector<QRectF> frames = chipFrames(width());
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setGeometry(frames[i].toRect());
}

void FlowChipRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

}  // namespace kestro
