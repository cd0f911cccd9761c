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
// It quits when its standard input closes.
//
//   kestro-fixture-app [--at X,Y]

#include <QApplication>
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
  Window window;
  window.setWindowTitle("Kestro Fixture");
  window.resize(420, 420);
  const QStringList args = app.arguments();
  const int at = args.indexOf("--at");
  if (at >= 0 && at + 1 < args.size()) {
    const QStringList xy = args[at + 1].split(',');
    if (xy.size() == 2) window.move(xy[0].toInt(), xy[1].toInt());
  }
  window.show();
  window.raise();
  window.activateWindow();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  return app.exec();
}
