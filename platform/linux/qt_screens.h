#pragma once
// The system's displays through Qt's screen list.

#include <QList>
#include <QMetaObject>

#include "platform/screens.h"

class QScreen;

namespace kestro::platform {

class QtScreens final : public Screens {
  Q_OBJECT
 public:
  QtScreens();
  std::vector<ScreenInfo> screens() const override;

 private:
  void watch(QScreen* screen);
};

}  // namespace kestro::platform
