#pragma once
// The reader panel's grid of chips: as many columns of at least 64 points as fit the width, 6
// apart, all of one width; chips in list order, left to right, a new row when one is full, rows
// 6 apart and as tall as their tallest chip. A chip sits at its natural size at the leading edge
// of its cell, centred in its row, and wraps inside its column rather than spanning two. A chip
// is its text (11-point medium) on a capsule of the tint at 0.22, padded 8 across and 4 down.

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

namespace kestro {

class FlowChipRow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinColumnWidth = 64;
  static constexpr double kSpacing = 6;

  // `blueTint`: the system blue (light-blue text), else orange (light-orange text).
  explicit FlowChipRow(bool blueTint, QWidget* parent = nullptr);

  void setItems(const QStringList& items);
  const QStringList& items() const { return items_; }

  // The column rule for a width.
  static int columns(double width);
  static double columnWidth(double width);
  // Each chip's frame for the current width (tests and the layout).
  std::vector<QRectF> chipFrames(double width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  bool blue_;
  QStringList items_;
  std::vector<QLabel*> chips_;
};

}  // namespace kestro
