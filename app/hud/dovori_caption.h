#pragma once
// The caption pill of the display's caption column: an optional small monospaced tag before a
// line of caption text (at most three lines, the last one cut with an ellipsis), on the caption
// glass. The card grows to the text's ideal width but never beyond `maxWidth`.

#include <QColor>
#include <QString>

#include <optional>

#include "app/hud/hud_caption_glass.h"

namespace kestro {

class DovoriCaption : public HUDCaptionGlass {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 3;

  DovoriCaption(QString text, std::optional<QString> tag, std::optional<QColor> tint,
                double maxWidth, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const std::optional<QString>& tag() const { return tag_; }
  // The tag's colour: the tint, or white at opacity 0.6.
  QColor tagColor() const;
  double maxWidth() const { return maxWidth_; }

  // Lines of caption text for a card `cardWidth` wide, the last one elided when cut.
  QStringList visibleLines(double cardWidth) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double tagWidth() const;
  double textWidthFor(double cardWidth) const;
  double cardHeightFor(double cardWidth) const;

  QString text_;
  std::optional<QString> tag_;
  std::optional<QColor> tint_;
  double maxWidth_;
  QFont textFont_;
  QFont tagFont_;
};

}  // namespace kestro
