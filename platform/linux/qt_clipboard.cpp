#include "platform/clipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/linux/qt_x11_connection.h"

namespace kestro::platform {

namespace {

QClipboard* applicationClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Whether a window of this program's X connection owns CLIPBOARD: every resource a client makes
// carries its connection's id base.
bool ownsX11Clipboard(xcb_connection_t* c) {
  const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
  if (clipboard == XCB_ATOM_NONE) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr), &std::free);
  if (!reply || reply->owner == XCB_WINDOW_NONE) return false;
  const xcb_setup_t* setup = xcb_get_setup(c);
  return (reply->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

class QtClipboard final : public Clipboard {
 public:
  bool setText(const std::string& text) override {
    QClipboard* clipboard = applicationClipboard();
    if (!clipboard) return false;
    const QString value = QString::fromStdString(text);
    if (!take(*clipboard, [&] {
          auto* data = new QMimeData;
          data->setText(value);
          return data;
        }))
      return false;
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
    if (!take(*clipboard, [&] {
          auto* data = new QMimeData;
          data->setData(QStringLiteral("image/png"), QByteArray::fromStdString(png));
          return data;
        }))
      return false;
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
    return take(*clipboard, [&] {
      auto* data = new QMimeData;
      for (const auto& [format, bytes] : snapshot.formats)
        data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
      return data;
    }) && clipboard->mimeData(QClipboard::Clipboard) != nullptr;
  }

 private:
  // Puts new contents on the clipboard; false when this program could not become its owner.
  //
  // An X server grants a selection only to a request stamped no earlier than the last change of
  // owner, and Qt stamps its request with the time of the last X event it saw. Kestro sits in
  // the background while the user works elsewhere, so its time is often older than another
  // program's copy, and the server refuses. Then the server's present time is fetched the way
  // X clients do it (a zero-length append to a property of one of our windows comes back as a
  // PropertyNotify carrying it, which Qt adopts as its time) and the request is made again.
  bool take(QClipboard& clipboard, const std::function<QMimeData*()>& contents) {
    clipboard.setMimeData(contents(), QClipboard::Clipboard);
    xcb_connection_t* c = qtX11Connection();
    if (!c || ownsX11Clipboard(c)) return true;
    if (!stampWindow_) {
      stampWindow_ = std::make_unique<QWindow>();
      stampWindow_->create();
    }
    const auto window = static_cast<xcb_window_t>(stampWindow_->winId());
    const xcb_atom_t stamp = internAtom(c, "_KESTRO_TIMESTAMP");
    if (!window || stamp == XCB_ATOM_NONE) return false;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
      clipboard.setMimeData(contents(), QClipboard::Clipboard);
      if (ownsX11Clipboard(c)) return true;
    }
    return false;
  }

  std::unique_ptr<QWindow> stampWindow_;
};

}  // namespace

std::unique_ptr<Clipboard> makeQtClipboard() { return std::make_unique<QtClipboard>(); }

}  // namespace kestro::platform
