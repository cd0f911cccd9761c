// The walkthrough's pages: the opening pages (welcome, the signed-in confirmation, the five
// permission pages, the live hello), the gesture practice, the teaching pages (the drawing
// demonstration, the tray tour, the first asks) and the closing page. The keys go by their
// Linux names (Alt, Ctrl); only the keycaps show a key's symbol, its name written under it.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/hud/kestro_mark.h"
#include "app/hud/kestro_palette.h"
#include "app/onboarding/keycap_view.h"
#include "app/onboarding/onboarding_look.h"
#include "app/onboarding/onboarding_view.h"
#include "app/onboarding/permission_step_view.h"
#include "app/onboarding/screen_rect_probe.h"
#include "app/settings/app_settings.h"

namespace kestro {

namespace Look = OnboardingLook;
using Step = OnboardingStep;

namespace {

// The texts in this file are narrow literals with characters such as dashes and curly quotes, so
// they must be decoded as UTF-8 to show properly. Optional texts are tested for null by the
// callers before they get here.
QString u(const char* text) { return QString::fromUtf8(text); }

// Reads the colour out of the widget's palette at the moment of the call, so a label made with it
// keeps the text colour the page had when the label was built.
QColor ink(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// The object name is the same on every page that has a heading (GesturePage sets it by hand on its
// own), so a heading can be looked up without knowing which page is showing.
QLabel* title(const char* text, double points, QWidget* parent) {
  QLabel* l = Look::label(u(text), Look::font(points, Look::Weight::bold), ink(parent), true, true, parent);
  l->setObjectName(QStringLiteral("title"));
  return l;
}

// May be called with an empty text to reserve the label's place in the column, as WelcomePage does
// before its sync() writes the words.
QLabel* bodyText(const char* text, QWidget* parent) {
  QLabel* l = Look::label(u(text), Look::body(), Look::secondary(), true, true, parent);
  l->setObjectName(QStringLiteral("body"));
  return l;
}

// Passing the page to the layout's constructor installs it as the page's layout, so widgets added
// later become the page's children and are deleted with it. A page can hold one such layout, hence
// one call per page. The alignment keeps the contents together in the middle when the page is
// taller than they need.
QVBoxLayout* column(QWidget* page, int spacing) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  layout->setAlignment(Qt::AlignCenter);
  return layout;
}

// A widget painting a rounded fill behind its children.
class Card : public QWidget {
 public:
  Card(double radius, double alpha, QWidget* parent) : QWidget(parent), radius_(radius), alpha_(alpha) {}

 protected:
  // Qt paints a parent before its children, so the fill lands under them without any stacking
  // order to keep. Nothing but the fill is drawn here, with no outline.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, Look::secondaryFill(alpha_));
  }

 private:
  double radius_;
  double alpha_;
};

// ---- Opening pages -----------------------------------------------------------------------------

class WelcomePage final : public OnboardingPage {
 public:
  // The page keeps a reference to the view's model, so the model must outlive it. The texts that
  // depend on the desktop are left blank here and written by sync(), which the constructor calls
  // last because it uses both labels.
  explicit WelcomePage(OnboardingView& view) : model_(view.model()) {
    QVBoxLayout* c = column(this, 16);
    c->addWidget(new KestroMarkView(52, this), 0, Qt::AlignHCenter);
    c->addWidget(title("Welcome to Kestro", 26, this));
    intro_ = bodyText("", this);
    c->addWidget(intro_);
    // No tray to come back to once this window closes: said from the start.
    back_ = Look::label(QString(), Look::callout(), Look::secondary(), true, true, this);
    back_->setObjectName(QStringLiteral("reach"));
    c->addWidget(back_);
    // A virtual call from a constructor runs this class's own version, which is the wanted one
    // since the class is final.
    sync();
  }

  // The desktop's reach may be told after the page came up.
  void sync() override {
    const DesktopReach& reach = model_.desktopReach();
    // Where gestures are heard this reads "learn Kestro by doing: the three gestures, your first
    // real conversation..."; elsewhere "your talk and type shortcuts" takes the middle place. The
    // sentence is built whole each time, so repeated syncs never add to it.
    intro_->setText(QString::fromStdString(
        "A couple of permissions, then you'll learn Kestro by doing: " +
        std::string(reach.gesturesHeard ? "the three gestures" : "your talk and type shortcuts") +
        ", your first real conversation, and a taste of it drawing on your screen. Two minutes, and you'll know "
        "everything."));
    // The note is written even when a tray exists and then hidden, which lets a later change of
    // reach bring it up with the right words. The height is fitted last because it depends on the
    // text just set.
    back_->setText(QString::fromStdString(ReachWords::withoutTray(reach)));
    back_->setVisible(!reach.trayHost);
    fitNote();
  }

 protected:
  // A new width can change how many lines the note wraps to. Setting the minimum height may resize
  // the page again, but at the same width the value comes out equal and Qt ignores it, so this
  // settles instead of looping.
  void resizeEvent(QResizeEvent* event) override {
    OnboardingPage::resizeEvent(event);
    fitNote();
  }

