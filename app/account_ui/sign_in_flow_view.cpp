/*
 * Builds the sign-in window's content as one page per model step over a shared backdrop, and swaps
 * pages with a short animation. Edits and clicks go from a page into the model; the model's
 * changed signal brings them back through the view's refresh, which has the shown page copy the
 * model's state into its widgets. Keyboard focus is kept as a field name in the view rather than
 * in the pages, so it can outlast a page swap. A swap is drawn from two still pictures while the
 * real entering page sits underneath, already laid out and focused. That makes the order inside
 * refresh matter: picture the old page, update and lay out the new one, then animate.
 */
#include "app/account_ui/sign_in_flow_view.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/account_ui/sign_in_dust_background.h"
#include "app/account_ui/sign_in_visual_kit.h"
#include "app/hud/kestro_mark.h"
#include "app/hud/kestro_palette.h"
#include "core/account/sign_in_password_validation.h"

namespace kestro {

using Step = SignInFlowModel::Step;
using Field = SignInFlowView::Field;

// ---- Transitions -------------------------------------------------------------------------------

namespace SignInPageTransition {

// Symmetric ease-in, ease-out curve: 0 gives 0, 0.5 gives about 0.5 and 1 gives 1, slow at both
// ends. The curve is built once, on the first call, and input outside 0 to 1 is clamped to the
// nearer end.
double eased(double t) {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
  }();
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// Expects progress that is already eased. A sliding page starts one full width to the right and
// fades in as it comes: with width 400 and progress 0.25 it sits at 300 with opacity 0.25. A
// growing page stays in place and scales from 0.98 to 1.
Look entering(Kind kind, double progress, double width) {
  if (kind == Kind::grow) return {0, progress, 0.98 + 0.02 * progress};
  return {width * (1.0 - progress), progress, 1};
}

// The counterpart of entering(): with width 400 and progress 0.25 a sliding page is at -100,
// exactly one width left of an entering page at 300, so two sliding pages move edge to edge. A
// growing page shrinks back to 0.98 as it fades.
Look leaving(Kind kind, double progress, double width) {
  if (kind == Kind::grow) return {0, 1.0 - progress, 1.0 - 0.02 * progress};
  return {-width * progress, 1.0 - progress, 1};
}

}  // namespace SignInPageTransition

namespace {

namespace V = SignInPasswordValidation;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Starts from the widget's own palette so the other roles keep their colours, and sets both text
// roles because widgets differ in which one they draw with.
void setColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  w->setPalette(p);
}

QLabel* textLabel(QWidget* parent, double points, QFont::Weight weight, const QColor& colour, bool wrap = true) {
  auto* label = new QLabel(parent);
  label->setFont(SignInStyle::font(points, weight));
  // Model text such as an address or a sign-out reason ends up in these labels; plain text shows
  // it literally even if it contains markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  setColour(label, colour);
  return label;
}

// A widget shown with `above` points of space above it: hiding it also takes the space away.
QWidget* spacedAbove(QWidget* content, int above, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, above, 0, 0);
  layout->setSpacing(0);
  // The box becomes the content's parent and so its owner. Callers may therefore create the
  // content without a parent, and must show or hide the box rather than the content.
  content->setParent(box);
  layout->addWidget(content);
  return box;
}

// The round close button: an "x" in white at 62 % on a 22-point circle of white at 9 %.
class CloseButton final : public QAbstractButton {
 public:
  explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    // Clicking or tabbing never gives this button the keyboard focus, so the field being typed in
    // keeps it.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Close"));
    setToolTip(QStringLiteral("Close this window. Kestro stays locked until you sign in."));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SignInStyle::white(0.09));
    painter.drawEllipse(QRectF(rect()));
    // The 9-point cross is centred: 6.5 + 9 + 6.5 = 22.
    SignInStyle::paintSymbol(painter, SignInStyle::Symbol::cross, QRectF(6.5, 6.5, 9, 9), SignInStyle::white(0.62));
  }
  // Narrows the clickable area to the drawn circle of radius 11. The corner (0, 0) is about 15.6
  // from the centre (11, 11), so a click there is not a hit.
  bool hitButton(const QPoint& pos) const override {
    return QLineF(QPointF(pos), QRectF(rect()).center()).length() <= 11.0;
  }
};

// The success page's check: a brass tick on a 58-point circle of brass at 16 %.
class CheckBadge final : public QWidget {
 public:
  explicit CheckBadge(QWidget* parent) : QWidget(parent) { setFixedSize(58, 58); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = KestroPalette::brass();
    fill.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()));
    // The tick's box is centred in the badge: 17 + 24 + 17 = 58 across and 18 + 22 + 18 = 58 down.
    SignInStyle::paintSymbol(painter, SignInStyle::Symbol::check, QRectF(17, 18, 24, 22), KestroPalette::brass());
  }
};

