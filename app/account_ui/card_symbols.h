#pragma once
// The small symbols of the account cards and the own-key sheet, drawn in the text colour they
// stand beside.

#include <QColor>
#include <QWidget>

namespace kestro {

enum class CardSymbol {
  person,          // the signed-in account
  key,             // change password, a saved key
  signOut,         // leaving the account
  envelope,        // a link was e-mailed
  warning,         // a triangle with "!"
  noConnection,    // the usage could not be checked
  infinity,        // the own key: never capped
  infinityFilled,  // the own key in use
  switchBack,      // back to the plan
  checkCircle,     // it works
  openExternal,    // opens a web page
};

void paintCardSymbol(QPainter& painter, CardSymbol symbol, const QRectF& box, const QColor& colour);

// A symbol as a widget of `side` points, in `colour`.
class CardSymbolView final : public QWidget {
  Q_OBJECT
 public:
  CardSymbolView(CardSymbol symbol, double side, QColor colour, QWidget* parent = nullptr);
  CardSymbol symbol() const { return symbol_; }
  void setColour(const QColor& colour);
  void setSymbol(CardSymbol symbol);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CardSymbol symbol_;
  QColor colour_;
};

// The colours the cards use, as the desktop's dark appearance shows them.
namespace CardColours {
QColor green();
QColor blue();
QColor orange();
QColor red();
// From the palette the card is drawn with: its text at 60 %, and the controls' background.
QColor secondaryText(const QPalette& palette);
QColor cardBackground(const QPalette& palette);
}  // namespace CardColours

}  // namespace kestro