 private:
  // The page may be narrower than the note would like, and the column measures each text at its
  // own preferred width: the note keeps room for every line it takes at the page's width.
  void fitNote() { back_->setMinimumHeight(back_->heightForWidth(width())); }

  OnboardingModel& model_;
  QLabel* intro_;
  QLabel* back_;
};

class SignInPage final : public OnboardingPage {
 public:
  // The confirmation is built in full even when a session is already saved, since the step is
  // skipped from a zero timer rather than from inside the constructor, while the page is still
  // being made. The timer has the page as its context, so it is dropped if the page is destroyed
  // first.
  explicit SignInPage(OnboardingView& view) : model_(view.model()) {
    QVBoxLayout* c = column(this, 14);
    c->addWidget(new Look::SymbolView(QStringLiteral("checkmark.circle.fill"), 46, Look::green(), this), 0,
                 Qt::AlignHCenter);
    c->addWidget(title("You're signed in", 22, this));
    c->addWidget(bodyText("Kestro is ready. Let's set up your permissions and teach you the gestures.", this));
    wrong_ = Look::label(u("If this looks wrong, quit Kestro and open it again to sign in with your email and password."),
                         Look::callout(), Look::secondary(), true, true, this);
    wrong_->setObjectName(QStringLiteral("signInAgain"));
    c->addWidget(wrong_);
    sync();
    // Coming on screen with a saved session moves straight on (after this pass).
    QTimer::singleShot(0, this, [this] { model_.skipSignInIfAlreadyDone(); });
  }
  // The hint about signing in again is for someone without a saved session; with one saved it
  // stays hidden.
  void sync() override { wrong_->setVisible(!model_.sessionSaved()); }

 private:
  OnboardingModel& model_;
  QLabel* wrong_;
};

// The fields point at string literals, which live as long as the program, so the struct can be
// returned and copied freely. The last two fields have defaults so that most cases can stop after
// the granted note.
struct PermissionPageText {
  const char* icon;
  const char* title;
  const char* explanation;
  const char* grantedNote;  // may be null
  // Ends the explanation while the permission can be had here (a way to turn it off again);
  // may be null.
  const char* whileAvailable = nullptr;
  // The explanation where this computer cannot give the permission at all (what it would be
  // for, with no promise of how it is used); null: the explanation as it stands.
  const char* whereUnavailable = nullptr;
};

// Every kind handled here returns from its own case. The empty value after the switch has null in
// all its fields and is there for a value outside the cases.
PermissionPageText permissionPageText(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone:
      return {"mic.fill", "Microphone",
              "Kestro listens only during an active session so you can talk to it. Nothing is recorded between "
              "sessions.",
              nullptr};
    case PermissionKind::speech:
      return {"waveform", "Speech recognition",
              "Turns what you say into text so Kestro can act on it. Used only while you're speaking to it.", nullptr};
    case PermissionKind::accessibility:
      return {"hand.tap.fill", "Accessibility",
              "This is the big one: it powers the tap-to-wake shortcut, lets Kestro see and press things on screen for "
              "you, and lets it point at things to show you around.",
              "Kestro can see and press things for you now."};
    case PermissionKind::screenRecording:
      return {"rectangle.dashed.badge.record", "Let Kestro see your screen",
              "So when you ask \"where's the button?\" or \"help me find\u2026\", Kestro can look at what you're "
              "looking at and point it out. Also powers screenshots.",
              // No note: an X11 session's screen is Kestro's from the start; opening Kestro again
              // changes nothing.
              nullptr};
    case PermissionKind::location:
      // The explanation has no full stop on purpose: PermissionPage::inputs() ends it, either with
      // the clause about turning the permission off or with a plain full stop.
      return {"location.fill", "Location",
              "So \"near me\", weather, and local asks know roughly where you are. Kestro only uses a coarse city "
              "\u2014 never precise coordinates",
              nullptr, " \u2014 and you can turn this off anytime in Settings \u2192 Integrations \u2192 Location.",
              "Knowing roughly where you are would help with \"near me\", weather, and local asks, but this computer "
              "can't tell Kestro where that is."};
  }
  return {};
}

// One class serves all five permission steps. It owns no state of its own beyond the kind: each
// sync() works out the full set of inputs from the model and hands it to the step view.
class PermissionPage final : public OnboardingPage {
 public:
  PermissionPage(OnboardingView& view, PermissionKind kind) : model_(view.model()), kind_(kind) {
    QVBoxLayout* c = column(this, 0);
    // inputs() reads model_ and kind_, which the initialiser list has already set by this point.
    step_ = new PermissionStepView(inputs(), this);
    c->addWidget(step_);
  }
  void sync() override { step_->setInputs(inputs()); }