// The error line above the notice line, each 10 points below what is above it; no room at all
// when neither is present.
class MessageArea final : public QWidget {
 public:
  // The extra space goes above the notice alone: the success page passes 4, which puts its notice
  // 14 points down instead of 10.
  explicit MessageArea(QWidget* parent, int extraAboveInfo = 0) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    error_ = new SignInMessage(SignInMessage::Tone::error);
    info_ = new SignInMessage(SignInMessage::Tone::info);
    errorBox_ = spacedAbove(error_, 10, this);
    infoBox_ = spacedAbove(info_, 10 + extraAboveInfo, this);
    column->addWidget(errorBox_);
    column->addWidget(infoBox_);
  }
  // Hides QWidget's own show() for callers holding a MessageArea. A missing message leaves the old
  // text in its label, which does not matter because its box is hidden; with both missing the
  // whole area hides and the page gets shorter.
  void show(const std::optional<std::string>& error, const std::optional<std::string>& info) {
    if (error) error_->setText(q(*error));
    if (info) info_->setText(q(*info));
    errorBox_->setVisible(error.has_value());
    infoBox_->setVisible(info.has_value());
    setVisible(error || info);
  }
  void showInfoOnly(const std::optional<std::string>& info) { show(std::nullopt, info); }

 private:
  SignInMessage* error_;
  SignInMessage* info_;
  QWidget* errorBox_;
  QWidget* infoBox_;
};

}  // namespace

// ---- Pages -------------------------------------------------------------------------------------

class SignInFlowView::Page : public QWidget {
 public:
  Page(SignInFlowView* view, SignInPageTransition::Kind kind) : QWidget(view), view_(view), kind_(kind) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(26, 26, 26, 22);
    column_->setSpacing(0);
    // The view sets the page's geometry itself, so the layout must not force a minimum size on the
    // page.
    column_->setSizeConstraint(QLayout::SetNoConstraint);
  }
  // Copies the model's state into the widgets. It runs after each model change and also when the
  // focus moves, so it has to give the same result when repeated and must not change the model.
  virtual void refresh(const SignInFlowModel& model) = 0;
  // Null means the page has no such field. look(), applyFocus() and the event filter rely on this
  // to skip fields that belong to other pages.
  virtual SignInTextField* field(Field) const { return nullptr; }
  virtual QAbstractButton* primary() const { return nullptr; }
  // The button the Escape key presses, when the page has one on screen now.
  virtual QAbstractButton* escapeButton() const { return nullptr; }
  SignInPageTransition::Kind kind() const { return kind_; }

 protected:
  SignInFlowModel& model() const { return view_->model_; }
  void space(int points) { column_->addSpacing(points); }
  void add(QWidget* w, Qt::Alignment alignment = {}) { column_->addWidget(w, 0, alignment); }
  void moveFocus(std::optional<Field> field) { view_->setFocusField(field); }

  // The lock-up, the title and the subtitle.
  void head(QLabel*& title, QLabel*& subtitle) {
    // The labels are handed back through the reference parameters: pages with fixed wording set
    // them once and let go, while the sign-in page keeps them and rewrites them in refresh().
    add(new KestroLockup(22, 13, this), Qt::AlignLeft);
    space(18);
    title = textLabel(this, 22, QFont::DemiBold, Qt::white);
    title->setAccessibleDescription(QStringLiteral("heading"));
    add(title);
    space(6);
    subtitle = textLabel(this, 12.5, QFont::Normal, SignInStyle::white(0.58));
    add(subtitle);
  }
  // "Email" above the e-mail field, bound to the model.
  SignInEmailField* emailBlock(std::function<void()> onSubmit) {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new SignInFieldLabel(QStringLiteral("Email"), block), 0, Qt::AlignLeft);
    auto* field = new SignInEmailField(block);
    field->setObjectName(QStringLiteral("email"));
    field->setAccessibleName(QStringLiteral("Email"));
    field->setOnSubmit(std::move(onSubmit));
    // textEdited fires for the user's edits but not for setText(), so refresh() can write the
    // model's value into the field without it coming back here as a new edit.
    QObject::connect(field, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model().setEmail(text.toStdString()); });
    // Lets the view see the field gain focus by a click or the Tab key; see eventFilter().
    field->installEventFilter(view_);
    column->addWidget(field);
    add(block);
    return field;
  }
  SignInSecureField* secureField(const QString& label, const QString& placeholder, bool isNew, const char* name,
                                 void (SignInFlowModel::*set)(std::string), std::function<void()> onSubmit) {
    auto* field = new SignInSecureField(label, placeholder, isNew, this);
    field->field()->setObjectName(QString::fromLatin1(name));
    field->field()->setOnSubmit(std::move(onSubmit));
    // The setter is passed as a member pointer, so one builder can bind a field to either the
    // password or its confirmation.
    QObject::connect(field->field(), &QLineEdit::textEdited, this,
                     [this, set](const QString& text) { (model().*set)(text.toStdString()); });
    field->field()->installEventFilter(view_);
    add(field);
    return field;
  }
  SignInPrimaryButton* primaryButton(const QString& title, std::function<void()> action) {
    auto* button = new SignInPrimaryButton(title, this);
    // The page is the connection's context, so the action, which usually captures the page, cannot
    // run once the page is gone.
    QObject::connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    add(button);
    return button;
  }
  SignInQuietButton* quiet(const QString& title, QWidget* parent, std::function<void()> action) {
    // Unlike primaryButton(), this does not place the button: the caller adds it to the column or
    // to a bottom row, and passes the matching parent.
    auto* button = new SignInQuietButton(title, parent);
    QObject::connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
  }
  // The bottom row: at least 30 points tall, 14 apart, a flexible space where `stretchAfter`.
  QHBoxLayout* bottomRow() {
    auto* row = new QWidget(this);
    row->setMinimumHeight(30);
    // Installing the layout on the row makes the row its parentWidget(), which is what callers
    // pass as the parent of the buttons they add.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    add(row);
    return layout;
  }
  static void setText(QLineEdit* field, const std::string& value) {
    const QString text = q(value);
    // Writes only a different value, because setText() moves the cursor to the end and drops the
    // selection and undo history. Typing x in the middle of abcd stores abxcd in the model; a
    // refresh then finds the texts equal and the cursor stays where it was.
    if (field->text() != text) field->setText(text);
  }
  // Draws the highlight from the view's recorded focus, not from Qt's focus widget, so a change to
  // focus_ shows up only after the page is refreshed.
  void look(const SignInFlowModel&) {
    for (Field f : {Field::email, Field::password, Field::passwordConfirmation})
      if (SignInTextField* w = field(f)) w->setFocusedLook(view_->focus_ == f);
  }

  SignInFlowView* view_;
  QVBoxLayout* column_;

 private:
  SignInPageTransition::Kind kind_;
};

