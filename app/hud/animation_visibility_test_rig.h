#pragma once
// Shared by the tests of Kestro's animations (header only): the ways a shown window stops being
// seen, each with its way back, and the check that an animation stops for each and runs again.

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <vector>

#include "app/hud/animation_visibility.h"
#include "app/testing/event_loop.h"

namespace kestro::testing {

struct UnseenCase {
  const char* what;
  std::function<void()> hide, reveal;
};

// Hidden, closed (and kept), minimised, and the displays asleep.
inline std::vector<UnseenCase> unseenWindowCases(QWidget& window) {
  return {
      {"hidden", [&window] { window.hide(); }, [&window] { window.show(); }},
      {"closed", [&window] { window.close(); }, [&window] { window.show(); }},
      {"minimised", [&window] { window.showMinimized(); }, [&window] { window.showNormal(); }},
      {"displays asleep", [] { AnimationVisibility::setDisplaysAsleep(true); },
       [] { AnimationVisibility::setDisplaysAsleep(false); }},
  };
}

// For each case: `running` turns false once hidden (and `whileHidden` is then checked), and true
// again once revealed.
inline void expectRunsOnlyWhileSeen(const std::vector<UnseenCase>& cases, const std::function<bool()>& running,
                                    const std::function<void(const char*)>& whileHidden = {}) {
  for (const UnseenCase& c : cases) {
    c.hide();
    EXPECT_TRUE(waitUntil([&] { return !running(); })) << c.what;
    if (whileHidden) whileHidden(c.what);
    c.reveal();
    EXPECT_TRUE(waitUntil(running)) << c.what;
  }
}

}  // namespace kestro::testing
