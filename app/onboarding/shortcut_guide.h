#pragma once
// Settings → General's wake shortcut where Kestro cannot hear the Alt and Ctrl gestures (a
// Wayland session): how to talk and type to Kestro in this desktop's words, and where the
// desktop has no shortcuts portal, the steps that bind `kestro --talk` and `kestro --type`, each
// command ready to copy. Main thread.

#include <QWidget>

#include "core/shell/desktop_reach.h"

namespace kestro {

class ShortcutGuide final : public QWidget {
  Q_OBJECT
 public:
  explicit ShortcutGuide(const DesktopReach& reach, QWidget* parent = nullptr);
};

}  // namespace kestro