namespace {

class ChooseModePage final : public SignInFlowView::Page {
 public:
  explicit ChooseModePage(SignInFlowView* view) : Page(view, SignInPageTransition::Kind::slide) {
    QLabel *title, *subtitle;
    head(title, subtitle);
    title->setText(QStringLiteral("Welcome to Kestro"));
    subtitle->setText(QStringLiteral("Kestro needs an account before it can help you. It takes a minute."));
    space(20);
    // The model moves first, so that once the view has followed the step change, the focus request
    // looks for the e-mail field on the new page; this page has no fields.
    create_ = primaryButton(QStringLiteral("Create account"), [this] {
      model().chooseCreateAccount();
      moveFocus(Field::email);
    });
    space(14);
    add(quiet(QStringLiteral("I already have an account"), this,
              [this] {
                model().chooseSignIn();
                moveFocus(Field::email);
              }),
        Qt::AlignHCenter);
  }
  // The wording and buttons here are fixed, so no model state needs copying.
  void refresh(const SignInFlowModel&) override {}
  QAbstractButton* primary() const override { return create_; }

 private:
  SignInPrimaryButton* create_;
};

// Serves both a first sign-in and a returning user who was signed out; refresh() picks the wording
// and decides whether the ways off the page are offered.
class SignInPage final : public SignInFlowView::Page {
 public:
  explicit SignInPage(SignInFlowView* view) : Page(view, SignInPageTransition::Kind::slide) {
    head(title_, subtitle_);
    space(18);
    email_ = emailBlock([this] { moveFocus(Field::password); });
    space(12);
    password_ = secureField(QStringLiteral("Password"), QStringLiteral("Your password"), false, "password",
                            &SignInFlowModel::setPassword, [this] {
                              // Return in the field does not go through the button, so the
                              // button's disabled state does not stop it; the same condition has
                              // to be tested here.
                              if (model().canSubmitSignIn()) model().submitSignIn();
                            });
    messages_ = new MessageArea(this);
    add(messages_);
    space(14);
    submit_ = primaryButton(QStringLiteral("Sign in"), [this] { model().submitSignIn(); });
    space(12);
    QHBoxLayout* row = bottomRow();
    reset_ =
        quiet(QStringLiteral("Set or reset password"), row->parentWidget(), [this] { model().sendPasswordReset(); });
    row->addWidget(reset_);
    row->addStretch(1);
    cancel_ = quiet(QStringLiteral("Cancel"), row->parentWidget(), [this] {
      model().goBack();
      // With no field named, the keyboard focus goes to the view, whose key handler then serves
      // Return and Escape.
      moveFocus(std::nullopt);
    });
    row->addWidget(cancel_);
    create_ = quiet(QStringLiteral("Create account"), row->parentWidget(), [this] {
      model().chooseCreateAccount();
      moveFocus(Field::email);
    });
    row->addWidget(create_);
  }
  void refresh(const SignInFlowModel& m) override {
    // A sign-out the user did not ask for is no welcome: it says what happened.
    if (m.signedOutBecause()) {
      // A sign-out reason takes precedence over the returning wording, and the title and subtitle
      // change together so they never mix two cases.
      title_->setText(QStringLiteral("Signed out"));
      subtitle_->setText(QString::fromStdString(*m.signedOutBecause()));
    } else {
      title_->setText(m.isReturning() ? QStringLiteral("Welcome back") : QStringLiteral("Sign in"));
      subtitle_->setText(m.isReturning() ? QStringLiteral("Enter your password to pick up where you left off.")
                                         : QStringLiteral("Enter the email and password for your Kestro account."));
    }
    setText(email_, m.email());
    setText(password_->field(), m.password());
    messages_->show(m.errorMessage(), m.informationalMessage());
    submit_->setText(m.busy() ? QStringLiteral("Signing in\u2026") : QStringLiteral("Sign in"));
    submit_->setBusy(m.busy());
    // The button's click handler submits without a test of its own, so this line is what holds
    // back a submit the model would not accept.
    submit_->setEnabled(m.canSubmitSignIn());
    reset_->setEnabled(m.canRequestPasswordReset());
    // A returning user gets neither Cancel nor Create account. Hiding Cancel also takes away the
    // Escape action, through escapeButton().
    cancel_->setVisible(!m.isReturning());
    create_->setVisible(!m.isReturning());
    cancel_->setEnabled(!m.busy());
    create_->setEnabled(!m.busy());
    look(m);
  }
  // There is no confirmation field here, so a focus still naming it from the create page finds
  // null and the keys go to the view.
  SignInTextField* field(Field f) const override {
    if (f == Field::email) return email_;
    if (f == Field::password) return password_->field();
    return nullptr;
  }
  QAbstractButton* primary() const override { return submit_; }
  QAbstractButton* escapeButton() const override { return cancel_->isVisible() ? cancel_ : nullptr; }

