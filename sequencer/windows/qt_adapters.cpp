/*
 * Puts Qt behind the program's interfaces for messages, clipboard and file choice, and adds two
 * helpers that centre windows and draw icons. Text and paths are converted to and from Qt strings
 * at this boundary, and a cancelled file dialog comes back as an empty optional. Clipboard data
 * travels as global memory blocks, so ownership matters: a block read stays with the clipboard
 * object until close, while a block successfully set is taken over and freed.
 */
#include "windows/qt_adapters.h"

#include <QPixmap>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "platform/global_memory.h"

namespace windows {

platform::MessageAnswer QtMessagePresenter::present(platform::MessageKind kind, const char *caption, const char *text)
{
    QWidget *owner = QApplication::activeWindow();
    // The two strings are decoded differently: the caption is UTF-8, the text is in the local
    // 8-bit encoding.
    const QString title = QString::fromUtf8(caption), body = QString::fromLocal8Bit(text);
    switch (kind) {
    case platform::MessageKind::OkCancel:
        // Any result other than Ok counts as Cancel, so dismissing the box is a refusal; YesNo
        // treats No the same way.
        return QMessageBox::information(owner, title, body, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
                       QMessageBox::Ok
                   ? platform::MessageAnswer::Ok
                   : platform::MessageAnswer::Cancel;
    case platform::MessageKind::YesNo:
        return QMessageBox::question(owner, title, body, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
                       QMessageBox::Yes
                   ? platform::MessageAnswer::Yes
                   : platform::MessageAnswer::No;
    case platform::MessageKind::Information:
    default:
        QMessageBox::information(owner, title, body);
        return platform::MessageAnswer::Ok;
    }
}

void QtMessagePresenter::fatalExit(const char *text)
{
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Quaverly"), QString::fromLocal8Bit(text));
    // std::exit runs static destructors but does not unwind the stack, so locals in the callers
    // are not destroyed.
    std::exit(1);
}

void CentreWindow(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = window->frameGeometry();
    // Adding the screen's own origin keeps the window on its screen in a multi-monitor layout:
    // with a 1920-wide screen starting at x = 1920 and an 800-wide frame, x is 1920 + 560 = 2480.
    window->move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 2);
}

QtClipboard::~QtClipboard()
{
    close();
}

QString QtClipboard::mimeType(const char *format)
{
    // Our formats keep their registered names on the clipboard.
    return QString::fromLatin1(format);
}

// Only marks this object as open and takes no system lock. A second open without a close between
// them returns false.
bool QtClipboard::open()
{
    if (m_open)
        return false;
    m_open = true;
    return true;
}

void QtClipboard::close()
{
    // A handle obtained from data() is invalid from here on, so callers must copy what they need
    // before closing.
    GlobalFree(m_read);
    m_read = 0;
    m_open = false;
}

bool QtClipboard::has(const char *format)
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    if (mime->hasFormat(mimeType(format)))
        return true;
    // A MIDI file offered by another program only as audio/midi also counts as our track format;
    // data() has the same fallback.
    return std::strcmp(format, files::kSmfClipboardFormat) == 0 && mime->hasFormat(QStringLiteral("audio/midi"));
}

// Returns a block that this object still owns, or 0 when the format is absent, its data is empty
// or allocation fails. The caller must not free it.
HGLOBAL QtClipboard::data(const char *format)
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return 0;
    QByteArray bytes = mime->data(mimeType(format));
    if (bytes.isEmpty() && std::strcmp(format, files::kSmfClipboardFormat) == 0)
        bytes = mime->data(QStringLiteral("audio/midi"));
    if (bytes.isEmpty())
        return 0;
    // Only one block is kept, so a successful read ends the life of the handle returned by the
    // previous call. An early return above leaves that handle alone.
    GlobalFree(m_read);
    m_read = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, uint32_t(bytes.size()));
    if (m_read) {
        std::memcpy(GlobalLock(m_read), bytes.constData(), size_t(bytes.size()));
        GlobalUnlock(m_read);
    }
    return m_read;
}

void QtClipboard::empty()
{
    QGuiApplication::clipboard()->clear();
}

// Takes ownership of the block only on success; when locking fails it returns false and the block
// still belongs to the caller.
bool QtClipboard::setData(const char *format, HGLOBAL block)
{
    const uint32_t size = GlobalSize(block);
    const auto *bytes = static_cast<const char *>(GlobalLock(block));
    if (!bytes)
        return false;
    // The bytes are copied before unlocking, because the pointer is good only while the block is
    // locked.
    QByteArray copy(bytes, qsizetype(size));
    GlobalUnlock(block);
    auto *mime = new QMimeData;
    if (std::strcmp(format, files::kSmfClipboardFormat) == 0) {
        // Other programs expect exactly the file: the block's zero padding is cut off
        // after the last chunk.
        mime->setData(QStringLiteral("audio/midi"), copy.left(qsizetype(files::SmfLength(copy.constData(), size))));
    }
    mime->setData(mimeType(format), copy);
    // This replaces the whole clipboard content, which is why both formats are put in one
    // QMimeData. The clipboard takes ownership of that object.
    QGuiApplication::clipboard()->setMimeData(mime);
    // The clipboard keeps its own copy: the block is ours to free.
    GlobalFree(block);
    return true;
}

QString QtFileChooser::filterText(const files::FileDialogSpec &request)
{
    QStringList parts;
    for (const auto &[description, patterns] : request.filters)
        parts << QStringLiteral("%1 (%2)").arg(QString::fromStdString(description),
                                              QString::fromStdString(patterns).replace(';', ' '));
    return parts.join(QStringLiteral(";;"));
}

std::optional<std::string> QtFileChooser::openFile(const files::FileDialogSpec &request)
{
    const QString path = QFileDialog::getOpenFileName(m_parent, QString::fromStdString(request.title),
                                                      QString::fromStdString(request.proposedPath),
                                                      filterText(request));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> QtFileChooser::saveFile(const files::FileDialogSpec &request)
{
    QFileDialog dialog(m_parent, QString::fromStdString(request.title), QString(), filterText(request));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix is added when the user types a name without an extension.
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.proposedPath.empty())
        dialog.selectFile(QString::fromStdString(request.proposedPath));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

QIcon SheetIcon(const std::function<void(QPainter &p, qreal unit)> &drawOnSheet)
{
    QIcon icon;
    for (int side : {16, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const qreal u = side / 16.0;
        p.scale(u, u);
        // Pen widths are scaled along with the drawing, so the width is divided by the scale: at
        // 32 pixels u is 2, and 0.5 units gives one pixel. This pen and the white brush are still
        // set when drawOnSheet starts.
        p.setPen(QPen(QColor(0x1C, 0x2A, 0x6E), 1.0 / u));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1, 1, 14, 14));
        drawOnSheet(p, u);
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace windows
