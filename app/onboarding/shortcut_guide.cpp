/*
 * Builds a column once, in the constructor, from the desktop's reach: a sentence on how to talk
 * and type, then, if the user must bind the shortcuts, a card of steps. Nothing updates it later,
 * so a changed reach needs a new widget.
 */
#include "app/onboarding/shortcut_guide.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/onboarding/onboarding_look.h"
#include "app/onboarding/permission_step_view.h"

namespace kestro {

namespace Look = OnboardingLook;

ShortcutGuide::ShortcutGuide(const DesktopReach& reach, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("shortcutGuide"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  std::string said = ReachWords::talkAndType(reach);
  // Bound shortcuts add their advice after the shared sentence; otherwise the explanation goes in
  // front of it, so the reader learns first why the usual gestures fail.
  if (reach.shortcutsBound)
    said += " Hold the talk shortcut while you speak, and press it three times to put Kestro away; the desktop's "
            "keyboard settings change the keys.";
  else
    said = "This desktop keeps every window's keys to itself, so Kestro can't hear a double-tap of Alt or Ctrl. " + said;
  QLabel* line = Look::label(QString::fromStdString(said), Look::callout(), palette().color(QPalette::WindowText),
                             false, true, this);
  line->setObjectName(QStringLiteral("shortcutLine"));
  column->addWidget(line);
  if (reach.needsOwnShortcuts()) {
    std::vector<PermissionStep> steps;
    // The wording comes from the core rules; here each step is only converted to the type that the
    // card takes.
    for (const ReachWords::ReachStep& step : ReachWords::bindingSteps(reach, true, true))
      steps.emplace_back(step.text, step.command);
    column->addWidget(new PermissionStepsCard(steps, this));
  }
}

}  // namespace kestro
