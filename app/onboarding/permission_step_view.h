#pragma once
// The walkthrough's page for one permission: an icon, a title and an explanation, then either the
// green "Granted" badge (with an optional note), the grey line saying why this computer cannot
// give the permission at all, or the call to action: the primary button, the accessibility
// settings button beside the request when offered, the numbered steps, the waiting line while the
// user is away fixing it, and the reason. A pure view: everything comes in through its inputs,
// and its buttons only run the actions it was given. Main thread.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/onboarding/permission_flow.h"

class QVBoxLayout;

namespace kestro {

namespace OnboardingLook {
class SymbolView;
}

class PermissionStepView : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QString icon;
    QString title;
    QString explanation;
    bool granted = false;
    std::optional<QString> grantedNote;
    // Why this computer cannot give the permission at all: shown grey in place of the call to
    // action, which is then not offered.
    std::optional<QString> unavailable;
    PermissionCallToAction callToAction;
    bool awaitingSystemSettings = false;
    std::function<void()> onPrimary;
    std::function<void()> onOpenSystemSettings;
  };

  explicit PermissionStepView(Inputs inputs, QWidget* parent = nullptr);
  // New inputs; the lower half is rebuilt only when what it shows changed.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

 private:
  void buildLowerHalf();

  Inputs inputs_;
  OnboardingLook::SymbolView* icon_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* lower_ = nullptr;
};

}  // namespace kestro