 private:
  // Builds the inputs from nothing each time, so no text or flag survives from an earlier state of
  // the permission. The explanation is settled in order: the base text, then its ending, then a
  // full replacement if the permission cannot be had and a text for that exists.
  PermissionStepView::Inputs inputs() const {
    const PermissionPageText text = permissionPageText(kind_);
    PermissionStepView::Inputs in;
    in.icon = u(text.icon);
    in.title = u(text.title);
    in.explanation = u(text.explanation);
    in.granted = model_.isGranted(kind_);
    // Left unset when there is no note, so the step view gets its own default rather than a text
    // from here.
    if (text.grantedNote) in.grantedNote = u(text.grantedNote);
    const bool unavailable = model_.permissionState(kind_) == PermissionState::unavailable;
    if (unavailable) in.unavailable = u(PermissionTexts::unavailableText(kind_));
    // Nothing to turn off where the permission cannot be had.
    if (text.whileAvailable) in.explanation += unavailable ? u(".") : u(text.whileAvailable);
    // This comes after the ending was added and overwrites it. For location on a computer that
    // cannot tell where it is, the text first becomes "...never precise coordinates." and is then
    // replaced whole by the sentence beginning "Knowing roughly where you are". A kind without
    // such a text keeps its usual explanation.
    if (unavailable && text.whereUnavailable) in.explanation = u(text.whereUnavailable);
    in.callToAction = model_.callToAction(kind_);
    in.awaitingSystemSettings = model_.handedOffToSystemSettings();
    // The callbacks below capture copies of these locals instead of the page, so they hold no
    // pointer to the page itself. They still need the model to be alive when they run.
    OnboardingModel* model = &model_;
    const PermissionKind kind = kind_;
    // The action is fixed together with the call to action it came from, so a press does what the
    // button offered at the last sync, even if the permission has changed since.
    const PermissionCallToAction::Action action = in.callToAction.action;
    in.onPrimary = [model, kind, action] { model->perform(action, kind); };
    in.onOpenSystemSettings = [model, kind] { model->openSystemSettings(kind); };
    return in;
  }

  OnboardingModel& model_;
  PermissionKind kind_;
  PermissionStepView* step_;
};

// The page has two forms. Live, it invites a real conversation and then confirms it; otherwise it
// only explains how holding the key works. All the lines are built once and sync() chooses among
// them, which works because a hidden widget takes no room in a layout.
class SayHelloPage final : public OnboardingPage {
 public:
  explicit SayHelloPage(OnboardingView& view) : model_(view.model()) {
    QVBoxLayout* c = column(this, 18);
    c->addWidget(new HoldKeycapView(this), 0, Qt::AlignHCenter);
    title_ = title("Hold to talk", 22, this);
    c->addWidget(title_);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(16, 0, 16, 0);
    rows->setSpacing(12);
    // The two pieces are joined with nothing between them, so one of them has to carry the space:
    // here the bold part ends with it, in the next rows the plain part begins with it.
    rows->addWidget(row("1", "Double-tap Alt ", "to wake Kestro"));
    rows->addWidget(row("2", "Hold Alt", " and talk \u2014 Kestro listens while you hold"));
    rows->addWidget(row("3", "Let go", " when you're done \u2014 Kestro replies"));
    c->addLayout(rows);
    answered_ = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"),
                                  u("That was your first conversation. Keep chatting, or continue."),
                                  Look::callout(Look::Weight::medium), Look::green(), this);
    answered_->setObjectName(QStringLiteral("answered"));
    c->addWidget(answered_, 0, Qt::AlignHCenter);
    liveLine_ = Look::label(u("This one's real: go ahead and say hello. Kestro will answer out loud."), Look::callout(),
                            Look::secondary(), true, true, this);
    liveLine_->setObjectName(QStringLiteral("liveLine"));
    c->addWidget(liveLine_);
    walkie_ = Look::label(u("Think of it like a walkie-talkie: hold the key, say your thing, release."),
                          Look::callout(), Look::secondary(), true, true, this);
    walkie_->setObjectName(QStringLiteral("walkieTalkie"));
    c->addWidget(walkie_);
    setUp_ = Look::label(u("Once your plan or key is set up, this works for real \u2014 try it right after the tour."),
                         Look::footnote(), Look::tertiary(), true, true, this);
    setUp_->setObjectName(QStringLiteral("setUpLater"));
    c->addWidget(setUp_);
    sync();
  }

  void sync() override {
    // Live needs three things in turn: a granted microphone, an access check that has been set,
    // and a yes from that check. The order matters, as calling an unset check would fail, and the
    // check is not run at all while the microphone is not granted.
    const bool live = model_.micState() == PermissionState::granted && model_.liveHelloAccessCheck &&
                      model_.liveHelloAccessCheck();
    // Looks the step up among those the model counts as satisfied, so the answer is remembered by
    // the model and not by this page.
    const bool answered = model_.satisfiedSteps().count(Step::sayHello) > 0;
    title_->setText(live ? u("Say hello \u2014 for real") : u("Hold to talk"));
    // Live and answered shows the confirmation, live and unanswered shows the invitation, and not
    // live shows the two explaining lines. If the page stops being live after an answer, the
    // confirmation gives way to the explaining lines again.
    answered_->setVisible(live && answered);
    liveLine_->setVisible(live && !answered);
    walkie_->setVisible(!live);
    setUp_->setVisible(!live);
  }

 private:
  // Builds one numbered instruction. The text is a single rich text label, so the bold and the
  // plain part wrap together as one sentence.
  QWidget* row(const char* number, const char* bold, const char* rest) {
    auto* w = new QWidget(this);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* badge = new QLabel(u(number), w);
    // A fixed square of 24 with the style sheet's corner radius of 12, half the side, makes the
    // badge a full circle.
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(Look::font(13, Look::Weight::bold));
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 12px; }").arg(Look::accent().name()));
    h->addWidget(badge, 0, Qt::AlignTop);
    auto* text = new QLabel(w);
    text->setObjectName(QStringLiteral("instruction"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFont(Look::body());
    // The words are escaped because the label reads its text as HTML. Passing all three values to
    // one arg() call replaces the markers in a single pass, so a percent sign inside a text could
    // not be taken for a marker.
    text->setText(QStringLiteral("<b>%1</b><span style=\"color:%2\">%3</span>")
                      .arg(u(bold).toHtmlEscaped(), Look::secondary().name(), u(rest).toHtmlEscaped()));
    h->addWidget(text, 1);
    return w;
  }

  OnboardingModel& model_;
  QLabel* title_;
  QWidget* answered_;
  QLabel* liveLine_;
  QLabel* walkie_;
  QLabel* setUp_;
};

