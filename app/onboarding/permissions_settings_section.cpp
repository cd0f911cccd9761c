#include "app/onboarding/permissions_settings_section.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/onboarding/on_screen_watch.h"
#include "app/onboarding/onboarding_look.h"
#include "app/onboarding/permission_pane.h"
#include "app/onboarding/permission_step_view.h"
#include "app/settings/app_settings.h"
#include "platform/permissions.h"

namespace kestro {

namespace Look = OnboardingLook;

PermissionsSettingsSection::PermissionsSettingsSection(const PermissionServices& services, AppSettings* settings,
                                                       Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      services_(services),
      settings_(settings),
      store_(std::make_unique<PermissionStatusStore>(services, scheduler,
                                                     [this] { return OnScreenWatch::isOnScreen(*this); })),
      requester_(services) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  QLabel* heading = Look::label(QString::fromUtf8(PermissionTexts::kListTitle), Look::title3(Look::Weight::semibold),
                                palette().color(QPalette::WindowText), false, false, this);
  heading->setObjectName(QStringLiteral("sectionTitle"));
  column->addWidget(heading);
  rowsHolder_ = new QWidget(this);
  rows_ = new QVBoxLayout(rowsHolder_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(4);
  column->addWidget(rowsHolder_);
  QLabel* footer = Look::label(QString::fromUtf8(PermissionTexts::kListFooter), Look::callout(), Look::secondary(),
                               false, true, this);
  footer->setObjectName(QStringLiteral("sectionFooter"));
  column->addWidget(footer);
  rebuildRows();
  connect(store_.get(), &PermissionStatusStore::statesChanged, this, [this] { rebuildRows(); });
  // Polled only while the list can be seen (the watch says so once a hide or a minimise has
  // taken effect; a pass due before that asks the store's `seen`).
  // The desktop's services change without a permission changing (a consent given at the desktop's
  // prompt): they are read again at the store's pace while the list can be seen.
  desktopPoll_ = new QTimer(this);
  desktopPoll_->setInterval(1500);
  connect(desktopPoll_, &QTimer::timeout, this, [this] {
    if (services_.desktopServices && services_.desktopServices() != shownServices_) rebuildRows();
  });
  new OnScreenWatch(*this, [this](bool onScreen) {
    store_->setPolling(onScreen);
    if (onScreen) desktopPoll_->start();
    else desktopPoll_->stop();
  });
  store_->setPolling(OnScreenWatch::isOnScreen(*this));
  if (OnScreenWatch::isOnScreen(*this)) desktopPoll_->start();
}

PermissionsSettingsSection::~PermissionsSettingsSection() = default;

PermissionCallToAction PermissionsSettingsSection::callToAction(PermissionKind kind) const {
  return store_->probe().callToAction(kind, PermissionFlow::settingsListPromptAvailable(store_->state(kind)));
}

void PermissionsSettingsSection::rebuildRows() {
  // Later: a button of the old rows may be the one being clicked.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (PermissionKind kind : kAllPermissionKinds) rows_->addWidget(row(kind));
  if (services_.desktopServices) {
    shownServices_ = services_.desktopServices();
    if (!shownServices_.empty()) rows_->addWidget(desktopServices(shownServices_));
  }
}

// Where the desktop shows Kestro only its own windows (Wayland), what it goes through instead:
// per service, whether this desktop offers it, whether the user's consent is given, and how to
// give it.
QWidget* PermissionsSettingsSection::desktopServices(const std::vector<platform::DesktopServiceReading>& readings) {
  auto* block = new QWidget(rowsHolder_);
  block->setObjectName(QStringLiteral("desktopServices"));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 8, 0, 2);
  column->setSpacing(6);
  QLabel* heading = Look::label(QStringLiteral("On this desktop"), Look::font(13, Look::Weight::semibold),
                                palette().color(QPalette::WindowText), false, false, block);
  heading->setObjectName(QStringLiteral("desktopServicesTitle"));
  column->addWidget(heading);
  QLabel* intro = Look::label(
      QStringLiteral("This desktop shows Kestro only its own windows; Kestro reaches the rest through these services "
                     "of the desktop's."),
      Look::callout(), Look::secondary(), false, true, block);
  column->addWidget(intro);
  for (const platform::DesktopServiceReading& reading : readings) {
    auto* row = new QWidget(block);
    row->setObjectName(QStringLiteral("desktopService"));
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 2, 0, 2);
    lines->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* mark = new Look::SymbolView(reading.offered ? QStringLiteral("checkmark.circle.fill")
                                                      : QStringLiteral("minus.circle.fill"),
                                      14, reading.offered ? Look::green() : Look::secondary(), row);
    mark->setObjectName(QStringLiteral("mark"));
    line->addWidget(mark);
    QLabel* title = Look::label(QString::fromStdString(reading.what), Look::font(13, Look::Weight::medium),
                                palette().color(QPalette::WindowText), false, true, row);
    title->setObjectName(QStringLiteral("title"));
    line->addWidget(title, 1);
    lines->addLayout(line);
    const auto add = [&](const std::string& text, const char* name) {
      if (text.empty()) return;
      QLabel* label = Look::label(QString::fromStdString(text), Look::callout(), Look::secondary(), false, true, row);
      label->setObjectName(QString::fromLatin1(name));
      lines->addWidget(label);
    };
    if (!reading.service.empty()) add("Through " + reading.service + ".", "service");
    add(reading.consent, "consent");
    add(reading.how, "how");
    column->addWidget(row);
  }
  return block;
}

