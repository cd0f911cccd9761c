/*
 * Drives a real HUDInputRow in a shown window with simulated keys, clicks and focus moves, and
 * checks what comes back through its callbacks. RowHost plays the host: tests change its draft or
 * flag directly and then usually call syncFromBindings, while the row's own writes arrive through
 * the setters. The window must be active first, since a field in an inactive window has no
 * keyboard focus.
 */
#include "app/hud/hud_input_row.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "app/testing/event_loop.h"

namespace kestro {
namespace {

// A host window holding the row and another control, with the row's draft and focus flag.
struct RowHost {
  RowHost() {
    auto* layout = new QVBoxLayout(&window);
    other = new QLineEdit(&window);
    layout->addWidget(other);
    row = new HUDInputRow(
        HUDBinding<QString>{[this] { return draft; }, [this](QString t) { draft = std::move(t); }},
        HUDBinding<bool>{[this] { return focused; },
                         [this](bool f) {
                           // Logs only what the row writes: tests assign `focused` directly, which
                           // leaves no entry. The log is never cleared, so an expectation covers
                           // everything since construction.
                           focused = f;
                           focusWrites.push_back(f);
                         }},
        [this](QString text) { sent.push_back(text); }, [this] { ++dismissed; }, &window);
    layout->addWidget(row);
  }
  void showActive() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Members are built in this order, so the application exists before the first widget.
  // Destruction runs in reverse: the window and the row it owns go while the draft and log their
  // callbacks write to are still alive.
  bool started = (testing::ensureCoreApplication(), true);
  QString draft;
  bool focused = false;
  std::vector<bool> focusWrites;
  QStringList sent;
  int dismissed = 0;
  QWidget window;
  QLineEdit* other;
  HUDInputRow* row;
};

TEST(HUDInputRow, SendsTheTrimmedDraftOnceAndEmptiesIt) {
  RowHost host;
  host.showActive();
  host.draft = " \n \t";
  host.row->syncFromBindings();
  EXPECT_FALSE(host.row->canSend());
  EXPECT_FALSE(host.row->sendButton()->isEnabled());
  host.focused = true;
  host.row->syncFromBindings();
  QTest::keyClick(host.row->field(), Qt::Key_Return);
  EXPECT_TRUE(host.sent.isEmpty());

  host.draft = "  book a table \n";
  host.row->syncFromBindings();
  EXPECT_TRUE(host.row->sendButton()->isEnabled());
  QTest::keyClick(host.row->field(), Qt::Key_Return);
  EXPECT_EQ(host.sent, QStringList{"book a table"});
  EXPECT_EQ(host.draft, "");
  EXPECT_FALSE(host.row->sendButton()->isEnabled());
  QTest::keyClick(host.row->field(), Qt::Key_Return);  // nothing left to send
  EXPECT_EQ(host.sent.size(), 1);

  // No sync follows the typing: the keys alone must update the draft and enable the button again,
  // as a disabled button ignores the click below.
  QTest::keyClicks(host.row->field(), "again");
  EXPECT_EQ(host.draft, "again");
  QTest::mouseClick(host.row->sendButton(), Qt::LeftButton);
  EXPECT_EQ(host.sent, (QStringList{"book a table", "again"}));
  EXPECT_TRUE(host.row->field()->hasFocus());  // the button does not take the focus
}

TEST(HUDInputRow, FocusFollowsTheFlagBothWays) {
  RowHost host;
  host.showActive();
  host.other->setFocus();
  EXPECT_FALSE(host.row->field()->holdsFocus());

  host.focused = true;
  host.row->syncFromBindings();
  EXPECT_TRUE(host.row->field()->hasFocus());
  EXPECT_TRUE(host.row->fieldLooksFocused());
  EXPECT_TRUE(host.focusWrites.empty());  // moving the focus itself wrote nothing back

  host.focused = false;
  host.row->syncFromBindings();
  EXPECT_FALSE(host.row->field()->hasFocus());
  EXPECT_TRUE(host.focusWrites.empty());

  // The field takes the focus by a click: the flag follows.
  QTest::mouseClick(host.row->field(), Qt::LeftButton);
  EXPECT_EQ(host.focusWrites, std::vector<bool>{true});
  // Escape drops the focus and keeps the draft.
  QTest::keyClicks(host.row->field(), "draft");
  QTest::keyClick(host.row->field(), Qt::Key_Escape);
  EXPECT_FALSE(host.focused);
  EXPECT_FALSE(host.row->field()->hasFocus());
  EXPECT_EQ(host.draft, "draft");

  // Another control taking the focus ends it too.
  host.row->field()->setFocus();
  // Fatal if false: the check after the next focus move would otherwise pass without the flag
  // having been set.
  ASSERT_TRUE(host.focused);
  host.other->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(host.focused);
}

TEST(HUDInputRow, TypingKeepsTheCaretAndDismissOnlyCallsBack) {
  RowHost host;
  host.showActive();
  host.focused = true;
  host.row->syncFromBindings();
  QTest::keyClicks(host.row->field(), "abcd");
  // Replacing the text would move the caret to the end, 4; staying at 1 shows the equal text was
  // left alone.
  host.row->field()->setCursorPosition(1);
  host.row->syncFromBindings();  // the bound text equals the field's: not replaced
  EXPECT_EQ(host.row->field()->cursorPosition(), 1);
  host.draft = "changed";
  host.row->syncFromBindings();
  EXPECT_EQ(host.row->field()->text(), "changed");

  QTest::mouseClick(host.row->dismissButton(), Qt::LeftButton);
  EXPECT_EQ(host.dismissed, 1);
  EXPECT_EQ(host.draft, "changed");
  EXPECT_TRUE(host.focused);
  EXPECT_EQ(host.row->dismissButton()->accessibleName(), "Dismiss typing");
  EXPECT_EQ(host.row->sendButton()->accessibleName(), "Send");
  EXPECT_EQ(host.row->field()->placeholderText(), QString::fromUtf8("Type to Kestro\u2026"));
}

TEST(HUDInputRow, ComingOnScreenFocusedSaysSoAgainOnTheNextTurn) {
  RowHost host;
  // An explicitly hidden child stays hidden when its window is shown, so the flag can turn true
  // while the row is off screen, and show() has to pick it up without a sync call.
  host.row->hide();
  host.showActive();
  host.focused = true;
  host.row->show();
  EXPECT_TRUE(host.focusWrites.empty());
  QApplication::processEvents();
  EXPECT_EQ(host.focusWrites, std::vector<bool>{true});
  EXPECT_TRUE(host.row->field()->hasFocus());
}

}  // namespace
}  // namespace kestro
