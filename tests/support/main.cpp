/*
 * Runs the linked GoogleTest tests inside one Qt application object.
 */
#include <gtest/gtest.h>

#ifdef DW_TEST_WEBENGINE
#include "player/webengine.h"
#endif

#ifdef DW_TEST_WIDGETS
#include <QApplication>
using App = QApplication;
#else
#include <QGuiApplication>
using App = QGuiApplication;
#endif

int main(int argc, char** argv) {
    // Qt chooses its platform when the application is constructed, so the default must be set
    // before; a value from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef DW_TEST_WEBENGINE
    dw::PrepareWebEngine();
#endif
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
