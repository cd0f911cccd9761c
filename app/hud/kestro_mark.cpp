/*
 * Draws the mark in the widget's foreground colour, followed in the lockup by the name. The image
 * is looked up on disk once and shared; where there is none, paintEvent falls back to the
 * compiled-in symbol. Both routes work alike: rasterise at device resolution into a separate
 * image, recolour it there through its alpha, then draw it on the widget.
 */
#include "app/hud/kestro_mark.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdlib>

#include "app/hud/hud_font.h"
#include "app/hud/kestro_palette.h"

// The symbol lives in this library's compiled-in resources; a static library has to ask for them.
static void initHudResources() { Q_INIT_RESOURCE(hud_resources); }

#ifndef KESTRO_DEFAULT_RESOURCES_DIR
// A relative path, so without the build's own definition the folder is looked up from the working
// directory.
#define KESTRO_DEFAULT_RESOURCES_DIR "resources"
#endif

namespace kestro {

namespace KestroMarkImage {

QString defaultPath() {
  const char* dir = std::getenv("KESTRO_RESOURCES_DIR");
  // A variable that is set but empty counts as unset; otherwise the path would become
  // "/KestroMark.png".
  QString base = dir && *dir ? QString::fromLocal8Bit(dir) : QStringLiteral(KESTRO_DEFAULT_RESOURCES_DIR);
  return base + QStringLiteral("/KestroMark.png");
}

std::optional<QImage> load(const QString& path) {
  QImage image;
  if (!QFile::exists(path) || !image.load(path) || image.isNull()) return std::nullopt;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The first result is kept for the whole run, a failure included: a file or environment variable
// that changes later is not noticed.
const std::optional<QImage>& shared() {
  static const std::optional<QImage> image = load(defaultPath());
  return image;
}

}  // namespace KestroMarkImage

KestroMarkView::KestroMarkView(double size, QWidget* parent)
    : KestroMarkView(size, KestroMarkImage::shared(), parent) {}

KestroMarkView::KestroMarkView(double size, std::optional<QImage> mark, QWidget* parent)
    : QWidget(parent), size_(size), mark_(std::move(mark)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Rounded up so that a fractional size is not clipped: 17.5 gives an 18-point widget, in which
  // the mark still paints 17.5 wide.
  int side = static_cast<int>(std::ceil(size_));
  setFixedSize(side, side);
}

QSize KestroMarkView::sizeHint() const {
  int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

QColor KestroMarkView::foreground() const { return palette().color(foregroundRole()); }

void KestroMarkView::paintSymbol(QPainter& painter, const QRectF& square, const QColor& colour) {
  static QSvgRenderer* renderer = [] {
    initHudResources();
    return new QSvgRenderer(QStringLiteral(":/kestro/hands.sparkles.svg"));
  }();
  if (!renderer->isValid()) return;
  // Sized in device pixels to stay sharp: a 20-point square at ratio 2 gives a 40-pixel glyph.
  QSize pixels = (square.size() * painter.device()->devicePixelRatioF()).toSize();
  if (pixels.isEmpty()) return;
  QImage glyph(pixels, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  {
    QPainter g(&glyph);
    g.setRenderHint(QPainter::Antialiasing);
    renderer->render(&g, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // SourceIn keeps the glyph's alpha and replaces its colour. It needs the separate transparent
    // image: on an opaque widget surface the fill would colour the whole square.
    g.setCompositionMode(QPainter::CompositionMode_SourceIn);
    g.fillRect(glyph.rect(), colour);
  }
  // Set only after painting, because the render above used pixel coordinates. Without it the
  // 40-pixel glyph would be drawn 40 points wide instead of 20.
  glyph.setDevicePixelRatio(painter.device()->devicePixelRatioF());
  painter.drawImage(square.topLeft(), glyph);
}

void KestroMarkView::paintTemplate(QPainter& painter, const QImage& mark, const QRectF& square, const QColor& colour) {
  if (mark.isNull()) return;
  // Fits the whole mark and centres it: a 200 by 100 image in a 30-point square becomes 30 by 15,
  // with 7.5 points clear above and below.
  QSizeF fitted = QSizeF(mark.size()).scaled(square.size(), Qt::KeepAspectRatio);
  QRectF target(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
  QSize pixels = (fitted * painter.device()->devicePixelRatioF()).toSize();
  if (pixels.isEmpty()) return;
  QImage tinted = mark.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter t(&tinted);
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(tinted.rect(), colour);
  }
  // The explicit target rectangle maps the pixels back to points, so this image needs no device
  // pixel ratio of its own.
  painter.drawImage(target, tinted);
}

void KestroMarkView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QRectF square(0, 0, size_, size_);
  if (mark_) {
    paintTemplate(painter, *mark_, square, foreground());
    return;
  }
  double side = symbolSize();
  QRectF glyph(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  paintSymbol(painter, glyph, foreground());
}

KestroLockup::KestroLockup(double markSize, double textSize, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  QColor ink = KestroPalette::ink();
  ink.setAlphaF(0.88f);
  QPalette p = palette();
  // Set on the parent so that both children inherit it: the label draws with it and the mark reads
  // it through foreground(), which keeps the two in one colour.
  p.setColor(QPalette::WindowText, ink);
  p.setColor(QPalette::Text, ink);
  setPalette(p);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  mark_ = new KestroMarkView(markSize, this);
  row->addWidget(mark_, 0, Qt::AlignVCenter);
  auto* name = new QLabel(QStringLiteral("Kestro"), this);
  name->setFont(hudFont(textSize, QFont::DemiBold));
  row->addWidget(name, 0, Qt::AlignVCenter);
}

QColor KestroLockup::foreground() const { return palette().color(QPalette::WindowText); }

}  // namespace kestro