// ---- Gesture practice --------------------------------------------------------------------------

// What a practice page says: the gesture on X11, where Kestro hears it; the desktop's shortcut,
// or the steps to bind the command, where it cannot (a Wayland session).
struct GestureText {
  // One entry per keycap, repeated for a double-tap: Ctrl twice gives two caps. Empty means the
  // page shows no caps.
  std::vector<QString> keys;
  QString title;
  QString body;
  QString success;
  // Filled only from the desktop's own page text; where gestures are heard it stays empty and no
  // card of steps is shown.
  std::vector<PermissionStep> steps;
};

// Picks the words for one practice step. Without heard gestures everything comes from ReachWords
// and is converted to Qt strings; with them the texts are written out here, with the caps matching
// the gesture asked for.
GestureText gestureText(Step step, const DesktopReach& reach) {
  if (!reach.gesturesHeard) {
    // Any step other than interrupt and type counts as wake, the same fallback as the default case
    // of the switch further down.
    const ReachWords::PracticeGesture gesture = step == Step::interruptGesture ? ReachWords::PracticeGesture::interrupt
                                                : step == Step::typeGesture    ? ReachWords::PracticeGesture::type
                                                                               : ReachWords::PracticeGesture::wake;
    const ReachWords::PracticePage page = ReachWords::practicePage(reach, gesture);
    // Keys and steps start empty here and are filled by the loops, since their elements need
    // converting one by one.
    GestureText text{{}, QString::fromStdString(page.title), QString::fromStdString(page.body),
                     QString::fromStdString(page.success), {}};
    for (const std::string& key : page.keys) text.keys.push_back(QString::fromStdString(key));
    for (const ReachWords::ReachStep& s : page.steps) text.steps.emplace_back(s.text, s.command);
    return text;
  }
  switch (step) {
    case Step::interruptGesture:
      return {{u(kAltKey)},
              u("Interrupt Kestro"),
              u("When Kestro is talking and you've heard enough, hold Alt and start speaking \u2014 it stops and "
                "listens to you instead. A single tap also just shushes it. Try a tap now."),
              u("Got it \u2014 hold Alt to talk over Kestro; a lone tap just shushes."),
              {}};
    case Step::typeGesture:
      return {{u(kCtrlKey), u(kCtrlKey)},
              u("Type instead of talk"),
              u("In a meeting? Double-tap the Ctrl key and a text field opens, already focused \u2014 type to Kestro "
                "instead of speaking. Try a double-tap of Ctrl now."),
              u("Perfect. A double-tap of Ctrl toggles typing; Esc or another double-tap hands the turn back to voice."),
              {}};
    default:
      return {{u(kAltKey), u(kAltKey)},
              u("Wake Kestro \u2014 try it now"),
              u("Double-tap the Alt key from anywhere. That's how you summon Kestro. Go ahead \u2014 press Alt "
                "twice, quickly."),
              u("That's the one! Next: how you actually talk to it."),
              {}};
  }
}

// build() makes all the widgets for the current desktop reach, and sync() brings them up to date
// with the model. They call each other: sync() rebuilds when the reach has changed, and build()
// ends with sync(). This stops after one round because build() records the reach before calling
// back.
class GesturePage final : public OnboardingPage {
 public:
  GesturePage(OnboardingView& view, Step step) : model_(view.model()), step_(step) {
    column_ = column(this, 18);
    build();
  }

  // After a rebuild, the nested sync() has already made the caps and recorded the state, so the
  // rest of this pass finds nothing new to do for them.
  void sync() override {
    // The desktop's shortcuts may be told after the page came up: said again in their words.
    if (model_.desktopReach() != shownReach_) build();
    const bool done = model_.satisfiedSteps().count(step_) > 0;
    // Caps are replaced only when there are none yet or the state has flipped. Otherwise every
    // sync would throw away the caps on screen and put new ones in their place.
    if (!shownDone_ || *shownDone_ != done) {
      // Fresh caps for the new state (the waiting ones breathe, the done ones stand still).
      while (QLayoutItem* item = keys_->takeAt(0)) {
        // The layout item does not own its widget, so both are deleted. Deleting the item alone
        // would leave the old cap on the page as a child outside the layout.
        delete item->widget();
        delete item;
      }
      // The two flags are opposites: the first is set while the gesture is awaited, the second
      // once it has been made.
      for (const QString& key : text_.keys) keys_->addWidget(new KeycapView(key, !done, done, this));
      shownDone_ = done;
    }
    success_->setVisible(done);
    waiting_->setVisible(!done);
  }

