/*
 * Checks the display's shared colours and fills, the caption's line breaking and measuring, and
 * what the caption and the glass panel really paint. Painting is tested by drawing into images and
 * reading single pixels back, so no window has to appear. The suite setup runs first, because
 * widgets and fonts need an application object. Colours are compared with a tolerance, since their
 * channels are stored with limited precision.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/hud/dovori_caption.h"
#include "app/hud/dovori_chrome.h"
#include "app/hud/island_palette.h"
#include "app/hud/liquid_glass_panel.h"
#include "app/testing/event_loop.h"

namespace kestro {
namespace {

class HudChromeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }
};

TEST_F(HudChromeTest, PalettesAndFillsAreMadeOnce) {
  // Comparing addresses shows that the accessor hands out one shared object, not an equal copy.
  EXPECT_EQ(&IslandPalette::listen(), &IslandPalette::listen());
  EXPECT_NEAR(IslandPalette::listen().blueF(), 1.0, 1e-6);
  EXPECT_NEAR(IslandPalette::error().greenF(), 0.271, 1e-3);
  EXPECT_NEAR(IslandPalette::bodyBottom().redF(), 0.031, 1e-3);
  EXPECT_EQ(&DovoriChrome::primaryFill(), &DovoriChrome::primaryFill());
  const QLinearGradient& danger = DovoriChrome::dangerFill();
  ASSERT_EQ(danger.stops().size(), 2);
  EXPECT_NEAR(danger.stops()[0].second.redF(), 0.86, 1e-3);
  EXPECT_NEAR(danger.stops()[1].second.blueF(), 0.27, 1e-3);
  // In ObjectMode the gradient's points are fractions of the filled shape, so a final stop of (0,
  // 1) is its bottom edge at any size.
  EXPECT_EQ(danger.coordinateMode(), QGradient::ObjectMode);
  EXPECT_EQ(danger.finalStop(), QPointF(0, 1));
  EXPECT_NEAR(DovoriChrome::secondaryFill().stops()[1].second.alphaF(), 0.10, 1e-3);

  // Top to bottom whatever the size of the shape it fills.
  QImage image(40, 100, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.fillRect(image.rect(), DovoriChrome::dangerFill());
  painter.end();
  // Rows 1 and 98 of 100 lie near the two ends of the gradient; the 0.1 gap keeps rounding from
  // passing as a gradient.
  EXPECT_GT(image.pixelColor(20, 1).redF(), image.pixelColor(20, 98).redF() + 0.1);
}

TEST_F(HudChromeTest, CaptionTagAndLines) {
  DovoriCaption plain("Opening Safari", std::nullopt, std::nullopt, 270);
  EXPECT_EQ(plain.visibleLines(270), QStringList{"Opening Safari"});
  DovoriCaption tagged("Opening Safari", QString("HEARD"), std::nullopt, 270);
  // Without a tint the tag is white at 0.6; a tint is used unchanged.
  EXPECT_EQ(tagged.tagColor(), QColor::fromRgbF(1, 1, 1, 0.6f));
  DovoriCaption tinted("x", QString("ERR"), QColor(200, 10, 10), 270);
  EXPECT_EQ(tinted.tagColor(), QColor(200, 10, 10));
  // The tag takes room: a caption without one has no leading gap.
  EXPECT_GT(tagged.sizeHint().width(), plain.sizeHint().width());

  QString longText;
  for (int i = 0; i < 40; ++i) longText += "words that keep going ";
  DovoriCaption wide(longText, std::nullopt, std::nullopt, 270);
  QStringList lines = wide.visibleLines(270);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
  QMargins m = HUDCaptionGlass::shadowMargins();
  EXPECT_LE(wide.sizeHint().width() - m.left() - m.right(), 270);
  wide.resize(wide.sizeHint().width(), wide.heightForWidth(wide.sizeHint().width()));
  EXPECT_LE(wide.glassRect().width(), 270);
  EXPECT_GT(wide.heightForWidth(wide.width()), plain.heightForWidth(wide.width()));

  // The card paints its glass and a shadow below it.
  wide.setAttribute(Qt::WA_DontShowOnScreen);
  QImage shot = wide.grab().toImage();
  QPointF centre = wide.glassRect().center();
  EXPECT_GT(qAlpha(shot.pixel(centre.toPoint())), 100);
  // The card ends at height minus the bottom margin, so 4 pixels further down only the shadow can
  // give alpha.
  EXPECT_GT(qAlpha(shot.pixel(static_cast<int>(centre.x()), wide.height() - m.bottom() + 4)), 0);
}

TEST_F(HudChromeTest, TheGlassPanelRoundsItsCornersAndRepaintsTheSameWidgetOnAChange) {
  using Glass = LiquidGlassPanel;
  // The image starts out transparent, so the alpha at (0, 0) tells whether the panel covered its
  // corner.
  auto corner = [](Glass& glass) {
    QImage image(glass.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    glass.render(&image);
    return QColor::fromRgba(image.pixel(0, 0));
  };
  Glass glass(Glass::Material::hudWindow, Glass::BlendingMode::behindWindow, 0);
  glass.resize(120, 40);
  // Square corners at radius 0; the dark look whatever the palette.
  const QColor square = corner(glass);
  EXPECT_GT(square.alpha(), 100);
  EXPECT_LT(square.red(), 40);
  glass.setCornerRadius(14);
  // The centre of pixel (0, 0) is about 19.1 from the arc's centre at (14, 14), outside the radius
  // of 14, so nothing may be painted there.
  EXPECT_EQ(corner(glass).alpha(), 0);
  EXPECT_LT(Glass::fill(Glass::Material::hudWindow, Glass::BlendingMode::withinWindow).alphaF(),
            Glass::fill(Glass::Material::sidebar, Glass::BlendingMode::withinWindow).alphaF());
  glass.setMaterial(Glass::Material::sidebar);
  EXPECT_EQ(glass.material(), Glass::Material::sidebar);
}

}  // namespace
}  // namespace kestro
