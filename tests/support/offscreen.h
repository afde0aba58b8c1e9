// The toolkit's application for tests of the window, on the offscreen platform: made once, on
// first use, and kept for the process's life.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace velmor::testing {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "velmor-test";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace velmor::testing
