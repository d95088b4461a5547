#include <gtest/gtest.h>

#include <QApplication>

// Runs the tests inside a Qt application on the offscreen platform unless another is chosen.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("morvik_zi1"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