 private:
  QLabel *title_, *subtitle_;
  SignInEmailField* email_;
  SignInSecureField* password_;
  MessageArea* messages_;
  SignInPrimaryButton* submit_;
  SignInQuietButton *reset_, *cancel_, *create_;
};

// Return walks down the form: e-mail to password, password to confirmation, and from there to a
// submit if the model allows one.
class CreateAccountPage final : public SignInFlowView::Page {
 public:
  CreateAccountPage(SignInFlowView* view, std::function<void(const std::string&)> openURL)
      : Page(view, SignInPageTransition::Kind::slide) {
    QLabel *title, *subtitle;
    head(title, subtitle);
    title->setText(QStringLiteral("Create your account"));
    // The minimum length comes from the validation constant, both here and in the placeholder, so
    // the advice follows the rule when the constant changes.
    subtitle->setText(QStringLiteral("Use at least %1 characters. A phrase you'll remember beats a short scramble.")
                          .arg(V::kShortestPassword));
    space(18);
    email_ = emailBlock([this] { moveFocus(Field::password); });
    space(12);
    password_ = secureField(QStringLiteral("Password"),
                            QStringLiteral("At least %1 characters").arg(V::kShortestPassword), true, "password",
                            &SignInFlowModel::setPassword, [this] { moveFocus(Field::passwordConfirmation); });
    space(12);
    confirmation_ = secureField(QStringLiteral("Confirm password"), QStringLiteral("Type it again"), true,
                                "passwordConfirmation", &SignInFlowModel::setPasswordConfirmation, [this] {
                                  if (model().canSubmitCreateAccount()) model().submitCreateAccount();
                                });
    messages_ = new MessageArea(this);
    add(messages_);
    space(14);
    submit_ = primaryButton(QStringLiteral("Create account"), [this] { model().submitCreateAccount(); });
    space(12);
    legal_ = new QLabel(this);
    legal_->setObjectName(QStringLiteral("legalNotice"));
    legal_->setWordWrap(true);
    legal_->setTextFormat(Qt::RichText);
    legal_->setFont(SignInStyle::font(11.5));
    setColour(legal_, SignInStyle::white(0.45));
    legal_->setText(QStringLiteral(
        "By creating an account you agree to our "
        "<a href=\"https://kestro.app/terms\" style=\"color: rgba(255,255,255,0.75); text-decoration: none\">Terms</a>"
        " and <a href=\"https://kestro.app/privacy\" style=\"color: rgba(255,255,255,0.75); "
        "text-decoration: none\">Privacy Policy</a>."));
    // Must stay false: if Qt opened the links itself, linkActivated would not be emitted and the
    // openURL callback would be bypassed.
    legal_->setOpenExternalLinks(false);
    legal_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(legal_, &QLabel::linkActivated, this, [openURL = std::move(openURL)](const QString& link) {
      // Without a callback, a click on a link does nothing.
      if (openURL) openURL(link.toStdString());
    });
    add(legal_);
    space(12);
    QHBoxLayout* row = bottomRow();
    cancel_ = quiet(QStringLiteral("Cancel"), row->parentWidget(), [this] {
      model().goBack();
      // The step is read after goBack(), since the landing page decides the focus: none on the
      // choice page, which has no fields, and the e-mail field elsewhere.
      moveFocus(model().step() == Step::chooseMode ? std::nullopt : std::optional<Field>(Field::email));
    });
    row->addWidget(cancel_);
    row->addStretch(1);
    signIn_ = quiet(QStringLiteral("I already have an account"), row->parentWidget(), [this] {
      model().chooseSignIn();
      moveFocus(Field::email);
    });
    row->addWidget(signIn_);
  }
  void refresh(const SignInFlowModel& m) override {
    setText(email_, m.email());
    setText(password_->field(), m.password());
    setText(confirmation_->field(), m.passwordConfirmation());
    messages_->show(m.errorMessage(), m.informationalMessage());
    submit_->setText(m.busy() ? QStringLiteral("Creating account\u2026") : QStringLiteral("Create account"));
    submit_->setBusy(m.busy());
    submit_->setEnabled(m.canSubmitCreateAccount());
    cancel_->setEnabled(!m.busy());
    signIn_->setEnabled(!m.busy());
    look(m);
  }
  SignInTextField* field(Field f) const override {
    switch (f) {
      case Field::email:
        return email_;
      case Field::password:
        return password_->field();
      case Field::passwordConfirmation:
        return confirmation_->field();
    }
    return nullptr;
  }
  QAbstractButton* primary() const override { return submit_; }
  // Cancel is never hidden on this page, so no visibility test is needed; while the model is busy
  // it is disabled, and the view's key handler then leaves it alone.
  QAbstractButton* escapeButton() const override { return cancel_; }

