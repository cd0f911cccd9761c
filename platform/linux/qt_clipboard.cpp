#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestro::platform {

namespace {

class QtClipboard final : public Clipboard {
 public:
  bool setText(const std::string& text) override {
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard) return false;
    const QString value = QString::fromStdString(text);
    clipboard->setText(value, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == value;
  }

  std::optional<std::string> text() override {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QString value = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (value.isNull()) return std::nullopt;
    return value.toStdString();
  }
};

}  // namespace

std::unique_ptr<Clipboard> makeQtClipboard() { return std::make_unique<QtClipboard>(); }

}  // namespace kestro::platform
