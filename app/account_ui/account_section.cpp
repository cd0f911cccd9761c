/*
 * Builds the settings card for the signed-in account and runs its two slow actions, the password
 * reset and the sign-out, as coroutines. The constructor lays the widgets out once; after that
 * refresh() copies the state (the settings' address, sendingReset_, notice_, errorMessage_) into
 * them, so code that changes that state must call it afterwards. The card can be destroyed while
 * either coroutine is suspended, so both hold it through a QPointer and check that before touching
 * it again.
 */
#include "app/account_ui/account_section.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/account/settings_account_operations.h"
#include "app/account_ui/card_symbols.h"
#include "app/base/app_events.h"
#include "app/hud/hud_font.h"
#include "app/settings/app_settings.h"

namespace kestro {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A symbol beside a wrapping text, in one colour and the caption size.
QWidget* symbolRow(CardSymbol symbol, const QColor& colour, QLabel*& text, QWidget* parent) {
  // Everything here is parented, so Qt deletes it with `parent`. The label goes back through
  // `text` because refresh() fills in its words later.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(new CardSymbolView(symbol, 13, colour, row), 0, Qt::AlignTop);
  text = new QLabel(row);
  text->setWordWrap(true);
  // The words can contain an account address or an error description; plain text keeps Qt from
  // reading markup in them.
  text->setTextFormat(Qt::PlainText);
  text->setFont(hudFont(11, QFont::Normal));
  QPalette p = text->palette();
  p.setColor(QPalette::WindowText, colour);
  text->setPalette(p);
  layout->addWidget(text, 1);
  return row;
}

// The icon is 28 pixels wide at a pixel ratio of 2, so the painter works in 28 / 2 = 14 units, the
// size of the box it is given. The colour is read from the palette now and becomes part of the
// pixels.
QPushButton* iconButton(const QString& title, CardSymbol symbol, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  QPixmap icon(28, 28);
  icon.setDevicePixelRatio(2);
  // A new pixmap starts with undefined content, so it is cleared before the symbol is drawn.
  icon.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is copied into the icon.
    QPainter painter(&icon);
    paintCardSymbol(painter, symbol, QRectF(0, 0, 14, 14), button->palette().color(QPalette::ButtonText));
  }
  button->setIcon(QIcon(icon));
  return button;
}

}  // namespace

// `settings` and `account` are kept as references and must outlive the card; the client is owned
// by value.
AccountSection::AccountSection(AppSettings& settings, SettingsAccountOperations& account, KestroAuthClient client,
                               QWidget* parent)
    : QFrame(parent), settings_(settings), account_(account), client_(std::move(client)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);

  auto* title = new QLabel(QStringLiteral("Account"), this);
  title->setFont(hudFont(13, QFont::DemiBold));
  column->addWidget(title);

  auto* who = new QWidget(this);
  auto* whoRow = new QHBoxLayout(who);
  whoRow->setContentsMargins(0, 0, 0, 0);
  whoRow->setSpacing(6);
  whoRow->addWidget(new CardSymbolView(CardSymbol::person, 16, palette().color(QPalette::WindowText), who));
  email_ = new QLabel(who);
  email_->setObjectName(QStringLiteral("accountEmail"));
  email_->setFont(hudFont(12, QFont::Normal));
  email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  whoRow->addWidget(email_, 1);
  column->addWidget(who);

  auto* controls = new QWidget(this);
  auto* controlRow = new QHBoxLayout(controls);
  controlRow->setContentsMargins(0, 0, 0, 0);
  controlRow->setSpacing(10);
  changePassword_ = iconButton(QStringLiteral("Change password\u2026"), CardSymbol::key, controls);
  changePassword_->setToolTip(QStringLiteral("Kestro emails you a link; you choose the new password in your browser."));
  connect(changePassword_, &QPushButton::clicked, this, [this] { sendPasswordReset(); });
  controlRow->addWidget(changePassword_);
  signOut_ = iconButton(QStringLiteral("Sign out"), CardSymbol::signOut, controls);
  {
    QPalette p = signOut_->palette();
    p.setColor(QPalette::ButtonText, CardColours::red());
    signOut_->setPalette(p);
  }
  connect(signOut_, &QPushButton::clicked, this, [this] { confirmSignOut(); });
  controlRow->addWidget(signOut_);
  auto* busy = new QProgressBar(controls);
  busy->setRange(0, 0);  // a spinning indicator
  busy->setTextVisible(false);
  busy->setFixedSize(48, 8);
  spinner_ = busy;
  controlRow->addWidget(spinner_, 0, Qt::AlignVCenter);
  controlRow->addStretch(1);
  column->addWidget(controls);

  // Both rows are built up front and kept; the refresh() at the end of the constructor hides them
  // until there is something to say.
  noticeRow_ = symbolRow(CardSymbol::envelope, CardColours::secondaryText(palette()), noticeText_, this);
  column->addWidget(noticeRow_);
  errorRow_ = symbolRow(CardSymbol::warning, CardColours::red(), errorText_, this);
  column->addWidget(errorRow_);

  auto* note = new QLabel(this);
  note->setObjectName(QStringLiteral("supportNote"));
  note->setFont(hudFont(11, QFont::Normal));
  note->setWordWrap(true);
  note->setTextFormat(Qt::RichText);
  // %1 stands twice in the text and both places get the address, once as the link's target and
  // once as its visible words.
  note->setText(
      QStringLiteral("To change the email on this account, write to <a href=\"mailto:%1\" style=\"color: %2\">%1</a>.")
          .arg(QString::fromLatin1(kSupportAddress), CardColours::blue().name()));
  // With this set to true the label would open the link itself and linkActivated would not be
  // emitted.
  note->setOpenExternalLinks(false);
  connect(note, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  {
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, CardColours::secondaryText(palette()));
    note->setPalette(p);
  }
  column->addWidget(note);

  // With `this` as the context object, the connection ends when the card is destroyed.
  connect(&settings_, &AppSettings::kestroSignedInEmailChanged, this, [this] { refresh(); });
  refresh();
}

