// A plain animated window, the yardstick the whole-program bench holds the cloud against on the
// same desktop at the same time: a frameless translucent QWidget of the panel's size that moves
// a thousand soft dots (about as many grains as the cloud shows) and repaints itself whole, the
// way a widget is usually animated, at a given frame rate. What it costs says what an animation
// of that size and rate costs on this machine now, however busy it is.
//
//   reference_animation <width> <height> <frames a second> <x> <y>
//
// Runs until it is ended (SIGTERM).

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class Dots : public QWidget {
 public:
  explicit Dots(int framesPerSecond) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    setWindowTitle(QStringLiteral("reference animation"));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000 / std::max(1, framesPerSecond));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      ++frame_;
      update();
    });
    timer_.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double t = frame_ / 60.0;
    for (int i = 0; i < kDots; ++i) {
      const double a = i * 2.399963 + t * (0.2 + 0.001 * i);
      const double r = 0.42 * std::sqrt((i + 0.5) / kDots);
      const double x = width() * (0.5 + r * std::cos(a));
      const double y = height() * (0.3 + 0.6 * r * std::sin(a));
      p.setBrush(QColor(220, 225, 235, 60 + (i % 5) * 35));
      const double size = 1.2 + (i % 7) * 0.25;
      p.drawEllipse(QPointF(x, y), size, size);
    }
  }

 private:
  static constexpr int kDots = 1000;
  QTimer timer_;
  long frame_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 6) return 2;
  Dots dots(std::atoi(argv[3]));
  dots.setGeometry(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[1]), std::atoi(argv[2]));
  dots.show();
  return QApplication::exec();
}
