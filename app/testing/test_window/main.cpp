// kestro-test-window: a plain window of another process for desktop tests. It shows itself at
// the given place, prints "ready <window id> <x> <y> <width> <height>" once it is on screen,
// then one line per mouse button or key it receives:
//   press|release <x> <y> <button>     (global coordinates; button 1 left, 2 right, 3 middle)
//   key <key code>
//   geometry <x> <y> <width> <height>  (whenever the window manager moves or resizes it)
// and "activated" each time it becomes the active window. It quits when its input closes.
//
//   KESTRO_TEST_WINDOW="title|X,Y,W,H|#rrggbb" kestro-test-window
// (in the environment: Qt's X11 plugin takes -title and -geometry arguments for itself)

#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QStringList>
#include <QtGlobal>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>

namespace {

void say(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int buttonNumber(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 3;
    default: return 0;
  }
}

class Window : public QWidget {
 public:
  explicit Window(QColor color) : color_(color) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color_);
    if (!ready_) {
      // The first paint comes once the window system has mapped and exposed the window.
      ready_ = true;
      const QRect g = geometry();
      say(QStringList{"ready", QString::number(winId()), QString::number(g.x()), QString::number(g.y()),
                      QString::number(g.width()), QString::number(g.height())}.join(' '));
    }
  }
  void moveEvent(QMoveEvent*) override { reportGeometry(); }
  void resizeEvent(QResizeEvent*) override { reportGeometry(); }
  void mousePressEvent(QMouseEvent* e) override { report("press", e); }
  void mouseReleaseEvent(QMouseEvent* e) override { report("release", e); }
  void keyPressEvent(QKeyEvent* e) override { say(QString("key %1").arg(e->nativeScanCode())); }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) say("activated");
    QWidget::changeEvent(e);
  }

 private:
  void report(const char* what, QMouseEvent* e) {
    const QPointF g = e->globalPosition();
    say(QString("%1 %2 %3 %4").arg(what).arg(qRound(g.x())).arg(qRound(g.y())).arg(buttonNumber(e->button())));
  }
  void reportGeometry() {
    if (!ready_) return;
    const QRect g = geometry();
    say(QStringList{"geometry", QString::number(g.x()), QString::number(g.y()), QString::number(g.width()),
                    QString::number(g.height())}.join(' '));
  }
  QColor color_;
  bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("kestro-test-window");
  QString title = "Kestro test window";
  QRect geometry(100, 100, 400, 300);
  QColor color("#3060c0");
  const QStringList settings = qEnvironmentVariable("KESTRO_TEST_WINDOW").split('|');
  if (settings.size() == 3) {
    title = settings[0];
    const QStringList parts = settings[1].split(',');
    if (parts.size() == 4) geometry = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    color = QColor(settings[2]);
  }
  Window window(color);
  window.setWindowTitle(title);
  window.setGeometry(geometry);
  window.show();

  // Quit when the test closes our input (or dies).
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  return app.exec();
}