QWidget* PermissionsSettingsSection::row(PermissionKind kind) {
  const PermissionState state = store_->state(kind);
  const bool granted = state == PermissionState::granted;
  // Not a missing permission: nothing here can give it, so nothing is offered to fix it.
  const bool unavailable = state == PermissionState::unavailable;
  auto* w = new QWidget(rowsHolder_);
  w->setObjectName(QString::fromUtf8(rawValue(kind).data(), static_cast<int>(rawValue(kind).size())));
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 2, 0, 2);
  column->setSpacing(6);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  const QString mark = granted       ? QStringLiteral("checkmark.circle.fill")
                       : unavailable ? QStringLiteral("minus.circle.fill")
                                     : QStringLiteral("exclamationmark.circle.fill");
  const QColor markColour = granted ? Look::green() : unavailable ? Look::secondary() : Look::orange();
  auto* markView = new Look::SymbolView(mark, 14, markColour, w);
  markView->setObjectName(QStringLiteral("mark"));
  line->addWidget(markView);
  QLabel* title = Look::label(QString::fromUtf8(PermissionTexts::listTitle(kind)), Look::font(13, Look::Weight::medium),
                              unavailable ? Look::secondary() : palette().color(QPalette::WindowText), false, false, w);
  title->setObjectName(QStringLiteral("title"));
  line->addWidget(title);
  line->addStretch(1);
  std::vector<PermissionStep> steps;
  if (!granted && !unavailable) {
    const PermissionCallToAction cta = callToAction(kind);
    steps = cta.steps;
    auto* button = new QPushButton(QString::fromStdString(cta.title), w);
    button->setObjectName(QStringLiteral("action"));
    Look::styleButton(*button, Look::ButtonStyle::prominent);
    connect(button, &QPushButton::clicked, this, [this, action = cta.action, kind] { act(action, kind); });
    line->addWidget(button);
  }
  column->addLayout(line);
  const char* text = granted       ? PermissionTexts::grantedText(kind)
                     : unavailable ? PermissionTexts::unavailableText(kind)
                                   : PermissionTexts::missingText(kind);
  QLabel* description = Look::label(QString::fromUtf8(text), Look::callout(),
                                    granted || unavailable ? Look::secondary() : Look::orange(), false, true, w);
  description->setObjectName(QStringLiteral("description"));
  column->addWidget(description);
  // Why it is missing, in the words the walkthrough and the tap-to-wake row use.
  if (!granted && !unavailable) {
    if (std::optional<std::string> why = store_->probe().hint(kind)) {
      QLabel* reason = Look::label(QString::fromStdString(*why), Look::callout(), Look::secondary(), false, true, w);
      reason->setObjectName(QStringLiteral("reason"));
      column->addWidget(reason);
    }
    // What to do, step by step, as the walkthrough's page says it: a button that only checks
    // again cannot switch anything on.
    if (!steps.empty()) column->addWidget(new PermissionStepsCard(steps, w));
  }
  return w;
}

void PermissionsSettingsSection::act(PermissionCallToAction::Action action, PermissionKind kind) {
  switch (action) {
    case PermissionCallToAction::Action::openSystemSettings:
      // A kind never asked is asked first (Kestro's request may be all it takes).
      if (store_->probe().state(kind) == PermissionState::notDetermined)
        requester_.requestFromSystem(kind, settings_.data(), nullptr);
      PermissionPane(kind, services_).open();
      break;
    case PermissionCallToAction::Action::requestFromSystem:
      requester_.requestFromSystem(kind, settings_.data(), nullptr);
      break;
    case PermissionCallToAction::Action::checkAgain: services_.permissions.refresh(); break;
  }
  // The prompt memory may have changed the button even when no state did.
  store_->refresh();
  rebuildRows();
}

}  // namespace kestro
