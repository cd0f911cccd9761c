#pragma once
// How the delegate shows a message: an alert with a message text, an informative text (both can
// be selected and copied) and a single button, or a short message at the tray icon. The program's shows a window that does
// not block the event loop; tests record what was shown.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace kestro {

struct Alert {
  enum class Style { informational, warning };
  std::string message;
  std::string informative;
  Style style = Style::informational;
  friend bool operator==(const Alert&, const Alert&) = default;
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual void show(const Alert& alert) = 0;
  // An alert with several buttons (the first is the default); `chosen` hears the index of the
  // button pressed, once. Closing the window without a button chooses nothing.
  virtual void choose(const Alert& alert, std::vector<std::string> buttons, std::function<void(std::size_t)> chosen) = 0;
  // A message at the tray icon (the alert when there is no tray).
  virtual void trayMessage(const std::string& title, const std::string& text) = 0;
};

// Qt's message box, shown in front of the window Kestro shows in front, and the tray icon's balloon.
class WidgetAlertPresenter final : public AlertPresenter {
 public:
  void setTray(QSystemTrayIcon* tray) { tray_ = tray; }
  void show(const Alert& alert) override;
  void choose(const Alert& alert, std::vector<std::string> buttons, std::function<void(std::size_t)> chosen) override;
  void trayMessage(const std::string& title, const std::string& text) override;

 private:
  QSystemTrayIcon* tray_ = nullptr;
};

class RecordingAlertPresenter final : public AlertPresenter {
 public:
  void show(const Alert& alert) override { alerts.push_back(alert); }
  void choose(const Alert& alert, std::vector<std::string> buttons, std::function<void(std::size_t)> chosen) override {
    alerts.push_back(alert);
    choices.push_back({std::move(buttons), std::move(chosen)});
  }
  void trayMessage(const std::string& title, const std::string& text) override {
    trayMessages.push_back({title, text});
  }
  std::vector<Alert> alerts;
  // The buttons of each choice shown, and what pressing one does.
  struct Choice {
    std::vector<std::string> buttons;
    std::function<void(std::size_t)> press;
  };
  std::vector<Choice> choices;
  std::vector<std::pair<std::string, std::string>> trayMessages;
};

}  // namespace kestro
