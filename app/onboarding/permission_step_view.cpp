/*
 * Builds the permission page from a set of inputs, with its step cards and selectable commands.
 * The icon, title and explanation are made once, while everything below them lives in one child
 * widget that is thrown away and built anew when the inputs it shows change. Commands are
 * displayed with non-breaking hyphens and turned back to plain ones on the way out. Because
 * wrapped text grows taller as it gets narrower, the widgets here tie their size hints to their
 * current width and tell the layout when that width changes.
 */
#include "app/onboarding/permission_step_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/onboarding/onboarding_look.h"

namespace kestro {

namespace Look = OnboardingLook;

namespace {

// Decides whether setInputs may keep the widgets it has. A new input shown in the lower half must
// be compared here too, or a change to it alone would not appear.
bool sameLowerHalf(const PermissionStepView::Inputs& a, const PermissionStepView::Inputs& b) {
  return a.granted == b.granted && a.grantedNote == b.grantedNote && a.unavailable == b.unavailable &&
         a.callToAction == b.callToAction && a.awaitingSystemSettings == b.awaitingSystemSettings;
}

// Granted is tested before unavailable, the same order buildLowerHalf uses, so the icon and the
// half below it agree.
QColor iconColour(const PermissionStepView::Inputs& inputs) {
  if (inputs.granted) return Look::green();
  return inputs.unavailable ? Look::secondary() : Look::orange();
}

}  // namespace

PermissionStepsCard::PermissionStepsCard(const std::vector<PermissionStep>& steps, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stepsCard"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(8);
  int number = 0;
  for (const PermissionStep& step : steps) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* badge = new QLabel(QString::number(++number), this);
    badge->setFixedSize(18, 18);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(Look::font(11, Look::Weight::bold));
    // The radius is half the badge's fixed 18 pixels, which makes the square a circle.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 9px; }")
                             .arg(Look::accent().name()));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel* text =
        Look::label(shownText(step.text), Look::callout(), palette().color(QPalette::WindowText), false, true, this);
    text->setObjectName(QStringLiteral("step"));
    column->addWidget(text);
    if (!step.command.empty()) {
      auto* box = new QFrame(this);
      box->setObjectName(QStringLiteral("commandBox"));
      box->setStyleSheet(QStringLiteral("QFrame#commandBox { background: %1; border-radius: 6px; }")
                             .arg(Look::secondaryFill(0.12).name(QColor::HexArgb)));
      auto* inside = new QHBoxLayout(box);
      inside->setContentsMargins(8, 4, 4, 4);
      inside->setSpacing(8);
      auto* command = new StepCommandText(step.command, box);
      command->setObjectName(QStringLiteral("command"));
      inside->addWidget(command, 1);
      auto* copy = new QPushButton(QString::fromUtf8(kCopyTitle), box);
      copy->setObjectName(QStringLiteral("copy"));
      copy->setAccessibleName(QStringLiteral("Copy the command"));
      Look::styleButton(*copy, Look::ButtonStyle::bordered);
      // The value comes from the step itself and not from the text on show, which holds
      // non-breaking hyphens a shell would not take as option dashes. The button is also the
      // connection's context, so the captured pointer cannot outlive it.
      connect(copy, &QPushButton::clicked, copy, [copy, value = QString::fromStdString(step.command)] {
        QGuiApplication::clipboard()->setText(value);
        copy->setText(QString::fromUtf8(kCopiedTitle));
      });
      inside->addWidget(copy, 0, Qt::AlignTop);
      column->addWidget(box);
    }
    row->addLayout(column, 1);
    rows->addLayout(row);
  }
}

QString PermissionStepsCard::shownText(const std::string& step) {
  // Line breaking may split a word after its hyphen; the non-breaking hyphen looks the same and
  // never does.
  QString shown = QString::fromStdString(step);
  // One character replaces one character, so createMimeDataFromSelection can undo it in a
  // selection of any length.
  shown.replace(QLatin1Char('-'), QChar(0x2011));
  return shown;
}

StepCommandText::StepCommandText(const std::string& command, QWidget* parent)
    : QTextEdit(parent), command_(QString::fromStdString(command)) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Taken by a click to select, passed over by Tab (its Copy button is the keyboard's way).
  setFocusPolicy(Qt::ClickFocus);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; }"));
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrapMode(QTextOption::WordWrap);
  setLineWrapMode(QTextEdit::WidgetWidth);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(Look::callout().pixelSize() - 1);
  setFont(mono);
  document()->setDocumentMargin(0);
  setPlainText(PermissionStepsCard::shownText(command));
  // The accessible name keeps the plain hyphens, unlike the text set above.
  setAccessibleName(command_);
  // As tall as its lines at the width its layout gives it.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Measures on a copy, because setting a text width on the live document would lay out the visible
