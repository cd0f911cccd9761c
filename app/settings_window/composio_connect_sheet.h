#pragma once
// The window-modal sheet in which the user pastes their own integration-service (Composio) key.
// The key field is masked like every other key field. Connect hands the trimmed key on, once,
// closing first; Cancel and any other close hand nothing on. Whether the key works is found out
// by the caller.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kestro {

class ComposioConnectSheet final : public QDialog {
  Q_OBJECT
 public:
  using OnConnect = std::function<void(const std::string& apiKey)>;
  struct Desktop {
    // The clipboard's plain text, absent when it holds none.
    std::function<std::optional<std::string>()> clipboardText;
    // Opens an address in the browser.
    std::function<void(const std::string& url)> openURL;
  };
  // Where a key is made.
  static constexpr const char* keysPage = "https://platform.composio.dev";

  ComposioConnectSheet(OnConnect onConnect, Desktop desktop, QWidget* parent = nullptr);

  QLineEdit* keyField() const { return key_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* pasteButton() const { return paste_; }
  // Fills the field with the clipboard's text, trimmed; a clipboard without text changes nothing.
  void pasteAPIKeyFromClipboard();

 private:
  void submit();

  OnConnect onConnect_;
  Desktop desktop_;
  QLineEdit* key_;
  QPushButton* paste_;
  QPushButton* connect_;
};

}  // namespace kestro
