#include "app/shell/transcript_list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include "app/base/clock.h"
#include "app/shell/transcript_window_controller.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"

namespace {

using kestro::TranscriptListModel;
using kestro::TranscriptListView;
using kestro::TranscriptLog;

class TranscriptViewTest : public ::testing::Test {
 protected:
  void SetUp() override { kestro::testing::ensureCoreApplication(); }
  kestro::testing::TempHome home;
  kestro::ManualClock clock;
  TranscriptLog log{home.path() / "transcript.jsonl", clock};
};

TEST(TranscriptListModel, RowTexts) {
  EXPECT_EQ(TranscriptListModel::speakerLabel("user"), "You");
  EXPECT_EQ(TranscriptListModel::speakerLabel("assistant"), "Kestro");
  EXPECT_EQ(TranscriptListModel::speakerLabel("User"), "Kestro");
  EXPECT_EQ(TranscriptListModel::speakerLabel("system"), "Kestro");
  const QString time = TranscriptListModel::timeText(
      std::chrono::sys_seconds(std::chrono::seconds(1740820502)), QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(QRegularExpression("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([1-9]|1[0-2]):[0-5][0-9] (AM|PM)$")
                  .match(time)
                  .hasMatch())
      << time.toStdString();
}

TEST_F(TranscriptViewTest, AnEmptyTranscriptShowsTheEmptyState) {
  TranscriptListView view(&log);
  view.show();
  EXPECT_TRUE(view.isShowingEmptyState());
  QStringList texts;
  for (auto* label : view.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Nothing here yet"));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(
      "Once you talk with Kestro, everything said \u2014 by you and by Kestro \u2014 collects here.")));

  log.append("user", "first words");
  view.model().refresh();  // what the 2-second timer does
  EXPECT_FALSE(view.isShowingEmptyState());
  EXPECT_EQ(view.rowCount(), 1);
}

TEST_F(TranscriptViewTest, ShowsTheNewest500AndFollowsANewLastEntry) {
  for (int i = 0; i < 600; ++i) log.append(i % 2 ? "assistant" : "user", "turn " + std::to_string(i) + " <b>x</b>");
  TranscriptListView view(&log);
  view.resize(460, 560);
  view.show();
  ASSERT_EQ(view.rowCount(), 500);
  EXPECT_FALSE(view.isShowingEmptyState());
  auto first = view.rowTexts(0);
  ASSERT_EQ(first.size(), 3);
  EXPECT_EQ(first[0], "You");  // entry 100
  EXPECT_EQ(first[2], "turn 100 <b>x</b>");
  EXPECT_EQ(view.rowTexts(499)[0], "Kestro");
  EXPECT_EQ(view.rowTexts(499)[2], "turn 599 <b>x</b>");

  QApplication::processEvents();
  auto* bar = view.scrollArea()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  // The user scrolls up: a refresh with nothing new leaves the list where it is.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  view.model().refresh();
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);

  log.append("user", "turn 600");
  view.model().refresh();
  QApplication::processEvents();
  ASSERT_EQ(view.rowCount(), 500);
  EXPECT_EQ(view.rowTexts(0)[2], "turn 101 <b>x</b>");
  EXPECT_EQ(view.rowTexts(499)[2], "turn 600");
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TranscriptViewTest, TheWindowIsReusedAndClosingOnlyHidesIt) {
  kestro::TranscriptWindowController controller(&log);
  QWidget* window = controller.window();
  EXPECT_EQ(window->windowTitle(), "Kestro transcript");
  EXPECT_EQ(window->size(), QSize(460, 560));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  controller.showAndActivate();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  controller.showAndActivate();
  EXPECT_EQ(controller.window(), window);
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
