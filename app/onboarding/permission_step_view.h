#pragma once
// The walkthrough's page for one permission: an icon, a title and an explanation, then either the
// green "Granted" badge (with an optional note), the grey line saying why this computer cannot
// give the permission at all, or the call to action: the primary button, the accessibility
// settings button beside the request when offered, the numbered steps, the waiting line while the
// user is away fixing it, and the reason. A pure view: everything comes in through its inputs,
// and its buttons only run the actions it was given. Main thread.

#include <QString>
#include <QTextEdit>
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
// step's command stands under its words in a box of its own, in a fixed-width face: it can be
// selected, and the Copy button beside it puts it on the clipboard exactly as it is to be run.
// Neither words nor command ever break inside a word (their hyphens hold their neighbours
// together), so "toolkit-accessibility" reads as one name to type.
class PermissionStepsCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kCopyTitle = "Copy";
  static constexpr const char* kCopiedTitle = "Copied";

  explicit PermissionStepsCard(const std::vector<PermissionStep>& steps, QWidget* parent = nullptr);
  // A step's words, or its command, as shown.
  static QString shownText(const std::string& step);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A step's command as the card shows it: read-only, selectable, wrapped only between words, as
// tall as its lines at the width it is given; whatever way its text leaves it (copied, the X
// selection, dragged), it leaves as the command is run, with plain hyphens.
class StepCommandText final : public QTextEdit {
  Q_OBJECT
 public:
  StepCommandText(const std::string& command, QWidget* parent = nullptr);
  const QString& command() const { return command_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  QMimeData* createMimeDataFromSelection() const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The text laid out `width` wide (0: as narrow as its longest word allows; -1: unwrapped).
  QSizeF laidOut(double width) const;

  QString command_;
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

  // Once placed, as tall as its wrapped lines take at the width it has: the page centres it at
  // its hint's height, which would cut lines that the hint counted at a greater width.
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildLowerHalf();

  Inputs inputs_;
  OnboardingLook::SymbolView* icon_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* lower_ = nullptr;
};

}  // namespace kestro
