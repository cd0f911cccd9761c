#pragma once
// The in-process "Kestro.*" notifications: one signal per event on one process-wide object.
// Emitters call the signal from any thread; receivers connect with a context object so that
// delivery lands on their own thread.

#include <QObject>

namespace kestro {

class AppEvents final : public QObject {
  Q_OBJECT
 public:
  static AppEvents& instance();

 signals:
  // "Kestro.managedSessionDidChange": the stored account session was written or removed.
  void managedSessionDidChange();
  // "Kestro.satelliteAbsorb": a satellite's grains flew back into the notch cloud; the cloud
  // answers with its absorb ripple.
  void satelliteAbsorb();
  // "kestroPresentSignIn": the account screens ask for the sign-in window.
  void presentSignInRequested();

 private:
  AppEvents() = default;
};

}  // namespace kestro
