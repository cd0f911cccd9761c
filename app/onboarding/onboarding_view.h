#pragma once
// The walkthrough window's root view: a scrolling page area at least 440 points high, a divider
// and the footer ("Back", the step dots and one right-hand button whose label, style and Return
// key follow the step). It shows the page of the model's step, rebuilt when the step changes and
// brought up to date in place on every other change of the model, and keeps the drawing
// demonstration's target probe. Every action calls the model. Main thread.

#include <QPointer>
#include <QWidget>

#include "app/onboarding/onboarding_model.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestro {

namespace platform {
class Screens;
}

class ScreenRectProbe;
class StepDots;

// A page: built for one step, brought up to date with `sync` on every change of the model.
class OnboardingPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void sync() {}
};

class OnboardingView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 560;

  // Both must outlive the view.
  OnboardingView(OnboardingModel& model, const platform::Screens& screens, QWidget* parent = nullptr);

  OnboardingModel& model() const { return model_; }
  const platform::Screens& screens() const { return screens_; }
  OnboardingPage* page() const { return page_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* rightButton() const { return right_; }
  StepDots* stepDots() const { return dots_; }

  // The drawing demonstration's card, once its reader handed it over.
  ScreenRectProbe* drawTargetProbe() const;
  void setDrawTargetProbe(ScreenRectProbe* probe);

 signals:
  void drawTargetProbeChanged();

 private:
  void showPage();
  void sync();
  void syncFooter();
  void pressRight();

  OnboardingModel& model_;
  const platform::Screens& screens_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* pageHolder_ = nullptr;
  OnboardingPage* page_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* right_ = nullptr;
  StepDots* dots_ = nullptr;
  bool rightTakesReturn_ = false;
  QPointer<ScreenRectProbe> drawTargetProbe_;
};

// The page for a step (onboarding_pages.cpp).
OnboardingPage* makeOnboardingPage(OnboardingStep step, OnboardingView& view);

}  // namespace kestro