 private:
  // Also runs for the first time from the constructor, when the column is empty and the clearing
  // loop has nothing to do. On later runs it empties the column completely and starts again,
  // because the number of caps and the presence of the steps card can differ between one reach and
  // another.
  void build() {
    // What the page said before goes at once (deleted on a later turn: a signal of one of its
    // widgets may have led here).
    auto retire = [](QWidget* w) {
      w->hide();
      // Taken off the page right away, so that until the deletion runs, a search by object name
      // such as "title" finds the new widget and not the retired one.
      w->setParent(nullptr);
      w->deleteLater();
    };
    while (QLayoutItem* item = column_->takeAt(0)) {
      if (QWidget* w = item->widget()) retire(w);
      // The row of caps is a nested layout, and deleting a layout does not delete the widgets in
      // it. Its widgets are therefore retired first.
      if (QLayout* l = item->layout()) {
        while (QLayoutItem* inner = l->takeAt(0)) {
          if (QWidget* w = inner->widget()) retire(w);
          delete inner;
        }
      }
      // For the row of caps this item is the layout itself, so keys_ points at freed memory from
      // here until it is assigned anew below. Nothing in between may use it.
      delete item;
    }
    // Must be recorded before the sync() at the end. That call compares it with the model's reach
    // and would otherwise start another build.
    shownReach_ = model_.desktopReach();
    text_ = gestureText(step_, shownReach_);
    // The new row has no caps in it. Forgetting the recorded state makes the coming sync() fill
    // it, even if the step was done before and is still done now.
    shownDone_.reset();
    keys_ = new QHBoxLayout;
    keys_->setSpacing(10);
    keys_->setAlignment(Qt::AlignHCenter);
    column_->addLayout(keys_);
    QLabel* heading = Look::label(text_.title, Look::font(22, Look::Weight::bold), ink(this), true, true, this);
    heading->setObjectName(QStringLiteral("title"));
    column_->addWidget(heading);
    QLabel* body = Look::label(text_.body, Look::body(), Look::secondary(), true, true, this);
    body->setObjectName(QStringLiteral("body"));
    column_->addWidget(body);
    // Where the user binds the command: the steps, each command ready to copy.
    if (!text_.steps.empty()) column_->addWidget(new PermissionStepsCard(text_.steps, this));
    // This line and the waiting line below are both always in the column; sync() shows one of them
    // and hides the other.
    success_ = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"), text_.success,
                                 Look::callout(Look::Weight::medium), Look::green(), this);
    success_->setObjectName(QStringLiteral("success"));
    column_->addWidget(success_, 0, Qt::AlignHCenter);
    waiting_ = new QWidget(this);
    waiting_->setObjectName(QStringLiteral("waiting"));
    auto* row = new QHBoxLayout(waiting_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Look::Spinner(waiting_));
    row->addWidget(Look::label(u("Waiting for you\u2026"), Look::callout(), Look::secondary(), false, false, waiting_));
    column_->addWidget(waiting_, 0, Qt::AlignHCenter);
    // Comes last because sync() uses keys_, success_ and waiting_, all of which were just
    // replaced.
    sync();
  }

  OnboardingModel& model_;
  Step step_;
  QVBoxLayout* column_;
  // The reach the present words were made for, kept as a copy so that a change in the model can be
  // noticed.
  DesktopReach shownReach_;
  GestureText text_;
  QHBoxLayout* keys_ = nullptr;
  QWidget* success_ = nullptr;
  QWidget* waiting_ = nullptr;
  // The state the caps were drawn for: empty means no caps have been made since the last build,
  // which is different from false, where waiting caps are on screen.
  std::optional<bool> shownDone_;
};

// ---- Teaching pages ----------------------------------------------------------------------------

// A demonstration's note, shown once it ran, and its "Show me" button, added to `c`.
struct DemoControls {
  // Both widgets belong to the page, which deletes them. The struct only points at them and must
  // not be used after the page is gone.
  QWidget* shown;
  QPushButton* button;

  // Adds the note and the button to the column at once, so the place in the page's constructor
  // where this is made decides where they stand. The button has no text until the first sync().
  DemoControls(QVBoxLayout* c, const char* note, QWidget* page) {
    shown = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"), u(note), Look::callout(Look::Weight::medium),
                              Look::green(), page);
    shown->setObjectName(QStringLiteral("shown"));
    c->addWidget(shown, 0, Qt::AlignHCenter);
    button = new QPushButton(page);
    button->setObjectName(QStringLiteral("showMe"));
    Look::styleButton(*button, Look::ButtonStyle::prominent);
    c->addWidget(button, 0, Qt::AlignHCenter);
  }
  // "Show me", then `runningText` while it runs, then "Show me again".
  void sync(bool running, bool wasShown, const char* runningText, bool enabled) {
    shown->setVisible(wasShown);
    // Running wins over shown: during a replay both are true, and the button carries the running
    // text while the note from the first time stays visible.
    button->setText(running ? u(runningText) : wasShown ? u("Show me again") : u("Show me"));
    // Passed in separately from running because a page can have further conditions, such as the
    // drawing page's need for a card to aim at.
    button->setEnabled(enabled);
  }
};

