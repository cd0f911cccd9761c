#pragma once
// The assistant's mark: the picture "KestroMark.png" from the resources folder, drawn as a
// template (only its shape counts; it takes the current text colour). Without the picture the
// views draw the sparkles-over-hands symbol instead. The lock-up sets the mark before the name.

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QSvgRenderer;

namespace kestro {

namespace KestroMarkImage {
// The picture in the resources folder ($KESTRO_RESOURCES_DIR, else the build's), loaded once;
// none when it is missing or unreadable.
const std::optional<QImage>& shared();
std::optional<QImage> load(const QString& path);
QString defaultPath();
}  // namespace KestroMarkImage

class KestroMarkView : public QWidget {
  Q_OBJECT

 public:
  // The mark in a `size` x `size` square, in the widget's text colour.
  explicit KestroMarkView(double size, QWidget* parent = nullptr);
  // The same with a given picture (none draws the symbol).
  KestroMarkView(double size, std::optional<QImage> mark, QWidget* parent = nullptr);

  double markSize() const { return size_; }
  bool showsSymbol() const { return !mark_; }
  // The symbol's height: that of a glyph in a font of size x 0.86.
  double symbolSize() const { return size_ * 0.86; }
  // The colour the mark is drawn in (the palette's text colour).
  QColor foreground() const;

  QSize sizeHint() const override;

  // The symbol drawn in `colour`, centred in `square`.
  static void paintSymbol(QPainter& painter, const QRectF& square, const QColor& colour);
  // The picture's shape filled with `colour`, fitted into `square` with its aspect kept.
  static void paintTemplate(QPainter& painter, const QImage& mark, const QRectF& square, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
  std::optional<QImage> mark_;
};

// The mark and the name "Kestro" in a row, 8 points apart, in ink at 0.88.
class KestroLockup : public QWidget {
  Q_OBJECT

 public:
  KestroLockup(double markSize, double textSize, QWidget* parent = nullptr);
  KestroMarkView* mark() const { return mark_; }
  QColor foreground() const;

 private:
  KestroMarkView* mark_;
};

}  // namespace kestro