// text again from inside a size query. The copy has no parent, so the unique_ptr owns it.
QSizeF StepCommandText::laidOut(double width) const {
  std::unique_ptr<QTextDocument> copy(document()->clone());
  // Font, wrapping and margin must match the shown document, or the measured height would not be
  // the height the text takes.
  copy->setDefaultFont(document()->defaultFont());
  copy->setDefaultTextOption(document()->defaultTextOption());
  copy->setDocumentMargin(0);
  copy->setTextWidth(width);
  return {copy->idealWidth(), copy->size().height()};
}

int StepCommandText::heightForWidth(int width) const {
  const int frame = 2 * frameWidth();
  // The floor of 1 keeps a tiny width from reaching laidOut as 0 or -1, which have meanings of
  // their own there. Heights round up so the last line is not cut: 33.2 becomes 34, plus the
  // frame.
  return static_cast<int>(std::ceil(laidOut(std::max(1, width - frame)).height())) + frame;
}

QSize StepCommandText::sizeHint() const {
  // As wide as the whole command, and as tall as its lines at the width it has now: a layout
  // that centres its content takes the hint's height even where the lines need more.
  const int unwrapped = static_cast<int>(std::ceil(laidOut(-1).width())) + 2 * frameWidth();
  // Until a size has been set, width() says nothing about the layout, so the unwrapped width
  // stands in. Afterwards a 400 pixel command in a 250 pixel box hints 400 wide but as tall as its
  // lines at 250; in a 600 pixel box the height is taken at 400.
  return {unwrapped, heightForWidth(testAttribute(Qt::WA_Resized) ? std::min(width(), unwrapped) : unwrapped)};
}

QSize StepCommandText::minimumSizeHint() const {
  // Rounded up with one pixel to spare, so that the longest word fits on a line: with no frame,
  // 90.3 gives 92.
  const int width = static_cast<int>(std::ceil(laidOut(0).width())) + 2 * frameWidth() + 1;
  return {width, heightForWidth(width)};
}

// Only a change of width asks for a new layout. The height the layout sets in answer does not,
// which keeps the two from chasing each other.
void StepCommandText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  // Its hint's height follows its width.
  if (event->oldSize().width() != width()) updateGeometry();
}

// Hands over plain text only, so none of the box's font or colours travel with it. QTextCursor
// marks the breaks between paragraphs with U+2029, which becomes an ordinary newline here. The
// caller takes ownership of the returned data.
QMimeData* StepCommandText::createMimeDataFromSelection() const {
  QString selected = textCursor().selectedText();
  selected.replace(QChar(0x2011), QLatin1Char('-'));
  selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  auto* data = new QMimeData;
  data->setText(selected);
  return data;
}

void PermissionStepsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(card, Look::secondaryFill(0.08));
}

// The argument is moved into inputs_ first, so the body must read inputs_ and not the emptied
// parameter.
PermissionStepView::PermissionStepView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(16);
  layout_->setAlignment(Qt::AlignHCenter);
  icon_ = new Look::SymbolView(inputs_.icon, 40, iconColour(inputs_), this);
  layout_->addWidget(icon_, 0, Qt::AlignHCenter);
  QLabel* title = Look::label(inputs_.title, Look::font(22, Look::Weight::bold), palette().color(QPalette::WindowText),
                              true, true, this);
  title->setObjectName(QStringLiteral("title"));
  layout_->addWidget(title);
  QLabel* explanation = Look::label(inputs_.explanation, Look::body(), Look::secondary(), true, true, this);
  explanation->setObjectName(QStringLiteral("explanation"));
  layout_->addWidget(explanation);
  buildLowerHalf();
}

QSize PermissionStepView::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // The height is only ever raised: if the plain hint says 300 but the text needs 360 at the
  // current width, the result is 360; if it needs 280, it stays 300.
  if (testAttribute(Qt::WA_Resized) && hasHeightForWidth()) hint.setHeight(std::max(hint.height(), heightForWidth(width())));
  return hint;
}

void PermissionStepView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The hint above depends on the width, so the parent layout has to ask for it again.
  if (event->oldSize().width() != width()) updateGeometry();
}