// The page measures its card through a probe that it hands to the view. A press on the button
// reads the probe's rectangle and passes it to the model, which runs the demonstration; sync()
// then shows how far it has come.
class DrawDemoPage final : public OnboardingPage {
 public:
  // A pill 28 tall centred 34 below the card reaches from about 20 to 48 below it. This room of 40
  // is less than that on its own, but the column's spacing of 16 comes on top, giving 56. Lowering
  // either number brings the button closer to the pill.
  static constexpr int kSwarmNoteRoom = 40;

  explicit DrawDemoPage(OnboardingView& view) : view_(view), model_(view.model()) {
    QVBoxLayout* c = column(this, 16);
    c->addWidget(title("Kestro draws on your screen", 22, this));
    c->addWidget(bodyText("Ask \"where's the export button?\" or \"walk me through this\" and Kestro points \u2014 with "
                          "a swarm of particles, right on your screen. Watch it ring this card:",
                          this));
    // The card, and behind it the probe that measures it.
    auto* card = new Card(12, 0.09, this);
    card->setObjectName(QStringLiteral("targetCard"));
    auto* grid = new QGridLayout(card);
    // With no margins the probe fills the card to its edges, so its rectangle is the card's. The
    // padding around the contents sits in their own layout instead.
    grid->setContentsMargins(0, 0, 0, 0);
    auto* probe = new ScreenRectProbe(view.screens(), card);
    grid->addWidget(probe, 0, 0);
    auto* content = new QWidget(card);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(34, 18, 34, 18);
    inner->setSpacing(6);
    inner->addWidget(new KestroMarkView(34, content), 0, Qt::AlignHCenter);
    inner->addWidget(Look::label(u("Right here"), Look::font(13, Look::Weight::semibold), ink(this), true, false, content));
    // Placed in the same grid cell as the probe, so the two overlap. The contents are created
    // after the probe and therefore lie above it.
    grid->addWidget(content, 0, 0);
    c->addWidget(card, 0, Qt::AlignHCenter);
    // The swarm writes its note in a pill under the ring (centred 34 points below the card, about
    // 28 tall): room for it, so that it never covers the button.
    c->addSpacing(kSwarmNoteRoom);
    // Handed over once laid out, after this pass.
    QTimer::singleShot(0, this, [this, probe] { view_.setDrawTargetProbe(probe); });
    demo_.emplace(c, "That swarm is how Kestro points things out anywhere on your screen.", this);
    connect(demo_->button, &QPushButton::clicked, this, [this] {
      // The probe is asked from the view again at each press. Without one, or if it can give no
      // rectangle, the press does nothing.
      ScreenRectProbe* target = view_.drawTargetProbe();
      if (!target) return;
      // Read at the press: a replay after the window moved rings the card where it is now.
      if (std::optional<Rect> rect = target->topLeftScreenRect()) model_.startDrawDemo(*rect);
    });
    // The button's enabled state depends on the view having a probe, and the probe is handed over
    // after this constructor ends. Without this connection the button could stay disabled until
    // some other sync.
    connect(&view_, &OnboardingView::drawTargetProbeChanged, this, [this] { sync(); });
    sync();
  }

  void sync() override {
    // Enabled when no demonstration is running and the view has a probe to measure with.
    demo_->sync(model_.drawDemoRunning(), model_.drawDemoShown(), "Watch the swarm\u2026",
                !model_.drawDemoRunning() && view_.drawTargetProbe());
  }

 private:
  OnboardingView& view_;
  OnboardingModel& model_;
  // Optional because the controls add themselves to the column when made, which has to wait until
  // the card and the room under it are in place.
  std::optional<DemoControls> demo_;
};

// The page has two shapes, chosen once in the constructor from the desktop's reach: with a tray, a
// demonstration that circles the icon; without one, words on how to get back to Kestro.
class SettingsTourPage final : public OnboardingPage {
 public:
  explicit SettingsTourPage(OnboardingView& view) : model_(view.model()) {
    QVBoxLayout* c = column(this, 16);
    // The tray's own icon: Kestro's mark.
    c->addWidget(new KestroMarkView(44, this), 0, Qt::AlignHCenter);
    const DesktopReach& reach = model_.desktopReach();
    if (!reach.trayHost) {
      // Nothing to circle: where Kestro is found instead.
      c->addWidget(title("Kestro lives in your application menu", 22, this));
      QLabel* back = Look::label(QString::fromStdString(ReachWords::withoutTray(reach)), Look::body(),
                                 Look::secondary(), true, true, this);
      back->setObjectName(QStringLiteral("body"));
      c->addWidget(back);
      // Leaves demo_ empty, as there is nothing to demonstrate. That is why sync() has to test it.
      return;
    }
    c->addWidget(title("Kestro lives in your tray", 22, this));
    c->addWidget(bodyText("Everything else \u2014 Settings, connected apps, receipts \u2014 is behind Kestro\u2019s icon "
                          "in your desktop\u2019s tray. Watch: Kestro will move your mouse there and circle it.",
                          this));
    demo_.emplace(c, "That glowing ring is how Kestro points things out for you, too.", this);
    connect(demo_->button, &QPushButton::clicked, this, [this] { model_.startSettingsTour(); });
    sync();
  }

