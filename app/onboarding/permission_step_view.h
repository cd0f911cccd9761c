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
#include <string>
#include <vector>

#include "core/onboarding/permission_flow.h"

class QVBoxLayout;

namespace kestro {

namespace OnboardingLook {
class SymbolView;
}

// The numbered steps on a light card, as the walkthrough and the settings window show them. A
// command in a step never breaks inside a word (its hyphens hold their neighbours together), so
// "toolkit-accessibility" reads as one name to type.
class PermissionStepsCard : public QWidget {
  Q_OBJECT
 public:
  explicit PermissionStepsCard(const std::vector<std::string>& steps, QWidget* parent = nullptr);
  // A step's words as shown.
  static QString shownText(const std::string& step);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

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
