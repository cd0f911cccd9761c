#pragma once
// A stand-in for xdg-desktop-portal on the test's private session bus: the documented interfaces
// org.freedesktop.portal.RemoteDesktop (version 2), ScreenCast and Screenshot of
// org.freedesktop.portal.Desktop, answering each request with the Response signal of its request
// object as the desktop would once the user had answered its dialog (granted or refused, as the
// test says). It records every call. It runs on a thread and a bus connection of its own, so
// that a caller blocking on the bus on the main thread is still answered.
//
//   FakePortal portal;
//   ASSERT_TRUE(portal.start()) << portal.error();
//   portal.refuseStart();
//   ... the client under test asks ...
//   EXPECT_TRUE(portal.waitForCall("Start"));

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace kestro::testing {

class FakePortal {
 public:
  struct Call {
    QString interface;
    QString method;
    QVariantList arguments;  // the options maps as maps, object paths as their text
  };

  FakePortal();
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // Takes the portal's name on the session bus.
  bool start();
  QString error() const { return error_; }

  // What the next answers are. The user's answer to the remote desktop's dialog (Start).
  void refuseStart(bool refuse = true);
  // The devices Start says the user granted (keyboard 1, pointer 2; both unless told).
  void grantDevices(unsigned devices);
  // Whether the answers to the remote desktop's input calls (Notify…) wait: held, a call is
  // recorded and left unanswered until they are let go.
  void holdInputAnswers(bool hold);
  // The restore token handed back by Start.
  void setRestoreToken(const QString& token);
  // The picture the Screenshot request answers with (written to a file in `folder`), or a
  // refusal.
  void setScreenshot(const QImage& picture, const QString& folder);
  void refuseScreenshot(bool refuse = true);

  std::vector<Call> calls() const;
  // Waits until a call of that method has come (processing the test's own events meanwhile).
  bool waitForCall(const QString& method, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The file the latest screenshot was written to.
  QString lastScreenshotFile() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<QThread> thread_;
  QString error_;
};

}  // namespace kestro::testing
