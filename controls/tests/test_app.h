// The one QApplication of a widget test process, created on first use (test discovery
// runs the binary without ctest's environment, so the offscreen platform is chosen here
// when nothing else is). The controls library is initialised for a program with the
// instance kTestInstance, and the 3-D look is the application's, so the colours of the
// classic palette apply.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "qvlylib/ctl3d.h"
#include "qvlylib/qvlylib.h"

namespace testing_support {

constexpr HINSTANCE kTestInstance = 0x7E57;

inline QApplication *app()
{
    static QApplication *instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qv_widget_tests";
        static char *argv[] = {name, nullptr};
        auto *a = new QApplication(argc, argv);
        QVPLIBINIT(QVPLIB_VERSION, 0);
        REGISTERCLASSES(kTestInstance);
        CTL3DREGISTER(kTestInstance);
        CTL3DAUTOSUBCLASS(kTestInstance);
        return a;
    }();
    return instance;
}

// Base of widget test fixtures: the application exists before any member widget.
class WidgetTest : public ::testing::Test {
protected:
    WidgetTest() { app(); }
};

// The classic system colours of the look.
inline const QColor kFace(192, 192, 192);
inline const QColor kShadow(128, 128, 128);
inline const QColor kHighlight(255, 255, 255);
inline const QColor kBlack(0, 0, 0);

// Grabs a widget as an image in device pixels (the offscreen screen has ratio 1).
inline QImage grab(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline QColor pixel(const QImage &img, int x, int y) { return QColor(img.pixel(x, y)); }

} // namespace testing_support
