#pragma once
// A file manager of the test's own on the session bus (the test's private one under
// dbus-run-session): it owns org.freedesktop.FileManager1 on a connection of its own while it
// lives and records the addresses each ShowItems call asked it to show. Qt D-Bus hands the calls
// from its own thread to the thread the fake lives in; what they record is kept under a lock,
// so a test may read it from any thread.

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

namespace kestro::testing {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  FakeFileManager();
  ~FakeFileManager() override;

  // Each call's addresses, in order.
  std::vector<QStringList> shown() const;
  // Runs inside each ShowItems call from now on, on the thread that answers it, before the call
  // is recorded.
  void setOnShowItems(std::function<void()> action);

 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startupId);

 private:
  QDBusConnection connection_;
  mutable QMutex mutex_;
  std::vector<QStringList> shown_;
  std::function<void()> onShowItems_;
};

}  // namespace kestro::testing
