#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QSettings>
#include <memory>

#include "tests/support/scratch_folder.h"

// Runs the tests inside a Qt application on the offscreen platform unless another is chosen.
// Without a runtime folder of the session's, Qt would make one in the temporary directory and
// leave it there: the tests get one of their own, removed when they end. The user's settings
// are pointed at a folder of their own too.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<morvik::testing::ScratchFolder> runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime = std::make_unique<morvik::testing::ScratchFolder>("runtime");
    ::setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
  }
  // The user's settings go to a folder of the tests' own, never to the real ones.
  const morvik::testing::ScratchFolder settings("settings");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(settings.path().string()));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(settings.path().string()));
  int status = 0;
  {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvik_zi1"));
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  return status;
}
