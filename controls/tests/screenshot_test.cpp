// A dialog built from the library's controls in the 3-D look, grabbed whole and saved as a
// picture for a person to look at (build/.../screenshots/controls_dialog.png); a few
// pixels are checked so the test also fails when the picture is plainly wrong.
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "qvlylib/bitmap.h"
#include "qvlylib/meter.h"
#include "qvlylib/resources.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/status_control.h"
#include "test_app.h"

using namespace testing_support;

namespace {

// A strip of toolbar buttons painted with DRAWBUTTON: the background as the toolbar paints
// it, then a raised, a pressed and a default (focused) button.
class ButtonStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        DRAWBUTTON(&p, rect(), 1, 0, 0, 1);
        DRAWBUTTON(&p, QRect(6, 4, 28, 24), 1, 1, 0, 1);
        DRAWBUTTON(&p, QRect(38, 4, 28, 24), 0, 1, 0, 1);
        DRAWBUTTON(&p, QRect(70, 4, 28, 24), 1, 1, 1, 1);
        p.setPen(Qt::black);
        p.drawText(QRect(6, 4, 28, 24), Qt::AlignCenter, QStringLiteral(">"));
        p.drawText(QRect(39, 5, 28, 24), Qt::AlignCenter, QStringLiteral("||"));
        p.drawText(QRect(70, 4, 28, 24), Qt::AlignCenter, QStringLiteral("o"));
    }
};

struct Field {
    QLineEdit *edit;
    QVSpinButton *spin;
};

Field addField(QWidget *dialog, const QString &label, int x, int y, quint32 style, int lo, int hi, int value)
{
    auto *l = new QLabel(label, dialog);
    l->setGeometry(x, y + 3, 70, 16);
    auto *edit = new QLineEdit(dialog);
    edit->setGeometry(x + 72, y, 48, 22);
    auto *spin = new QVSpinButton(style, QRect(x + 120, y, 16, 22), dialog);
    spin->setBuddy(edit);
    spin->setRange(lo, hi);
    spin->setPosition(value);
    return {edit, spin};
}

TEST(Screenshot, DialogWithSpinsMeterAndStatusFields)
{
    app();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Quaverly controls"));
    dialog.resize(520, 330);

    auto *strip = new ButtonStrip(&dialog);
    strip->setGeometry(0, 0, 520, 32);

    addField(&dialog, QStringLiteral("Tempo:"), 12, 44, 0x05B5, 8, 350, 120);
    addField(&dialog, QStringLiteral("Channel:"), 12, 74, 0x00B5, 1, 16, 10);
    Field patch = addField(&dialog, QStringLiteral("Patch #:"), 12, 104, 0x00F5, 1, 128, 1);
    patch.spin->setEnabled(false);

    auto *zoomLabel = new QLabel(QStringLiteral("Zoom:"), &dialog);
    zoomLabel->setGeometry(12, 137, 70, 16);
    auto *zoom = new QVSpinButton(0, QRect(84, 137, 31, 15), &dialog);
    zoom->setRange(4, 32);
    auto *vzoom = new QVSpinButton(SPS_VERTICAL, QRect(120, 134, 15, 21), &dialog);
    (void)vzoom;

    auto *sort = new QCheckBox(QStringLiteral("&Sort by Name"), &dialog);
    sort->setGeometry(170, 44, 150, 20);
    sort->setChecked(true);
    auto *zero = new QRadioButton(QStringLiteral("Patches start at 0"), &dialog);
    zero->setGeometry(170, 70, 150, 20);
    auto *one = new QRadioButton(QStringLiteral("Patches start at 1"), &dialog);
    one->setGeometry(170, 92, 150, 20);
    one->setChecked(true);

    auto *group = new QGroupBox(QStringLiteral("Progress"), &dialog);
    group->setGeometry(12, 168, 320, 64);
    auto *meter = new QVMeter(MTS_SUNKEN, QRect(10, 22, 300, 30), group);
    meter->setRange(4);
    meter->setPosition(3);

    size_t logoSize = 0;
    const uint8_t *logo = QVFindResourceByName(QVPLIBGETINSTANCE(), QV_RT_BITMAP, QV_LOGO_NAME, &logoSize);
    auto *picture = new QLabel(&dialog);
    picture->setPixmap(QPixmap::fromImage(QVBitmapImage(logo, logoSize)));
    picture->setGeometry(350, 38, 152, 199);

    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(170, 130, 70, 26);
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setGeometry(250, 130, 70, 26);

    const int statusHeight = STATUSGETHEIGHT(&dialog);
    const int statusTop = 330 - statusHeight;
    auto *status = new QVStatusControl(STS_LEFT, QRect(0, statusTop, 300, statusHeight), &dialog, 3);
    status->setText(QStringLiteral("Ready"));
    auto *timeSig = new QVStatusControl(STS_CENTER, QRect(300, statusTop, 60, statusHeight), &dialog, 9001);
    timeSig->setText(QStringLiteral("4/4"));
    auto *where = new QVStatusControl(STS_RIGHT, QRect(360, statusTop, 160, statusHeight), &dialog);
    where->setText(QStringLiteral("12:3:000"));
    auto *flat = new QVStatusControl(STS_FLAT | STS_CENTER, QRect(12, 240, 320, 20), &dialog);
    flat->setText(QStringLiteral("A flat status field"));

    ASSERT_NE(CTL3DSUBCLASSDLGEX(&dialog, CTL3D_ALL), 0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage img = grab(&dialog);

    QDir().mkpath(QStringLiteral(QV_SCREENSHOT_DIR));
    const QString file = QStringLiteral(QV_SCREENSHOT_DIR "/controls_dialog.png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", qPrintable(file));

    // The meter: its bar starts at two character widths inside the group box's meter.
    const int aw = QVAverageCharWidth();
    const QPoint meterAt = meter->mapTo(&dialog, QPoint(0, 0));
    const int barLeft = meterAt.x() + 2 * aw, barWidth = 300 - 4 * aw;
    EXPECT_EQ(pixel(img, barLeft + 2, meterAt.y() + 6), kBlack);
    EXPECT_EQ(pixel(img, barLeft + barWidth * 3 / 4, meterAt.y() + 6), kHighlight);
    // The tempo spin (16 wide at x 132, made 15 wide at x 133 because it is attached): its
    // client area lies inside a one-pixel border, 13 x 20, so the upper half is 13 x 10
    // and the 7 x 4 arrow's tip is at column 3 of the arrow, centred.
    EXPECT_EQ(pixel(img, 133 + 1 + (13 - 7) / 2 + 3, 44 + 1 + (10 - 4) / 2), kBlack);
    // Grey dialog, white edit fields.
    EXPECT_EQ(pixel(img, 5, 160), kFace);
    EXPECT_EQ(pixel(img, 12 + 72 + 40, 44 + 11), kHighlight);
    // The status line's sunken frame.
    EXPECT_EQ(pixel(img, aw, statusTop + statusHeight / 2), kShadow);
}

} // namespace
