#pragma once
// The small controls of the notch display's caption column: the symbols drawn on its buttons, the
// action button, the proactive chip, the confirmation card and the list of an answer's sources.
// Each button hands its click to `deferAction`, which runs it on a later turn of the event loop,
// never inside the click. None of the buttons takes the keyboard focus, so a click never ends
// typing in the input row.

#include <QAbstractButton>
#include <QLinearGradient>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/hud/hud_caption_glass.h"
#include "core/tools/web_search_response.h"

class QLabel;

namespace kestro {

// Runs an action on a later turn of the event loop.
using HUDDeferAction = std::function<void(std::function<void()>)>;

// The button symbols: "checkmark", "xmark", "arrow.up", "arrow.uturn.up"; stroked in `colour`
// within `box`, with a line `weight` points wide. Unknown names draw nothing.
void paintHUDSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour, double weight);

// A button without system chrome: the symbol (11-point, semibold) and the label (12.5-point,
// semibold) in `fg`, 5 apart, on `fill` in a rounded rectangle of radius 11 with a faint inner
// border; it takes all the width offered.
class HUDActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr double kCornerRadius = 11;

  HUDActionButton(QString symbol, QString label, QLinearGradient fill, QColor fg,
                  std::function<void()> action, HUDDeferAction defer, QWidget* parent = nullptr);

  const QString& symbol() const { return symbol_; }
  const QColor& foreground() const { return fg_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QLinearGradient fill_;
  QColor fg_;
  QFont font_;
};

// The proactive chip: the suggestion's message over "Pick it up" and "Not now", on glass of
// radius 14, at most 264 points wide.
class HUDProactiveChip : public HUDCaptionGlass {
  Q_OBJECT

 public:
  HUDProactiveChip(double columnWidth, std::function<void()> pickUp, std::function<void()> notNow,
                   HUDDeferAction defer, QWidget* parent = nullptr);

  void setMessage(const QString& message);
  QString message() const;
  double cardWidth() const { return cardWidth_; }
  HUDActionButton* pickUpButton() const { return pickUp_; }
  HUDActionButton* notNowButton() const { return notNow_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 private:
  double cardWidth_;
  QLabel* message_;
  HUDActionButton* pickUp_;
  HUDActionButton* notNow_;
};

// The confirmation card, 240 points wide: what the action will do (its arguments, when the
// session lists them), "Tap Yes to allow, or No to cancel", and the Yes and No buttons. The
// action's summary is the hint caption above it.
class HUDConfirmCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWidth = 240;
  // At most this many argument lines show; a longer list ends with "and N more".
  static constexpr int kMaxDetailLines = 3;

  HUDConfirmCard(std::function<void()> yes, std::function<void()> no, HUDDeferAction defer,
                 QWidget* parent = nullptr);

  void setDetails(const std::vector<std::string>& details);
  // The argument lines as shown (each elided to one line).
  QStringList detailLines() const;
  HUDActionButton* yesButton() const { return yes_; }
  HUDActionButton* noButton() const { return no_; }
  QWidget* detailsGlass() const;

  // The card's height without shadows.
  int cardHeight() const;
  // What the card paints, in its own coordinates: its glasses with their shadows and its buttons.
  QRegion drawnRegion() const;

 private:
  class DetailsGlass;
  class PromptGlass;
  void relayout();

  DetailsGlass* details_;
  PromptGlass* prompt_;
  HUDActionButton* yes_;
  HUDActionButton* no_;
};

// The sources of the last web search under the answer: a small "SOURCES" tag over up to three
// lines of site and title, each elided to one line, on the caption glass.
class HUDSourcesCard : public HUDCaptionGlass {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 3;

  explicit HUDSourcesCard(double maxWidth, QWidget* parent = nullptr);
  void setSources(const std::vector<WebSearchResult>& sources);
  // "site — title" per source as shown (before eliding), at most kMaxLines.
  const QStringList& lines() const { return lines_; }
  double maxWidth() const { return maxWidth_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double maxWidth_;
  QStringList lines_;
  int more_ = 0;
  QFont tagFont_;
  QFont lineFont_;
};

}  // namespace kestro