// confirmation_ is a QPointer and the box deletes itself on close, so this becomes null without
// any clearing code.
QMessageBox* AccountSection::signOutConfirmation() const { return confirmation_.data(); }

// Can be called at any time and any number of times: it only reads state and sets widgets.
void AccountSection::refresh() {
  const std::optional<std::string>& email = settings_.kestroSignedInEmail();
  email_->setText(email ? q(*email) : QStringLiteral("Signed in"));
  // The button needs both a known address and no request under way, the same two conditions
  // sendPasswordReset() checks.
  changePassword_->setEnabled(!sendingReset_ && email.has_value());
  spinner_->setVisible(sendingReset_);
  // A row without a message keeps its old words but is hidden, so the text is only replaced when
  // there is a new one.
  if (notice_) noticeText_->setText(q(*notice_));
  noticeRow_->setVisible(notice_.has_value());
  if (errorMessage_) errorText_->setText(q(*errorMessage_));
  errorRow_->setVisible(errorMessage_.has_value());
}

// The base class is not called; the card paints its own rounded background and leaves the corners
// outside the curve untouched.
void AccountSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 14, 14);
  painter.fillPath(shape, CardColours::cardBackground(palette()));
}

// The state is set and shown before resetWork() is called, because a QCoro task starts running at
// once and may reach its own refresh() before returning. Clearing both messages here means a
// finished request leaves just one of them.
void AccountSection::sendPasswordReset() {
  if (sendingReset_) return;
  const std::optional<std::string> email = settings_.kestroSignedInEmail();
  if (!email) return;
  sendingReset_ = true;
  notice_.reset();
  errorMessage_.reset();
  refresh();
  // The returned task is dropped on purpose: it carries on by itself and reports through the
  // card's state.
  resetWork(*email);
}

// The address is taken by value so that the coroutine's frame owns it across the suspension.
QCoro::Task<> AccountSection::resetWork(std::string email) {
  QPointer<AccountSection> self(this);
  // The client and base URL are copied into locals because the card, with its client_, may be gone
  // before the request ends.
  KestroAuthClient client = client_;
  const std::string base = settings_.kestroAPIBaseURL();
  const std::optional<KestroAuthError> refused = co_await client.requestPasswordReset(email, base);
  // No member may be touched between the await and this check.
  if (!self) co_return;
  // An empty result means the request was accepted; a value is the reason it was not.
  if (refused) {
    errorMessage_ = refused->description();
  } else {
    notice_ = "Sent to " + email + ". Open the link, choose a new password, then sign in again here if Kestro asks.";
  }
  sendingReset_ = false;
  refresh();
}

void AccountSection::confirmSignOut() {
  // One confirmation at a time: a second call while the box exists does nothing.
  if (confirmation_) return;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sign out"),
                              QStringLiteral("Sign out of Kestro on this computer?"), QMessageBox::NoButton, this);
  box->setInformativeText(QStringLiteral("You'll need to sign in again to use Kestro on this computer."));
  QPushButton* confirm = box->addButton(QStringLiteral("Sign out"), QMessageBox::DestructiveRole);
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<AccountSection> self(this);
  SettingsAccountOperations* account = &account_;
  connect(box, &QMessageBox::buttonClicked, this, [self, account, confirm](QAbstractButton* clicked) {
    // buttonClicked is emitted for Cancel too, so only the button created above as `confirm`
    // starts the sign-out.
    if (clicked == confirm) signOut(account, self);
  });
  confirmation_ = box;
  // open() returns at once instead of running a nested event loop; the answer arrives through
  // buttonClicked.
  box->open();
}

// Static, so the body has no `this` to use by mistake after the await. The operations object has
// to live until the sign-out ends, while the card need not.
QCoro::Task<> AccountSection::signOut(SettingsAccountOperations* account, QPointer<AccountSection> card) {
  // Whatever happens to the card meanwhile (the settings window drops it once the session is
  // gone), the sign-out ends and the sign-in window is asked for.
  co_await account->signOutKestroAccount();
  emit AppEvents::instance().presentSignInRequested();
  // Checked after the emit above, since a slot connected to that signal may itself destroy the
  // card.
  if (card) emit card->signedOut();
}

}  // namespace kestro
