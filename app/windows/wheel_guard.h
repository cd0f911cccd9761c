#pragma once
// One rule for every form of Kestro's (the settings panes, sheets, the walkthrough): a wheel over
// a value box, list box or slider that does not have the keyboard scrolls the page around it (if
// there is one) and changes nothing. Only a control the user clicked or tabbed into takes the
// wheel.
// Without the rule a page scrolled past a control turned it (the morning drafts' hour changed
// and was saved as the wheel passed over it).
//
// One filter for the whole application, installed once; it also keeps the wheel from giving
// those controls the keyboard. Main thread.

#include <QObject>

class QWidget;

namespace kestro {

class WheelGuard final : public QObject {
  Q_OBJECT
 public:
  // Installs the filter on the application, once; later calls do nothing.
  static void install();
  // Whether `widget` is a control the rule keeps from the wheel (a spin box, a combo box or a
  // slider; never a scroll bar).
  static bool guards(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WheelGuard(QObject* parent) : QObject(parent) {}
};

}  // namespace kestro
