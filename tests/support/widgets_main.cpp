#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/error_hooks.h"

int main(int argc, char** argv) {
  // Widget tests never need a real screen (test discovery runs them without one too).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ostinel::shell::OstinelApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