 private:
  SignInEmailField* email_;
  SignInSecureField *password_, *confirmation_;
  MessageArea* messages_;
  SignInPrimaryButton* submit_;
  QLabel* legal_;
  SignInQuietButton *cancel_, *signIn_;
};

// Has no fields and no Escape button. The view holds the keyboard focus while this page is shown,
// so Return presses the main button.
class AwaitingVerificationPage final : public SignInFlowView::Page {
 public:
  explicit AwaitingVerificationPage(SignInFlowView* view) : Page(view, SignInPageTransition::Kind::slide) {
    QLabel *title, *subtitle;
    head(title, subtitle);
    title->setText(QStringLiteral("Check your email"));
    subtitle->setText(QStringLiteral("Open the link we sent, then come back here and continue."));
    messages_ = new MessageArea(this);
    add(messages_);
    space(16);
    submit_ = primaryButton(QStringLiteral("I've verified my email"), [this] { model().confirmVerifiedEmail(); });
    space(12);
    QHBoxLayout* row = bottomRow();
    resend_ =
        quiet(QStringLiteral("Send another email"), row->parentWidget(), [this] { model().resendVerificationEmail(); });
    row->addWidget(resend_);
    row->addStretch(1);
    // Leaves the recorded focus as it was; refresh() applies it to whichever page comes next, if
    // that page has the field.
    different_ = quiet(QStringLiteral("Use a different email"), row->parentWidget(), [this] { model().goBack(); });
    row->addWidget(different_);
  }
  void refresh(const SignInFlowModel& m) override {
    messages_->show(m.errorMessage(), m.informationalMessage());
    submit_->setText(m.busy() ? QStringLiteral("Signing in\u2026") : QStringLiteral("I've verified my email"));
    submit_->setBusy(m.busy());
    submit_->setEnabled(!m.busy());
    // With 30 seconds left the button reads "Send again in 30s" and is disabled; at 0 it gets its
    // plain title back and can be pressed unless the model is busy. The count shown changes only
    // when refresh() runs.
    const int seconds = m.resendSecondsRemaining();
    resend_->setText(seconds < 1 ? QStringLiteral("Send another email")
                                 : QStringLiteral("Send again in %1s").arg(seconds));
    resend_->setEnabled(!m.busy() && seconds == 0);
    different_->setEnabled(!m.busy());
  }
  QAbstractButton* primary() const override { return submit_; }

