/*
 * Checks the renderer at two levels: the axis, number and layout functions by exact values, then
 * whole pictures by size and a few telling pixels. The picture tests build a FigureMarker, render
 * it and decode the PNG again, so encoding is covered as well. Counting accent-coloured pixels
 * along a single row shows whether bars were drawn without comparing against stored images.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <limits>

#include "app/documents/figure_renderer.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

using namespace FigureRenderer;
using Kind = FigureMarker::Kind;

// Fills the fields shared by several kinds; tests set unit, events or steps on the result
// afterwards.
FigureMarker figure(Kind kind, std::string title, std::vector<std::string> labels,
                    std::vector<double> values = {}) {
  FigureMarker f;
  f.kind = kind;
  f.title = std::move(title);
  f.labels = std::move(labels);
  f.values = std::move(values);
  return f;
}

QImage decoded(const FigureMarker& f) {
  auto png = render(f);
  EXPECT_TRUE(png);
  // An ASSERT can't be used in a function that returns a value, so the failure is recorded above
  // and a null image returned instead of reading an empty optional.
  if (!png) return {};
  QImage image = QImage::fromData(*png, "PNG");
  EXPECT_EQ(image.size(), QSize(1200, 680));
  return image;
}

// How many pixels of a row carry the ochre accent.
int accentPixels(const QImage& image, int y) {
  int count = 0;
  for (int x = 0; x < image.width(); ++x) {
    QColor c = image.pixelColor(x, y);
    // The accent is about (184, 133, 43), and the margins leave room for rounding. Its pale tint
    // over white has a blue near 217 and is not counted.
    if (c.red() > 170 && c.red() < 200 && c.green() > 120 && c.green() < 145 && c.blue() < 60) ++count;
  }
  return count;
}

// With all zeros the span falls to the floor of 0.000001: the first tick is exactly zero and
// prints "0", while the others are tiny fractions and print "0.0".
TEST(FigureRenderer, AxisRoundsToOneTwoOrFiveAndLabelsTicks) {
  struct Case {
    std::vector<double> values;
    QString unit;
    double base, span;
    std::vector<QString> ticks;
  } cases[] = {
      {{10, 20, 35}, "", 0, 50, {"0", "12.5", "25", "37.5", "50"}},
      {{-5, 10}, "", -5, 20, {"-5", "0", "5", "10", "15"}},
      {{0, 0, 0}, "", 0, 0.000001, {"0", "0.0", "0.0", "0.0", "0.0"}},
      {{42}, " percent ", 0, 50, {"0%", "12.5%", "25%", "37.5%", "50%"}},
  };
  for (const auto& c : cases) {
    auto axis = valueAxis(c.values, c.unit);
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->base, c.base);
    // The span is a product of a computed power of ten, so it is compared with tolerance; the base
    // is either zero or one of the inputs and must match exactly.
    EXPECT_DOUBLE_EQ(axis->span, c.span);
    EXPECT_EQ(axis->tickLabels, c.ticks);
  }
  EXPECT_FALSE(valueAxis({1, std::numeric_limits<double>::infinity()}, ""));
  EXPECT_FALSE(valueAxis({std::nan("")}, ""));
  EXPECT_FALSE(valueAxis({-1e308, 1e308}, ""));  // the span overflows
}

// The cases sit on both sides of the rules: 99.5 keeps its decimal and 150.5 doesn't, a unit of
// only a tab counts as none, and exponent form still takes a unit.
TEST(FigureRenderer, NumberLabels) {
  struct Case {
    double value;
    QString unit, expected;
  } cases[] = {
      {42, " percent ", "42%"}, {42, "%", "42%"},     {42, "kg", "42 kg"}, {99.5, "", "99.5"},
      {150.5, "", "151"},       {123.4, "", "123"},   {-150.6, "", "-151"}, {7.0, "", "7"},
      {2.5, "\t", "2.5"},       {1e300, "", "1e+300"}, {-2.5e16, "$", "-2.5e+16 $"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatted(c.value, c.unit), c.expected) << c.value;
}

TEST(FigureRenderer, LayoutOfTheChartAndTheFlowBoxes) {
  // Only an empty title moves the chart up; a single space counts as a title, and both charts end
  // at 604.
  EXPECT_EQ(chartRect(""), QRectF(90, 64, 1050, 540));
  EXPECT_EQ(chartRect(" "), QRectF(90, 128, 1050, 476));

  QRectF chart = chartRect("Flow");
  // Seven steps are cut to six in rows of three, so box 3 opens the second row directly below box
  // 0.
  auto seven = flowBoxes(7, chart);
  ASSERT_EQ(seven.size(), 6u);
  EXPECT_EQ(seven[0].top(), seven[2].top());
  EXPECT_EQ(seven[3].top(), seven[0].top() + 120 + 70);
  EXPECT_EQ(seven[3].left(), seven[0].left());
  EXPECT_EQ(seven[0].height(), 120);
  // Five boxes split three and two, which puts the row change between boxes 2 and 3.
  auto five = flowBoxes(5, chart);
  EXPECT_EQ(five[3].top(), five[4].top());
  EXPECT_NE(five[2].top(), five[3].top());
  auto four = flowBoxes(4, chart);
  EXPECT_EQ(four[0].top(), four[3].top());
  EXPECT_EQ(four[0].height(), 130);
  EXPECT_TRUE(flowBoxes(1, chart).empty());
}

// The data is uneven on purpose: five values for three labels, two events for four timeline
// entries, and seven steps where six are drawn.
TEST(FigureRenderer, DrawsEachKindAndSurvivesValuesWithoutALabel) {
  testing::ensureCoreApplication();
  EXPECT_FALSE(render(figure(Kind::photo, "Bridge", {})));

  FigureMarker bars = figure(Kind::bar, "Revenue", {"Q1", "Q2", "Q3"}, {10, 20, 35, 50, 60});
  bars.unit = "$m";
  FigureMarker line = figure(Kind::line, "Sea level", {"1990", "2000", "2010", "2020"}, {-5, 10, 4, 12});
  FigureMarker timeline = figure(Kind::timeline, "Missions", {"1961", "1969", "1981", "1998"});
  timeline.events = {"First person in orbit", "Moon landing"};
  FigureMarker flow = figure(Kind::flow, "Release", {});
  flow.steps = {"Plan", "Design", "Build", "Test", "Ship", "Measure", "Never drawn"};

  // KESTRO_FIGURE_DIR names a folder to keep the pictures in, for a person to look at.
  const QString dir = qEnvironmentVariable("KESTRO_FIGURE_DIR");
  // Saving depends on the environment variable alone and has no effect on what is checked.
  auto keep = [&](const QImage& image, const QString& name) {
    if (!dir.isEmpty()) image.save(dir + "/" + name + ".png");
  };
  // The smallest bar, 10 on an axis to 50, is still 95 high, so all three bars cross this row.
  int row = 600;  // just above the chart bottom (604) with a title
  // Only the first element spells out std::pair; the others take their type from it.
  for (auto [name, f] : {std::pair{"bar", bars}, {"line", line}, {"timeline", timeline}, {"flow", flow}}) {
    QImage image = decoded(f);
    keep(image, name);
    // This corner lies outside both the title and the chart, so it shows that the canvas was
    // filled.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white)) << name;
  }
  // Three bars, each 0.58 of a 350-point slot wide, stand on the baseline.
  EXPECT_NEAR(accentPixels(decoded(bars), row), 3 * 203, 6);

  // No value the axis can hold: only the title on white, and no crash.
  for (double odd : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
    QImage image = decoded(figure(Kind::bar, "Odd", {"a", "b"}, {1, odd}));
    // 1e300 is huge but finite, so an axis exists and its bar reaches the row. Infinity and NaN
    // give no axis, and no bar is drawn.
    if (odd == 1e300) {
      keep(image, "huge");
      EXPECT_GT(accentPixels(image, row), 0);
    } else {
      EXPECT_EQ(accentPixels(image, row), 0);
    }
    // The checks inside decoded are enough here: a PNG of full size must come back whatever the
    // values are.
    decoded(figure(Kind::line, "Odd", {"a", "b"}, {odd, -odd}));
  }
  // No title: the chart starts higher, and a too-short line leaves the canvas white.
  QImage blank = decoded(figure(Kind::line, "", {"a"}, {1}));
  EXPECT_EQ(blank.pixelColor(600, 300), QColor(Qt::white));
}

}  // namespace
}  // namespace kestro
