#pragma once
// Bringing one of Kestro's own windows in front of the user: shown, back from minimised, raised
// and given the keyboard. Every command that shows a window goes through here: without a taskbar
// a window the user minimised has no other way back. Main thread.

class QWidget;

namespace kestro {

void bringWindowForward(QWidget& window);

}  // namespace kestro
