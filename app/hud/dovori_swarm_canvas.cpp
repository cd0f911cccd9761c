#include "app/hud/dovori_swarm_canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <chrono>

#include "app/base/clock.h"
#include "app/hud/hud_font.h"
#include "core/hud/dovori_swarm_model.h"

namespace kestro {
namespace {

constexpr int kFrameIntervalMs = 17;

const QFont& labelFont() {
  static const QFont font = hudFont(12.5, QFont::DemiBold);
  return font;
}

QRectF measure(const QString& text) {
  return QFontMetricsF(labelFont()).boundingRect(QRectF(0, 0, 320, 60), Qt::TextWordWrap, text);
}

}  // namespace

DovoriSwarmCanvas::DovoriSwarmCanvas(DovoriSwarmModel& model, QWidget* parent)
    : DovoriSwarmCanvas(model, Clock::system(), parent) {}

DovoriSwarmCanvas::DovoriSwarmCanvas(DovoriSwarmModel& model, const Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock), timer_(new QTimer(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the overlay never takes clicks
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kFrameIntervalMs);
  connect(timer_, &QTimer::timeout, this, &DovoriSwarmCanvas::frame);
  timer_->start();
}

bool DovoriSwarmCanvas::isRunning() const { return timer_->isActive(); }

void DovoriSwarmCanvas::frame() {
  auto now = std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
  model_.tick(now);
  update();
}

QRectF DovoriSwarmCanvas::labelPill(const SwarmLabel& label) {
  QRectF text = measure(QString::fromStdString(label.text));
  double w = text.width();
  double h = text.height();
  return {label.at.x - w / 2 - 11, label.at.y - h / 2 - 5.5, w + 22, h + 11};
}

void DovoriSwarmCanvas::paintSwarm(QPainter& painter, const DovoriSwarmModel& model) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  QPainterPath halo;
  QPainterPath tones[3];
  halo.setFillRule(Qt::WindingFill);
  for (auto& t : tones) t.setFillRule(Qt::WindingFill);
  for (const auto& g : model.grains) {
    // Alpha decides only whether a grain is drawn, never how transparent it is.
    if (!(g.alpha > 0.03) || g.phase == SwarmGrain::Phase::done) continue;
    QPointF centre(g.x, g.y);
    halo.addEllipse(centre, g.size + 1.1, g.size + 1.1);
    int tone = g.shade < 2 ? 0 : (g.shade <= 3 ? 1 : 2);
    tones[tone].addEllipse(centre, g.size, g.size);
  }
  // Lighter tones over darker ones, every dot over every halo.
  painter.fillPath(halo, QColor::fromRgbF(1, 1, 1, 0.4f));
  painter.fillPath(tones[0], QColor::fromRgbF(0.043f, 0.043f, 0.047f, 0.95f));
  painter.fillPath(tones[1], QColor::fromRgbF(0.2f, 0.2f, 0.21f, 0.9f));
  painter.fillPath(tones[2], QColor::fromRgbF(0.4f, 0.4f, 0.42f, 0.85f));

  painter.setFont(labelFont());
  for (const auto& label : model.labels) {
    if (label.appearAfter > model.clock) continue;
    QRectF pill = labelPill(label);
    double radius = pill.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(pill, radius, radius);
    painter.fillPath(capsule, QColor::fromRgbF(0.043f, 0.043f, 0.051f, 0.86f));
    painter.strokePath(capsule, QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.5));
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(label.text));
    painter.setPen(Qt::NoPen);
  }
}

void DovoriSwarmCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintSwarm(painter, model_);
}

}  // namespace kestro
