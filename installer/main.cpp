// setup: installs the suite from the distribution folder it is started from.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include "core/install.h"
#include "ui/setup_window.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setup::SingleInstance single;
    if (!single.acquired()) {
        QMessageBox::critical(nullptr, QString::fromUtf8(setup::text::kCaption), QString::fromUtf8(setup::text::kOneCopy));
        return 1;
    }
    // The source root is the folder that holds this program.
    setup::SetupWindow window(QCoreApplication::applicationDirPath(), setup::DesktopFolders::fromEnvironment());
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.showFullScreen();
    return window.run();
}
