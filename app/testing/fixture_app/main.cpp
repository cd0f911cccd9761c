// kestro-fixture-app: an application of another process for tests that read and operate the
// app in front (accessibility, synthetic input, capture, typing). One window titled
// "Kestro Fixture" with the buttons "Send" and "Delete", a line edit named "Message", a slider
// named "Volume", two labels and a canvas painted red (left half) and blue (right half).
//
// Once on screen it prints, in global coordinates (device pixels):
//   widget <name> <x> <y> <width> <height>   for window, send, delete, message, volume, status,
//                                            canvas
//   ready <pid>
// and the widget lines again whenever the window manager moves or resizes the window.
// then one line per thing it receives:
//   pressed Send | pressed Delete
//   text <contents>              the line edit's text changed
//   return <contents>            Return in the line edit
//   slider <value>
//   key <sequence>               any key press, as Qt names it ("Escape", "Ctrl+-", "PgDown")
//   focus message | focus canvas   the keyboard focus moved there
//   canvas press|release <left|right|middle> <x> <y>   (canvas coordinates)
//   canvas double <x> <y>
//   canvas wheel <horizontal> <vertical>               (angle delta in 1/8 degree)
// It quits when its standard input closes; a line "title <text>" on it retitles the window.
//
// With --reading the window is "Kestro Reading" instead: paragraphs of an article at 15 px on
// white, among them "tax credit" (reported as widget "phrase"), a six-word phrase the page
// wraps three and three ("claim the full" / "credit for battery", widgets "wrapped1" and
// "wrapped2") and a caption "Photo: staff archive of the tax credit office" (widget
// "caption"). The wheel scrolls it 40 pixels a step; the widget lines follow, and a click on it
// prints "reading press <x> <y>".
//
// With --fullscreen the window fills its screen (on a desktop that tells a client nothing of
// where its window is, that is the one place a test knows).
//
//   kestro-fixture-app [--at X,Y] [--reading] [--fullscreen]

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QStringList>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include <cstdio>

