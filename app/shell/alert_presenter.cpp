#include "app/shell/alert_presenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "app/windows/window_forward.h"

namespace kestro {

void WidgetAlertPresenter::show(const Alert& alert) {
  auto* box = new QMessageBox(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                              QStringLiteral("Kestro"), QString::fromStdString(alert.message), QMessageBox::Ok);
  box->setInformativeText(QString::fromStdString(alert.informative));
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Shown without a nested event loop: the assistant keeps listening and speaking meanwhile.
  box->setWindowModality(Qt::NonModal);
  showDialogInFrontOf(*box, frontWindow());
}

void WidgetAlertPresenter::choose(const Alert& alert, std::vector<std::string> buttons,
                                  std::function<void(std::size_t)> chosen) {
  auto* box = new QMessageBox(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                              QStringLiteral("Kestro"), QString::fromStdString(alert.message));
  box->setInformativeText(QString::fromStdString(alert.informative));
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setAttribute(Qt::WA_DeleteOnClose);
  std::vector<QAbstractButton*> made;
  for (const std::string& title : buttons) made.push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
  if (!made.empty()) box->setDefaultButton(qobject_cast<QPushButton*>(made.front()));
  QObject::connect(box, &QMessageBox::buttonClicked, box, [made, chosen = std::move(chosen)](QAbstractButton* pressed) {
    for (std::size_t i = 0; i < made.size(); ++i)
      if (made[i] == pressed && chosen) chosen(i);
  });
  box->setWindowModality(Qt::NonModal);
  showDialogInFrontOf(*box, frontWindow());
}

void WidgetAlertPresenter::trayMessage(const std::string& title, const std::string& text) {
  if (tray_ && tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
    tray_->showMessage(QString::fromStdString(title), QString::fromStdString(text), QSystemTrayIcon::Information);
    return;
  }
  show({title, text, Alert::Style::informational});
}

}  // namespace kestro