  void sync() override {
    if (demo_) demo_->sync(model_.tourRunning(), model_.tourShown(), "Watch the pointer\u2026", !model_.tourRunning());
  }

 private:
  OnboardingModel& model_;
  std::optional<DemoControls> demo_;
};

// Nothing on this page depends on the model, so it keeps no reference to it and has no sync() of
// its own.
class FirstAsksPage final : public OnboardingPage {
 public:
  explicit FirstAsksPage(OnboardingView&) {
    QVBoxLayout* c = column(this, 16);
    c->addWidget(new Look::SymbolView(QStringLiteral("sparkles"), 40, KestroPalette::signalMark(), this), 0,
                 Qt::AlignHCenter);
    c->addWidget(title("Three things worth asking first", 22, this));
    c->addWidget(bodyText("After the tour, wake Kestro (double-tap Alt, hold Alt) and try one of these:", this));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(7);
    rows->addWidget(row("eye", "\u201cWhat am I looking at here?\u201d", "Kestro reads your screen and explains it"));
    rows->addWidget(row("hand.point.up.left", "\u201cWalk me through this app.\u201d",
                        "It draws on your screen, step by step, and waits for you"));
    rows->addWidget(row("moon.stars", "\u201cIn the background, research X and write me a doc.\u201d",
                        "A little cloud tracks the work while you do other things"));
    c->addLayout(rows);
  }

 private:
  QWidget* row(const char* icon, const char* prompt, const char* note) {
    auto* card = new Card(9, 0.09, this);
    card->setObjectName(QStringLiteral("firstAsk"));
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(12, 8, 12, 8);
    h->setSpacing(12);
    auto* symbol = new Look::SymbolView(u(icon), 16, Look::accent(), card);
    // Icons can differ in width. A fixed width makes the texts of all three cards start at the
    // same place.
    symbol->setFixedWidth(24);
    h->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* p = Look::label(u(prompt), Look::callout(Look::Weight::semibold), ink(this), false, true, card);
    p->setObjectName(QStringLiteral("prompt"));
    texts->addWidget(p);
    texts->addWidget(Look::label(u(note), Look::footnote(), Look::secondary(), false, true, card));
    // The stretch gives the texts all the width that the icon leaves.
    h->addLayout(texts, 1);
    return card;
  }
};

// ---- Closing page ------------------------------------------------------------------------------

// The gestures once more: the keys, then what they do.
constexpr std::pair<const char*, const char*> kRecap[] = {
    {"Alt Alt", "wake Kestro"},
    {"hold Alt", "talk \u2014 let go when done"},
    {"Alt", "one tap interrupts while it's speaking"},
    {"Alt Alt Alt", "triple-tap puts Kestro away"},
    {"Ctrl Ctrl", "type instead of talking"}};

// Sums up the gestures that apply on this desktop, chosen when the page is built. Afterwards
// sync() changes just one thing: whether the block asking for a restart is visible.
class DonePage final : public OnboardingPage {
 public:
  explicit DonePage(OnboardingView& view) : model_(view.model()) {
    QVBoxLayout* c = column(this, 14);
    c->addWidget(new Look::SymbolView(QStringLiteral("checkmark.circle.fill"), 46, Look::green(), this), 0,
                 Qt::AlignHCenter);
    c->addWidget(title("You're all set", 24, this));
    auto* recap = new QVBoxLayout;
    recap->setContentsMargins(0, 4, 0, 4);
    recap->setSpacing(8);
    const DesktopReach& reach = model_.desktopReach();
    // The built-in list names key presses that Kestro must be able to hear. Where it cannot, the
    // pairs come from ReachWords and suit what the desktop offers.
    if (reach.gesturesHeard) {
      for (auto [keys, text] : kRecap) recap_.emplace_back(u(keys), u(text));
    } else {
      for (const auto& [keys, text] : ReachWords::recap(reach))
        recap_.emplace_back(QString::fromStdString(keys), QString::fromStdString(text));
    }
    // Rows are made in a second loop, once recap_ is complete, because recapRow() measures every
    // chip in it. Making them while filling would give the first rows narrower slots than the
    // last.
    for (const auto& [keys, text] : recap_) recap->addWidget(recapRow(keys, text));
    // The rows are wrapped in one widget so that they are centred as a block and keep a common
    // left edge, instead of each being centred for itself.
    auto* recapHolder = new QWidget(this);
    recapHolder->setLayout(recap);
    c->addWidget(recapHolder, 0, Qt::AlignHCenter);
    c->addWidget(Look::label(u("Kestro just does things \u2014 it only checks with you before sending, submitting, "
                               "paying, or anything it can't undo."),
                             Look::callout(), Look::secondary(), true, true, this));
    // No tray shows Kestro's icon: how to bring it back.
    if (!reach.trayHost) {
      QLabel* back = Look::label(QString::fromStdString(ReachWords::withoutTray(reach)), Look::callout(),
                                 Look::secondary(), true, true, this);
      back->setObjectName(QStringLiteral("reach"));
      c->addWidget(back);
    }
    // The text and the button share one parent, so hiding that parent takes the whole request away
    // at once.
    restart_ = new QWidget(this);
    restart_->setObjectName(QStringLiteral("restartBlock"));
    auto* block = new QVBoxLayout(restart_);
    block->setContentsMargins(0, 4, 0, 0);
    block->setSpacing(8);
    block->addWidget(Look::label(u("One last thing: Kestro picks up screen access only when it starts, so it needs a "
                                   "quick restart before it can see your screen."),
                                 Look::callout(), Look::secondary(), true, true, restart_));
    auto* button = new QPushButton(u("Finish and restart Kestro"), restart_);
    button->setObjectName(QStringLiteral("finishAndRestart"));
    Look::styleButton(*button, Look::ButtonStyle::prominent, true);
    connect(button, &QPushButton::clicked, this, [this] { model_.finishAndRelaunch(); });
    block->addWidget(button, 0, Qt::AlignHCenter);
    c->addWidget(restart_);
    sync();
  }

