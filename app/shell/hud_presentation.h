#pragma once
// The one rule that shows and hides the notch panel, and what follows its inputs. The panel is
// presented exactly when the HUD is enabled in the settings, the user has not put it away, and
// any of four wishes holds: a session is open, the session wants the panel, the linger after a
// session, or a live realtime conversation. Everything else only changes those six values.

#include <QObject>

#include <functional>
#include <optional>

namespace kestro {

class AppSettings;
class HudSession;

struct HUDPresentationInputs {
  bool activeSession = false;
  bool hudVisible = false;
  bool hudSuppressedByUser = false;
  bool hudLingering = false;
  bool realtimeSessionLive = false;
  bool hudEnabled = true;
};

bool hudPresentationRule(const HUDPresentationInputs& inputs);

// Calls `deliver` with the rule's result on a later turn of the event loop: once with the value
// when installed, then after each change of an input that changes the result (a change that
// leaves the result as it was is dropped).
class HUDPresentationFollower final : public QObject {
  Q_OBJECT
 public:
  HUDPresentationFollower(HudSession& session, AppSettings& settings, std::function<void(bool presented)> deliver,
                          QObject* parent = nullptr);

  HUDPresentationInputs inputs() const;
  bool current() const { return hudPresentationRule(inputs()); }
  std::optional<bool> lastEmitted() const { return lastEmitted_; }

 private:
  void evaluate();

  HudSession& session_;
  AppSettings& settings_;
  std::function<void(bool)> deliver_;
  std::optional<bool> lastEmitted_;
};

}  // namespace kestro
