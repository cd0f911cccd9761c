#pragma once
// Draws a bar, line, timeline or flow figure of the writing model's marker as a 1200 x 680 PNG
// (one pixel per point) in one print-like house style: white canvas, centred title, ochre accent,
// grey type. Photos are fetched, not drawn. Pure drawing: no state, files or network.

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "core/documents/figure_marker.h"

namespace kestro::FigureRenderer {

inline constexpr int canvasWidth = 1200;
inline constexpr int canvasHeight = 680;

// PNG bytes, or nothing for a photo figure or when encoding fails. Data too short for the chart,
// or a value that is not finite, leaves the title alone on white.
std::optional<QByteArray> render(const FigureMarker& figure);

// The layout the drawing follows, open for checks.
struct ValueAxis {
  double base = 0;
  double span = 1;
  std::vector<QString> tickLabels;  // bottom to top, five of them
};
// Nothing when a used value (or the span) is not finite.
std::optional<ValueAxis> valueAxis(const std::vector<double>& values, const QString& unit);
// "42%", "42 kg", "2.5", "151"; magnitudes of 1e15 and more in exponent form ("1e+300").
QString formatted(double value, const QString& unit);
QRectF chartRect(const QString& title);
// The flow boxes of the first six steps (none for fewer than two).
std::vector<QRectF> flowBoxes(int steps, const QRectF& chart);

}  // namespace kestro::FigureRenderer
