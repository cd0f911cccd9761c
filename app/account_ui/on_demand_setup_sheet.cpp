#include "app/account_ui/on_demand_setup_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/account_ui/card_symbols.h"
#include "app/base/user_defaults.h"
#include "app/hud/hud_font.h"
#include "app/llm/llm_completion_service.h"
#include "app/settings/app_settings.h"
#include "core/text/text.h"
#include "platform/clipboard.h"
#include "platform/workspace.h"

namespace kestro {

namespace {

constexpr const char* kNoKeySaved = "No key was saved. Paste your Anthropic key above, then try again.";

// Which turn-on of any sheet came last: a failed test restores the access mode only when no later
// turn-on has begun since (main thread).
std::uint64_t latestAttempt = 0;

QLabel* label(const QString& content, double points, QFont::Weight weight, const QColor& colour, QWidget* parent,
              Qt::TextFormat format = Qt::PlainText) {
  auto* label = new QLabel(parent);
  label->setTextFormat(format);
  label->setText(content);
  label->setWordWrap(true);
  label->setFont(hudFont(points, weight));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, QColor(255, 255, 255, 30));
  line->setPalette(p);
  return line;
}

// The step's number in white on a 20-point blue disc.
class StepNumber final : public QWidget {
 public:
  StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CardColours::blue());
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.setFont(hudFont(11, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

QWidget* row(QWidget* parent, int spacing, QHBoxLayout*& layout) {
  auto* w = new QWidget(parent);
  layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return w;
}

void tint(QPushButton* button, const QColor& background) {
  QPalette p = button->palette();
  p.setColor(QPalette::Button, background);
  p.setColor(QPalette::ButtonText, Qt::white);
  button->setPalette(p);
}

}  // namespace

OnDemandSetupServices OnDemandSetupServices::over(AppSettings& settings, LLMCompletionService& llm,
                                                  platform::Clipboard& clipboard, platform::Workspace& workspace) {
  LLMCompletionService* service = &llm;
  platform::Workspace* desktop = &workspace;
  return {settings, [service] { return service->sendTestPrompt(); }, clipboard,
          [desktop](const std::string& url) { desktop->openURL(url); }};
}

OnDemandSetupSheet::OnDemandSetupSheet(OnDemandSetupServices services, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), onClose_(std::move(onClose)) {
  setWindowTitle(QStringLiteral("Run Kestro on your own key"));
  setFixedSize(kWidth, kHeight);
  setModal(true);
  const QColor secondary = CardColours::secondaryText(palette());
  const QColor primaryText = palette().color(QPalette::WindowText);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  {
    QHBoxLayout* h;
    QWidget* header = row(this, 12, h);
    h->setContentsMargins(20, 20, 20, 20);
    h->addWidget(new CardSymbolView(CardSymbol::infinity, 26, CardColours::blue(), header));
    auto* titles = new QWidget(header);
    auto* t = new QVBoxLayout(titles);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(2);
    t->addWidget(label(QStringLiteral("Run Kestro on your own key"), 13, QFont::DemiBold, primaryText, titles));
    t->addWidget(label(QStringLiteral("The best way to use Kestro \u00b7 usage never capped"), 11.5, QFont::Normal,
                       secondary, titles));
    h->addWidget(titles, 1);
    column->addWidget(header);
  }
  column->addWidget(divider(this));

  // The scrolling body.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* blocks = new QVBoxLayout(body);
  blocks->setContentsMargins(20, 20, 20, 20);
  blocks->setSpacing(18);
  blocks->addWidget(label(
      QStringLiteral(
          "This is the best way to use Kestro: on your own Anthropic key your usage is **never capped** \u2014 no "
          "monthly job limits, no allowance to run out. Kestro talks to Anthropic directly and you pay them only for "
          "what you use. Your key stays in this computer's keyring; Kestro never sees or charges it. Voice, "
          "transcription, and connected apps keep running on your Kestro plan \u2014 with hours of talk time included "
          "every month, nothing to set up. Switch back anytime."),
      12, QFont::Normal, secondary, body, Qt::MarkdownText));
  {
    auto* steps = new QWidget(body);
    auto* s = new QVBoxLayout(steps);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(10);
    s->addWidget(
        label(QStringLiteral("Get a key \u2014 takes about 2 minutes"), 11.5, QFont::DemiBold, primaryText, steps));
    const char* texts[] = {
        "Tap **Open Anthropic Console** below.",
        "Sign up or log in (it's free to make an account).",
        "Add a little credit under **Billing** \u2014 even $5 is plenty to start.",
        "Still on **Billing**, turn on **Auto reload**: pick an amount to add (say $10) whenever your balance drops "
        "below a threshold (say $5). Your credit tops itself up, so Kestro never stalls mid-job.",
        "Open **API Keys**, click **Create Key**, and copy it.",
        "Paste it below and hit **Turn on on-demand**.",
    };
    int n = 0;
    for (const char* step : texts) {
      QHBoxLayout* r;
      QWidget* line = row(steps, 10, r);
      r->addWidget(new StepNumber(++n, line), 0, Qt::AlignTop);
      r->addWidget(label(QString::fromUtf8(step), 12, QFont::Normal, primaryText, line, Qt::MarkdownText), 1);
      s->addWidget(line);
    }
    blocks->addWidget(steps);
  }
  {
    auto* console = new QWidget(body);
    auto* c = new QVBoxLayout(console);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    auto* open = new QPushButton(QStringLiteral("Open Anthropic Console \u2192"), console);
    open->setObjectName(QStringLiteral("openConsole"));
    open->setMinimumHeight(34);
    tint(open, CardColours::blue());
    connect(open, &QPushButton::clicked, this, [this] {
      if (services_.openURL) services_.openURL(kConsoleKeysURL);
    });
    c->addWidget(open);
    auto* billing = new QPushButton(QStringLiteral("Add credit && turn on auto-reload at Anthropic \u2192"), console);
    billing->setObjectName(QStringLiteral("openBilling"));
    billing->setFlat(true);
    billing->setCursor(Qt::PointingHandCursor);
    {
      QPalette p = billing->palette();
      p.setColor(QPalette::ButtonText, CardColours::blue());
      billing->setPalette(p);
    }
    connect(billing, &QPushButton::clicked, this, [this] {
      if (services_.openURL) services_.openURL(kConsoleBillingURL);
    });
    c->addWidget(billing, 0, Qt::AlignLeft);
    c->addWidget(
        label(QStringLiteral("Tip: auto-reload (step 4) is worth the extra 30 seconds \u2014 with it on, your key "
                             "never runs out of credit and Kestro just keeps working."),
              11, QFont::Normal, secondary, console));
    blocks->addWidget(console);
  }
  {
    auto* key = new QWidget(body);
    auto* k = new QVBoxLayout(key);
    k->setContentsMargins(0, 0, 0, 0);
    k->setSpacing(8);
    k->addWidget(label(QStringLiteral("Paste your Anthropic key"), 11.5, QFont::DemiBold, primaryText, key));
    keyField_ = new QLineEdit(key);
    keyField_->setObjectName(QStringLiteral("key"));
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(QStringLiteral("sk-ant-\u2026"));
    keyField_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    keyField_->setText(QString::fromStdString(services_.settings.claudeKeyInput()));
    connect(keyField_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { services_.settings.setClaudeKeyInput(typed.toStdString()); });
    k->addWidget(keyField_);
    QHBoxLayout* r;
    QWidget* pasteRow = row(key, 10, r);
    paste_ = new QPushButton(QStringLiteral("Paste from clipboard"), pasteRow);
    connect(paste_, &QPushButton::clicked, this, [this] { pasteFromClipboard(); });
    r->addWidget(paste_);
    QHBoxLayout* b;
    savedBadge_ = row(pasteRow, 6, b);
    b->addWidget(new CardSymbolView(CardSymbol::key, 14, secondary, savedBadge_));
    QLabel* saved = label(QStringLiteral("A key is already saved"), 12, QFont::Normal, secondary, savedBadge_);
    saved->setWordWrap(false);
    b->addWidget(saved);
    r->addWidget(savedBadge_);
    r->addStretch(1);
    k->addWidget(pasteRow);
    blocks->addWidget(key);
  }
  {
    // The status line: one of three, or nothing.
    auto* status = new QWidget(body);
    auto* st = new QVBoxLayout(status);
    st->setContentsMargins(0, 0, 0, 0);
    st->setSpacing(0);
    QHBoxLayout* t;
    testingLine_ = row(status, 8, t);
    auto* spinner = new QProgressBar(testingLine_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    t->addWidget(spinner);
    t->addWidget(label(QStringLiteral("Checking your key\u2026"), 12, QFont::Normal, secondary, testingLine_), 1);
    st->addWidget(testingLine_);
    QHBoxLayout* ok;
    successLine_ = row(status, 6, ok);
    ok->addWidget(new CardSymbolView(CardSymbol::checkCircle, 14, CardColours::green(), successLine_), 0, Qt::AlignTop);
    ok->addWidget(label(QStringLiteral("Working \u2014 you're now running on your own key."), 12, QFont::Normal,
                        CardColours::green(), successLine_),
                  1);
    st->addWidget(successLine_);
    failedBlock_ = new QWidget(status);
    auto* f = new QVBoxLayout(failedBlock_);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(4);
    QHBoxLayout* head;
    QWidget* headRow = row(failedBlock_, 6, head);
    head->addWidget(new CardSymbolView(CardSymbol::warning, 14, CardColours::orange(), headRow), 0, Qt::AlignTop);
    head->addWidget(label(QStringLiteral("That key didn't work"), 12, QFont::Medium, CardColours::orange(), headRow),
                    1);
    f->addWidget(headRow);
    failureText_ = label(QString(), 11, QFont::Normal, secondary, failedBlock_);
    failureText_->setObjectName(QStringLiteral("failure"));
    f->addWidget(failureText_);
    f->addWidget(label(QStringLiteral("Double-check you copied the whole key and that your Anthropic account has "
                                      "billing credit."),
                       11, QFont::Normal, secondary, failedBlock_));
    st->addWidget(failedBlock_);
    blocks->addWidget(status);
    status_ = status;
  }
  blocks->addStretch(1);
  scroll->setWidget(body);
  scroll_ = scroll;
  column->addWidget(scroll, 1);
  column->addWidget(divider(this));

  // Footer.
  {
    QHBoxLayout* h;
    QWidget* footer = row(this, 10, h);
    h->setContentsMargins(16, 16, 16, 16);
    notNow_ = new QPushButton(QStringLiteral("Not now"), footer);
    notNow_->setAutoDefault(false);
    connect(notNow_, &QPushButton::clicked, this, [this] {
      if (onClose_) onClose_();
    });
    h->addWidget(notNow_);
    h->addStretch(1);
    primary_ = new QPushButton(footer);
    primary_->setObjectName(QStringLiteral("primary"));
    primary_->setDefault(true);
    tint(primary_, CardColours::blue());
    connect(primary_, &QPushButton::clicked, this, [this] {
      if (phase_ == Phase::success) {
        if (onClose_) onClose_();
      } else if (canTurnOn()) {
        turnOn();
      }
    });
    h->addWidget(primary_);
    column->addWidget(footer);
  }

  connect(&services_.settings, &AppSettings::claudeKeyInputChanged, this, [this] {
    const QString typed = QString::fromStdString(services_.settings.claudeKeyInput());
    if (keyField_->text() != typed) keyField_->setText(typed);
    refresh();
  });
  connect(&services_.settings, &AppSettings::hasClaudeKeySavedChanged, this, [this] { refresh(); });
  refresh();
}

bool OnDemandSetupSheet::canTurnOn() const {
  if (phase_ == Phase::testing) return false;
  if (!text::trimmed(services_.settings.claudeKeyInput()).empty()) return true;
  return services_.settings.hasClaudeKeySaved();
}

void OnDemandSetupSheet::pasteFromClipboard() {
  std::optional<std::string> pasted = services_.clipboard.text();
  if (!pasted) return;
  services_.settings.setClaudeKeyInput(text::trimmed(*pasted));
}

void OnDemandSetupSheet::turnOn() {
  AppSettings& settings = services_.settings;
  if (!text::trimmed(settings.claudeKeyInput()).empty()) {
    settings.save();
    // A save stopped before it stored the key (the keyring refused it, or the account address
    // did not pass): its own sentence says why.
    if (settings.saveError() && !text::trimmed(settings.claudeKeyInput()).empty()) {
      setPhase(Phase::failed, *settings.saveError());
      return;
    }
  }
  if (!settings.hasClaudeKeySaved()) {
    setPhase(Phase::failed, kNoKeySaved);
    return;
  }
  const LLMAccessMode previousMode = settings.llmAccessMode();
  const std::optional<std::string> previousMonth =
      settings.defaults().stringValue(AppSettings::Keys::onDemandActivatedMonth);
  const std::uint64_t attempt = ++latestAttempt;
  settings.activateOnDemand();
  setPhase(Phase::testing);
  runTest(services_, this, attempt, previousMode, previousMonth);
}

QCoro::Task<> OnDemandSetupSheet::runTest(OnDemandSetupServices services, QPointer<OnDemandSetupSheet> sheet,
                                          std::uint64_t attempt, LLMAccessMode previousMode,
                                          std::optional<std::string> previousMonth) {
  LLMResult<LLMReply> reply = co_await services.sendTestPrompt();
  if (!reply) {
    // The key that failed does not stay in force (unless another turn-on came since).
    if (attempt == latestAttempt) {
      AppSettings& settings = services.settings;
      settings.setLlmAccessMode(previousMode);
      if (previousMonth) {
        settings.defaults().setString(AppSettings::Keys::onDemandActivatedMonth, *previousMonth);
      } else {
        settings.defaults().remove(AppSettings::Keys::onDemandActivatedMonth);
      }
    }
    if (sheet) sheet->setPhase(Phase::failed, reply.error().errorDescription());
    co_return;
  }
  if (sheet) sheet->setPhase(Phase::success);
}

void OnDemandSetupSheet::setPhase(Phase phase, std::string failure) {
  phase_ = phase;
  failure_ = std::move(failure);
  refresh();
  // The status line sits below the key field, under the fold of the 660-point sheet.
  if (phase_ != Phase::entry) {
    status_->adjustSize();
    scroll_->widget()->adjustSize();
    scroll_->ensureWidgetVisible(status_, 0, 20);
  }
}

void OnDemandSetupSheet::refresh() {
  const bool testing = phase_ == Phase::testing;
  keyField_->setEnabled(!testing);
  paste_->setEnabled(!testing);
  savedBadge_->setVisible(services_.settings.hasClaudeKeySaved());
  testingLine_->setVisible(testing);
  successLine_->setVisible(phase_ == Phase::success);
  failedBlock_->setVisible(phase_ == Phase::failed);
  failureText_->setText(QString::fromStdString(failure_));
  if (phase_ == Phase::success) {
    primary_->setText(QStringLiteral("Done"));
    primary_->setEnabled(true);
  } else {
    primary_->setText(testing ? QStringLiteral("Turning on\u2026") : QStringLiteral("Turn on on-demand"));
    primary_->setEnabled(canTurnOn());
  }
}

void OnDemandSetupSheet::reject() {
  if (onClose_) onClose_();
}

}  // namespace kestro
