#pragma once
// Qt tests link gtest_main, so nobody constructs the application object up front: every test that
// needs an event loop or widgets calls ensureQtApp() first. It creates one QApplication for the
// whole test binary (offscreen when no platform is set) and never destroys it.

namespace kestro::testing {

void ensureQtApp();

}  // namespace kestro::testing