 private:
  MessageArea* messages_;
  SignInPrimaryButton* submit_;
  SignInQuietButton *resend_, *different_;
};

// The only page that grows in instead of sliding. It offers no main or Escape button, so those
// keys do nothing here.
class SuccessPage final : public SignInFlowView::Page {
 public:
  explicit SuccessPage(SignInFlowView* view) : Page(view, SignInPageTransition::Kind::grow) {
    space(18);
    add(new CheckBadge(this), Qt::AlignHCenter);
    space(12);
    title_ = textLabel(this, 20, QFont::DemiBold, Qt::white, false);
    title_->setAlignment(Qt::AlignHCenter);
    add(title_);
    address_ = spacedAbove(textLabel(nullptr, 12, QFont::Normal, SignInStyle::white(0.52), false), 10, this);
    // No pointer to the label is kept, so it is looked up in its box here and in refresh(); the
    // box must go on holding just this one label.
    address_->findChild<QLabel*>()->setAlignment(Qt::AlignHCenter);
    add(address_);
    messages_ = new MessageArea(this, 4);
    add(messages_);
    space(18);
  }
  void refresh(const SignInFlowModel& m) override {
    title_->setText(m.isReturning() ? QStringLiteral("Signed back in") : QStringLiteral("You're all set"));
    if (m.signedInEmail()) address_->findChild<QLabel*>()->setText(q(*m.signedInEmail()));
    address_->setVisible(m.signedInEmail().has_value());
    // The model's error message is deliberately not passed on here; this page shows the notice
    // alone.
    messages_->showInfoOnly(m.informationalMessage());
    // Gathers what is on screen into one spoken name, separated by commas. Missing parts are left
    // out rather than joined as empty text.
    QStringList parts{title_->text()};
    if (m.signedInEmail()) parts << q(*m.signedInEmail());
    if (m.informationalMessage()) parts << q(*m.informationalMessage());
    setAccessibleName(parts.join(QStringLiteral(", ")));
  }

 private:
  QLabel* title_;
  QWidget* address_;
  MessageArea* messages_;
};

}  // namespace

