// main() for the tests that need Qt: an application on the display-less "offscreen"
// platform unless another one is asked for, styled as the program is.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/qt_window.h"

#define TRIEMU_QT_TEST_MAIN()                                                          \
    int main(int argc, char** argv) {                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv);                                                  \
        QApplication::setStyle(new QtMenuStyle);                                       \
        ::testing::InitGoogleTest(&argc, argv);                                        \
        return RUN_ALL_TESTS();                                                        \
    }