void PermissionStepView::setInputs(Inputs inputs) {
  // Compared before the move, while the old inputs are still there.
  const bool same = sameLowerHalf(inputs_, inputs);
  inputs_ = std::move(inputs);
  // Updated on every call, since the comparison does not cover the icon's symbol.
  icon_->setSymbol(inputs_.icon, iconColour(inputs_));
  if (!same) buildLowerHalf();
}

void PermissionStepView::buildLowerHalf() {
  // Null on the first call, which comes from the constructor.
  if (lower_) {
    // Later: a button of it may be the one whose click brought these inputs.
    lower_->hide();
    // Taken out of the layout at once, as the deferred deletion would otherwise leave the old half
    // holding its place beside the new one.
    layout_->removeWidget(lower_);
    lower_->deleteLater();
  }
  lower_ = new QWidget(this);
  auto* column = new QVBoxLayout(lower_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // Exactly one of three forms is built: granted wins over unavailable, and the call to action is
  // left for when neither applies.
  if (inputs_.granted) {
    lower_->setObjectName(QStringLiteral("grantedBadge"));
    QWidget* badge = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Granted"),
                                       Look::title3(Look::Weight::semibold), Look::green(), lower_);
    badge->setObjectName(QStringLiteral("granted"));
    auto* badgeColumn = new QVBoxLayout;
    badgeColumn->setSpacing(6);
    badgeColumn->addWidget(badge, 0, Qt::AlignHCenter);
    if (inputs_.grantedNote) {
      QLabel* note = Look::label(*inputs_.grantedNote, Look::callout(), Look::secondary(), true, true, lower_);
      note->setObjectName(QStringLiteral("grantedNote"));
      badgeColumn->addWidget(note);
    }
    column->addLayout(badgeColumn);
  } else if (inputs_.unavailable) {
    lower_->setObjectName(QStringLiteral("unavailable"));
    QLabel* why = Look::label(*inputs_.unavailable, Look::callout(), Look::secondary(), true, true, lower_);
    why->setObjectName(QStringLiteral("unavailableReason"));
    column->addWidget(why);
  } else {
    lower_->setObjectName(QStringLiteral("callToAction"));
    const PermissionCallToAction& cta = inputs_.callToAction;
    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    auto* primary = new QPushButton(QString::fromStdString(cta.title), lower_);
    primary->setObjectName(QStringLiteral("primary"));
    primary->setMinimumWidth(280);
    Look::styleButton(*primary, Look::ButtonStyle::prominent, true);
    // The action is copied into the connection. A click may lead to setInputs, which replaces
    // inputs_ while the action is still running; the copy lives on with the old button until its
    // deferred deletion.
    connect(primary, &QPushButton::clicked, lower_, [action = inputs_.onPrimary] {
      if (action) action();
    });
    actions->addWidget(primary, 0, Qt::AlignHCenter);
    if (cta.offersSettingsFallback) {
      auto* fallback = new QPushButton(QString::fromUtf8(PermissionFlow::kSettingsFallbackTitle), lower_);
      fallback->setObjectName(QStringLiteral("fallback"));
      fallback->setMinimumWidth(280);
      Look::styleButton(*fallback, Look::ButtonStyle::bordered, true);
      connect(fallback, &QPushButton::clicked, lower_, [action = inputs_.onOpenSystemSettings] {
        if (action) action();
      });
      actions->addWidget(fallback, 0, Qt::AlignHCenter);
    }
    column->addLayout(actions);
    // No card for an empty list, which would paint an empty rounded box.
    if (!cta.steps.empty()) column->addWidget(new PermissionStepsCard(cta.steps, lower_));
    if (inputs_.awaitingSystemSettings) {
      auto* waiting = new QWidget(lower_);
      waiting->setObjectName(QStringLiteral("waiting"));
      auto* row = new QHBoxLayout(waiting);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(6);
      // Equal stretches on both sides keep the spinner and its line centred together.
      row->addStretch();
      row->addWidget(new Look::Spinner(waiting));
      row->addWidget(Look::label(QString::fromUtf8("Kestro is watching for it \u2014 this turns green by itself."),
                                 Look::callout(), Look::secondary(), false, false, waiting));
      row->addStretch();
      column->addWidget(waiting);
    }
    if (cta.hint) {
      QLabel* hint = Look::label(QString::fromStdString(*cta.hint), Look::caption(), Look::secondary(), true, true,
                                 lower_);
      hint->setObjectName(QStringLiteral("hint"));
      column->addWidget(hint);
    }
  }
  // Goes to the end of the layout, which is again the place under the explanation now that the old
  // half has been removed.
  layout_->addWidget(lower_);
}

}  // namespace kestro
