#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kestro::platform {

namespace {

QClipboard* applicationClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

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

  bool setPNG(const std::string& png) override {
    QClipboard* clipboard = applicationClipboard();
    if (!clipboard) return false;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), QByteArray::fromStdString(png));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
    return now && now->hasFormat(QStringLiteral("image/png"));
  }

  Snapshot snapshot() override {
    Snapshot snapshot;
    QClipboard* clipboard = applicationClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data) return snapshot;
    for (const QString& format : data->formats()) {
      // Qt's own in-process image wrapper is not bytes another program can read back; the
      // image's real formats (image/png, ...) are listed beside it.
      if (format.startsWith(QLatin1String("application/x-qt-image"))) continue;
      snapshot.formats.emplace_back(format.toStdString(), data->data(format).toStdString());
    }
    return snapshot;
  }

  bool restore(const Snapshot& snapshot) override {
    QClipboard* clipboard = applicationClipboard();
    if (!clipboard) return false;
    if (snapshot.empty()) {
      clipboard->clear(QClipboard::Clipboard);
      return true;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot.formats)
      data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return clipboard->mimeData(QClipboard::Clipboard) != nullptr;
  }
};

}  // namespace

std::unique_ptr<Clipboard> makeQtClipboard() { return std::make_unique<QtClipboard>(); }

}  // namespace kestro::platform