// The page transition's frames: the leaving page's picture and the entering page's, each drawn
// with its own offset, opacity and scale over the backdrop.
class SignInFlowView::TransitionLayer final : public QWidget {
 public:
  explicit TransitionLayer(QWidget* parent) : QWidget(parent) {
    // Clicks pass through the pictures to the real page below, which is already in place.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  // Takes over both pictures and raises itself above the pages; anything that must stay on top has
  // to be raised again afterwards.
  void start(QPixmap from, SignInPageTransition::Kind fromKind, QPixmap to, SignInPageTransition::Kind toKind) {
    from_ = std::move(from);
    to_ = std::move(to);
    fromKind_ = fromKind;
    toKind_ = toKind;
    progress_ = 0;
    show();
    raise();
    update();
  }
  void setProgress(double p) {
    progress_ = p;
    update();
  }
  void stop() {
    // Dropping the pictures frees their memory between transitions. With none running this changes
    // nothing visible.
    from_ = QPixmap();
    to_ = QPixmap();
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The animation supplies plain linear progress; easing is applied here once and shared, so
    // both pages move in step.
    const double e = SignInPageTransition::eased(progress_);
    draw(painter, from_, SignInPageTransition::leaving(fromKind_, e, width()));
    draw(painter, to_, SignInPageTransition::entering(toKind_, e, width()));
  }

 private:
  static void draw(QPainter& painter, const QPixmap& picture, const SignInPageTransition::Look& look) {
    // Skips a missing picture and one that is fully transparent, such as the entering page on the
    // first frame.
    if (picture.isNull() || look.opacity <= 0) return;
    painter.save();
    painter.setOpacity(look.opacity);
    // Size in points, not pixels: an 800-pixel-wide picture at ratio 2 is 400 wide here, in the
    // units the painter uses.
    const QSizeF size = picture.deviceIndependentSize();
    const QPointF centre(size.width() / 2, size.height() / 2);
    painter.translate(look.dx, 0);
    // Moving to the centre, scaling and moving back keeps the centre fixed. At width 400 and scale
    // 0.98 the left edge lands at 4 and the right at 396; without the moves the page would shrink
    // towards its top left corner.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    painter.drawPixmap(QPointF(0, 0), picture);
    painter.restore();
  }

  QPixmap from_, to_;
  SignInPageTransition::Kind fromKind_ = SignInPageTransition::Kind::slide;
  SignInPageTransition::Kind toKind_ = SignInPageTransition::Kind::slide;
  double progress_ = 0;
};

// ---- The view ------------------------------------------------------------------------------------

namespace {

// A page's picture on a clear ground: what the page itself draws, without a window background
// (the backdrop shows through, as it does behind the page).
QPixmap pictureOf(QWidget* page) {
  const qreal ratio = page->devicePixelRatioF();
  // Allocated in device pixels to stay sharp: a 400 by 300 page at ratio 2 needs 800 by 600.
  QPixmap picture(page->size() * ratio);
  picture.setDevicePixelRatio(ratio);
  // A new pixmap's contents are undefined, so it has to be cleared before the page is drawn over
  // it.
  picture.fill(Qt::transparent);
  page->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

}  // namespace

// Keeps a reference to the model, which must outlive the view. The pages are built before the
// first refresh(), which fills in the shown page and sets the view's size without animating, since
// the step has not changed.
SignInFlowView::SignInFlowView(SignInFlowModel& model, std::function<void()> onClose,
                               std::function<void(const std::string&)> openURL, QWidget* parent, const Clock* clock)
    : QWidget(parent), model_(model), onClose_(std::move(onClose)), shownStep_(model.step()) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_StyledBackground, false);
  // Creation order sets the stacking: backdrop at the bottom, then the pages, the transition layer
  // and the close button.
  background_ = new SignInDustBackground(this, clock);
  pages_[static_cast<int>(Step::chooseMode)] = new ChooseModePage(this);
  pages_[static_cast<int>(Step::signIn)] = new SignInPage(this);
  pages_[static_cast<int>(Step::createAccount)] = new CreateAccountPage(this, std::move(openURL));
  pages_[static_cast<int>(Step::awaitingVerification)] = new AwaitingVerificationPage(this);
  pages_[static_cast<int>(Step::success)] = new SuccessPage(this);
  for (Page* page : pages_) page->setVisible(page == pageFor(shownStep_));
  transitionLayer_ = new TransitionLayer(this);
  // Without a close callback there is no close button at all, and later code tests for that.
  if (onClose_) {
    auto* close = new CloseButton(this);
    connect(close, &QAbstractButton::clicked, this, [this] {
      if (onClose_) onClose_();
    });
    closeButton_ = close;
  }
  transition_.setStartValue(0.0);
  transition_.setEndValue(1.0);
  transition_.setDuration(static_cast<int>(SignInPageTransition::kSeconds * 1000));
  connect(&transition_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { transitionLayer_->setProgress(v.toDouble()); });
  connect(&transition_, &QVariantAnimation::finished, this, [this] { finishTransition(); });
  connect(&model_, &SignInFlowModel::changed, this, [this] { refresh(); });
  refresh();
}

SignInFlowView::~SignInFlowView() { transition_.stop(); }

// The step's enumerator value is the array index, so a new step needs its own page in the
// constructor.
SignInFlowView::Page* SignInFlowView::pageFor(Step step) const { return pages_[static_cast<int>(step)]; }

QWidget* SignInFlowView::currentPage() const { return pageFor(shownStep_); }

void SignInFlowView::setWindowActive(bool active) { background_->setActive(active); }

// The width is fixed and the height follows the shown page, because its wrapped labels need a
// different height at a different width.
QSize SignInFlowView::sizeHint() const {
  Page* page = pageFor(shownStep_);
  return QSize(kWidth, page->hasHeightForWidth() ? page->heightForWidth(kWidth) : page->sizeHint().height());
}

// Positions just the shown page; a hidden one gets its geometry after refresh() has made it the
// shown one.
void SignInFlowView::layoutChildren() {
  background_->setGeometry(rect());
  transitionLayer_->setGeometry(rect());
  Page* page = pageFor(shownStep_);
  page->setGeometry(0, 0, kWidth, sizeHint().height());
  if (closeButton_) {
    // Leaves 12 points to the right and above: in a view 400 wide the 22-point button starts at
    // 366.
    closeButton_->move(width() - 12 - closeButton_->width(), 12);
    closeButton_->raise();
  }
}

void SignInFlowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void SignInFlowView::refresh() {
  Page* before = pageFor(shownStep_);
  const bool stepChanged = model_.step() != shownStep_;
  QPixmap leaving;
  // Taken before anything changes, while the old page still shows its last state. When the view is
  // not on screen the picture stays null, and the pages are swapped without animation.
  if (stepChanged && isVisible()) leaving = pictureOf(before);
  // Has to come before the calls below: sizeHint(), applyFocus() and layoutChildren() all find
  // their page through shownStep_.
  shownStep_ = model_.step();
  Page* now = pageFor(shownStep_);
  now->refresh(model_);
  if (stepChanged) {
    // A second step change can arrive during an animation; ending it first removes the
    // zero-opacity effect from its target, which would otherwise stay invisible.
    finishTransition();
    before->hide();
    now->show();
    // The keys go to the field the focus names when this page has it, else to the view (its
    // default and Escape buttons); never to a field of a page that has gone.
    if (focusSetOnce_) applyFocus();
  }
  const QSize natural = sizeHint();
  setFixedSize(natural);
  // Called explicitly because setFixedSize() brings a resize event only if the size changes, and
  // two pages can be equally tall.
  layoutChildren();
  // Comes after the layout so the entering page is pictured at its final size.
  if (stepChanged && !leaving.isNull()) beginTransition(before, std::move(leaving), now);
  // Emitted on every refresh, even when the size is the same as before.
  emit naturalSizeChanged();
}

void SignInFlowView::beginTransition(Page* from, QPixmap leaving, Page* to) {
  // Applies pending layout work now; otherwise the picture could show children at their old
  // positions.
  if (QLayout* l = to->layout()) l->activate();
  QPixmap entering = pictureOf(to);
  transitionTarget_ = to;
  // Makes the page draw nothing while its picture moves, yet keeps it shown, so it can hold the
  // keyboard focus and take clicks, which hide() would prevent. It is set after the page was
  // pictured, or the picture would be blank; the page owns the effect.
  auto* hidden = new QGraphicsOpacityEffect(to);
  hidden->setOpacity(0.0);
  to->setGraphicsEffect(hidden);
  transitionLayer_->start(std::move(leaving), from->kind(), std::move(entering), to->kind());
  // The layer has just raised itself above the button.
  if (closeButton_) closeButton_->raise();
  transition_.stop();
  transition_.start();
}

// Runs at the natural end of the animation and also from refresh() to cut one short. With nothing
// running it has no effect, so callers need not check first.
void SignInFlowView::finishTransition() {
  if (transition_.state() == QAbstractAnimation::Running) transition_.stop();
  transitionLayer_->stop();
  if (transitionTarget_) {
    // Clearing the effect also deletes it and lets the real page draw again, in the same place
    // where its picture ended.
    transitionTarget_->setGraphicsEffect(nullptr);
    transitionTarget_ = nullptr;
  }
}

void SignInFlowView::setFocusField(std::optional<Field> field) {
  // Recorded before applyFocus(), so the focus event that follows finds the value already set and
  // the event filter does not refresh a second time.
  focus_ = field;
  applyFocus();
  pageFor(shownStep_)->refresh(model_);
}

void SignInFlowView::applyFocus() {
  Page* page = pageFor(shownStep_);
  // Null both when no field is named and when the shown page lacks the named one; the view then
  // takes the keys itself.
  SignInTextField* target = focus_ ? page->field(*focus_) : nullptr;
  if (target) {
    target->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
}

void SignInFlowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The starting focus is chosen on the first show only; showing the window again later leaves the
  // user's place alone. The flag also keeps refresh() from moving the focus before then.
  if (focusSetOnce_) return;
  focusSetOnce_ = true;
  setFocusField(model_.step() == Step::chooseMode ? std::nullopt : std::optional<Field>(Field::email));
}

bool SignInFlowView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // A click into a field moves the page's focus there too.
    Page* page = pageFor(shownStep_);
    for (Field f : {Field::email, Field::password, Field::passwordConfirmation}) {
      // A field the page lacks is null and never matches. The second test skips focus changes made
      // by the view itself, which are already recorded.
      if (page->field(f) == watched && focus_ != f) {
        focus_ = f;
        page->refresh(model_);
      }
    }
  }
  // The event is passed on, so the field still handles its own focus change.
  return QWidget::eventFilter(watched, event);
}

void SignInFlowView::keyPressEvent(QKeyEvent* event) {
  Page* page = pageFor(shownStep_);
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The default button: Return where no field takes it.
    QAbstractButton* button = page->primary();
    if (button && button->isVisible() && button->isEnabled()) button->click();
    // Accepted even if no button was pressed, so Return does not travel on to a parent widget;
    // Escape below is treated the same way.
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    QAbstractButton* button = page->escapeButton();
    if (button && button->isEnabled()) button->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kestro