  // Called at the end of the constructor too, so the block has its right state before the page is
  // first seen.
  void sync() override { restart_->setVisible(model_.screenRecordingNeedsRelaunch()); }

 private:
  // One line of the recap: a chip with the keys, centred in a slot of fixed width, then the words.
  // It needs recap_ to be filled already.
  QWidget* recapRow(const QString& keys, const QString& text) {
    auto* w = new QWidget(this);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* slot = new QWidget(w);
    // One width for every chip's slot (the widest chip's), so that the words line up.
    const QFontMetrics metrics(Look::font(13, Look::Weight::semibold));
    int widest = 0;
    // The 16 stands for the chip's padding, 8 on the left and 8 on the right in its style sheet,
    // and the font measured is the one the chip uses. If either is changed there, it has to change
    // here too.
    for (const auto& [chipKeys, chipText] : recap_) widest = std::max(widest, metrics.horizontalAdvance(chipKeys) + 16);
    // If the longest keys measure 70, the widest chip is 86 and every slot becomes 90. If they
    // measure 30, the chip is 46 and the slot would be 50, so the minimum of 56 applies.
    slot->setFixedWidth(std::max(56, widest + 4));
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto* chip = new QLabel(keys, slot);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setFont(Look::font(13, Look::Weight::semibold));
    // The fill is partly transparent, so its name is written with the alpha part. The plain form
    // of name() leaves alpha out and would give a solid colour.
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 3px 8px; }")
                            .arg(Look::secondaryFill(0.15).name(QColor::HexArgb)));
    slotLayout->addWidget(chip, 0, Qt::AlignCenter);
    h->addWidget(slot);
    h->addWidget(Look::label(text, Look::callout(), ink(this), false, false, w));
    // Takes up the spare width at the right, so the chip and its words stay together on the left.
    h->addStretch();
    return w;
  }

  OnboardingModel& model_;
  // Kept as a member because the rows are sized from the whole list, not just from their own pair.
  std::vector<std::pair<QString, QString>> recap_;
  QWidget* restart_;
};

}  // namespace

// Makes the page for a step without giving it a parent, so the caller has to place it in a widget
// or delete it. Each step needs a case here: the name is set on the page right after the switch,
// which requires that one was made.
OnboardingPage* makeOnboardingPage(OnboardingStep step, OnboardingView& view) {
  OnboardingPage* page = nullptr;
  switch (step) {
    case Step::welcome: page = new WelcomePage(view); break;
    case Step::signIn: page = new SignInPage(view); break;
    case Step::microphone:
    case Step::speech:
    case Step::accessibility:
    case Step::screenRecording:
    // The result is dereferenced without a test, so every step listed in this group must be one
    // for which OnboardingFlow has a permission kind.
    case Step::location: page = new PermissionPage(view, *OnboardingFlow::permissionKind(step)); break;
    case Step::wakeGesture:
    case Step::interruptGesture:
    // One class serves the three practice steps and gets the step itself, which selects its words
    // and tells it which satisfied step to look for.
    case Step::typeGesture: page = new GesturePage(view, step); break;
    case Step::sayHello: page = new SayHelloPage(view); break;
    case Step::drawDemo: page = new DrawDemoPage(view); break;
    case Step::settingsTour: page = new SettingsTourPage(view); break;
    case Step::firstAsks: page = new FirstAsksPage(view); break;
    case Step::done: page = new DonePage(view); break;
  }
  // The name is passed as a bare pointer with no length, so it has to end in a zero character, as
  // a string literal does.
  page->setObjectName(QString::fromUtf8(OnboardingFlow::name(step).data()));
  return page;
}

}  // namespace kestro
