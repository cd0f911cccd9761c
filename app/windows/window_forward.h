#pragma once
// Bringing one of Kestro's own windows in front of the user: shown, back from minimised, raised
// and given the keyboard. Every command that shows a window goes through here: without a taskbar
// a window the user minimised has no other way back. Main thread.
//
// A dialog comes up in front of the window it belongs to. One opened with a parent widget is
// Qt's to place; one that no window opened (a message of the tray's commands, of work that
// finished in the background) is owned by the window Kestro shows in front (frontWindow): a new
// window would otherwise open behind one that is kept above the others, such as the sign-in
// window or the walkthrough.

class QWidget;

namespace kestro {

void bringWindowForward(QWidget& window);

// The window of Kestro's own in front of the user: the one the user is in, else one kept above
// other windows; none when neither shows. Panels, menus and tooltips never count.
QWidget* frontWindow();

// Shows `dialog` in front of `owner`'s window: the window system keeps it above that window,
// whatever layer that one is kept in. The dialog's lifetime stays its own: it does not go when
// its owner goes. Without an owner (or with a parent widget, which owns it already) it is simply
// shown in front. Then raised and given the keyboard.
void showDialogInFrontOf(QWidget& dialog, QWidget* owner);

}  // namespace kestro