namespace {

void say(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QString buttonName(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return "left";
    case Qt::RightButton: return "right";
    case Qt::MiddleButton: return "middle";
    default: return "other";
  }
}

class Canvas : public QWidget {
 public:
  Canvas() {
    setMinimumSize(240, 160);
    setFocusPolicy(Qt::ClickFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width() / 2, height()), QColor(255, 0, 0));
    p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), QColor(0, 0, 255));
  }
  void mousePressEvent(QMouseEvent* e) override { report("press", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { report("release", e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    say(QString("canvas double %1 %2").arg(e->position().toPoint().x()).arg(e->position().toPoint().y()));
  }
  void wheelEvent(QWheelEvent* e) override {
    say(QString("canvas wheel %1 %2").arg(e->angleDelta().x()).arg(e->angleDelta().y()));
  }

 private:
  void report(const char* what, QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    say(QString("canvas %1 %2 %3 %4").arg(what, buttonName(e->button())).arg(p.x()).arg(p.y()));
  }
};

// A page of text drawn line by line, so that where each phrase stands is known exactly.
class ReadingPage : public QWidget {
 public:
  static constexpr int kLineHeight = 26;
  static constexpr int kLeft = 24;

  ReadingPage() {
    setWindowTitle("Kestro Reading");
    resize(720, 560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    font_ = QFont("DejaVu Sans");
    font_.setPixelSize(15);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(font_);
    p.setPen(QColor(20, 20, 20));
    for (int i = 0; i < static_cast<int>(lines().size()); ++i) p.drawText(kLeft, baseline(i), lines()[i]);
    if (!ready_) {
      ready_ = true;
      report();
      say(QString("ready %1").arg(QCoreApplication::applicationPid()));
    }
  }
  void wheelEvent(QWheelEvent* e) override {
    offset_ = std::max(0, offset_ + (e->angleDelta().y() < 0 ? 40 : -40));
    update();
    report();
  }
  void mousePressEvent(QMouseEvent* e) override {
    say(QString("reading press %1 %2").arg(e->position().toPoint().x()).arg(e->position().toPoint().y()));
  }
  void moveEvent(QMoveEvent*) override {
    if (ready_) report();
  }

 private:
  static const QStringList& lines() {
    static const QStringList text = {
        "Energy rules for the coming year",
        "Homeowners who install solar panels can claim the tax credit on their return.",
        "The rules changed in spring, and the amounts rose for most households.",
        "Installers must be certified, and the equipment must be new when it is fitted.",
        "",
        "Photo: staff archive of the tax credit office",
        "",
        "Owners of older homes who add storage may claim the full",
        "credit for battery systems fitted in the same year.",
        "Keep the receipts: the revenue office may ask to see them later.",
        "",
        "Heat pumps and insulation have rebates of their own, paid by the states,",
        "and these can be combined with the federal programme in most cases.",
        "Ask the installer for the certificate that proves the product qualifies.",
        "",
        "The rest of this page repeats ordinary text so that the window can scroll.",
        "Lorem ipsum style filler is avoided; plain sentences read better here.",
        "Another plain sentence sits on this line for the sake of length.",
        "One more plain sentence gives the page a few more lines to scroll.",
        "The last plain sentence ends the article without any phrase in it.",
        "",
        "",
        "",
    };
    return text;
  }
  int baseline(int line) const { return 40 + line * kLineHeight - offset_; }
  // Where `phrase` stands on line `line`, in global device pixels.
  QRect where(int line, const QString& phrase) const {
    const QFontMetrics metrics(font_);
    const int at = lines()[line].indexOf(phrase);
    const int x = kLeft + metrics.horizontalAdvance(lines()[line].left(at));
    const QRect local(x, baseline(line) - metrics.ascent(), metrics.horizontalAdvance(phrase), metrics.ascent() + metrics.descent());
    const qreal r = devicePixelRatioF();
    const QPoint g = mapToGlobal(local.topLeft());
    return QRect(qRound(g.x() * r), qRound(g.y() * r), qRound(local.width() * r), qRound(local.height() * r));
  }
  void report() {
    const auto line = [](const QString& name, const QRect& r) {
      say(QString("widget %1 %2 %3 %4 %5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    };
    const qreal r = devicePixelRatioF();
    const QPoint g = mapToGlobal(QPoint(0, 0));
    line("window", QRect(qRound(g.x() * r), qRound(g.y() * r), qRound(width() * r), qRound(height() * r)));
    line("phrase", where(1, "tax credit"));
    line("caption", where(5, "tax credit"));
    line("wrapped1", where(7, "claim the full"));
    line("wrapped2", where(8, "credit for battery"));
  }

  QFont font_;
  int offset_ = 0;
  bool ready_ = false;
};

class KeyReporter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && !watched->objectName().isEmpty())
      say("focus " + watched->objectName());
    // Each key reaches the focused widget and then its window; report it once.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget*>(watched)->hasFocus()) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() != Qt::Key_Control && k->key() != Qt::Key_Shift && k->key() != Qt::Key_Alt)
        say("key " + QKeySequence(k->keyCombination()).toString());
    }
    return false;
  }
};

class Window : public QWidget {
 public:
  Window() {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    send = new QPushButton("Send");
    remove = new QPushButton("Delete");
    buttons->addWidget(send);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    message = new QLineEdit;
    message->setObjectName("message");
    message->setAccessibleName("Message");
    layout->addWidget(message);
    volume = new QSlider(Qt::Horizontal);
    volume->setAccessibleName("Volume");
    volume->setRange(0, 100);
    layout->addWidget(volume);
    status = new QLabel("Status: ready");
    layout->addWidget(status);
    layout->addWidget(new QLabel("Drafts are saved automatically"));
    canvas = new Canvas;
    canvas->setObjectName("canvas");
    layout->addWidget(canvas, 1);

    connect(send, &QPushButton::clicked, this, [this] {
      say("pressed Send");
      status->setText("Status: sent");
    });
    connect(remove, &QPushButton::clicked, this, [] { say("pressed Delete"); });
    connect(message, &QLineEdit::textChanged, this, [](const QString& t) { say("text " + t); });
    connect(message, &QLineEdit::returnPressed, this, [this] { say("return " + message->text()); });
    connect(volume, &QSlider::valueChanged, this, [](int v) { say(QString("slider %1").arg(v)); });
  }

  QPushButton* send;
  QPushButton* remove;
  QLineEdit* message;
  QSlider* volume;
  QLabel* status;
  Canvas* canvas;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QWidget::paintEvent(e);
    if (ready_) return;
    // The first paint comes once the window system has mapped and exposed the window.
    ready_ = true;
    reportWidgets();
    say(QString("ready %1").arg(QCoreApplication::applicationPid()));
  }
  void moveEvent(QMoveEvent*) override {
    if (ready_) reportWidgets();
  }
  void resizeEvent(QResizeEvent*) override {
    if (ready_) reportWidgets();
  }

 private:
  void reportWidgets() {
    const auto report = [](const QString& name, QWidget* w) {
      const QPoint g = w->mapToGlobal(QPoint(0, 0));
      const qreal r = w->devicePixelRatioF();
      say(QString("widget %1 %2 %3 %4 %5")
              .arg(name)
              .arg(qRound(g.x() * r))
              .arg(qRound(g.y() * r))
              .arg(qRound(w->width() * r))
              .arg(qRound(w->height() * r)));
    };
    report("window", this);
    report("send", send);
    report("delete", remove);
    report("message", message);
    report("volume", volume);
    report("status", status);
    report("canvas", canvas);
  }

  bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("kestro-fixture-app");
  KeyReporter keys;
  app.installEventFilter(&keys);
  const QStringList args = app.arguments();
  std::unique_ptr<QWidget> shown;
  if (args.contains("--reading")) {
    shown = std::make_unique<ReadingPage>();
  } else {
    shown = std::make_unique<Window>();
    shown->setWindowTitle("Kestro Fixture");
    shown->resize(420, 420);
  }
  QWidget& window = *shown;
  const int at = args.indexOf("--at");
  if (at >= 0 && at + 1 < args.size()) {
    const QStringList xy = args[at + 1].split(',');
    if (xy.size() == 2) window.move(xy[0].toInt(), xy[1].toInt());
  }
  if (args.contains("--fullscreen")) window.showFullScreen();
  else window.show();
  window.raise();
  window.activateWindow();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, got);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString command = QString::fromUtf8(pending.left(end));
      pending.remove(0, end + 1);
      if (command.startsWith("title ")) window.setWindowTitle(command.mid(6));
    }
  });
  return app.exec();
}
