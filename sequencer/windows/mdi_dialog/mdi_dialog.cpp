#include "windows/mdi_dialog/mdi_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include <vector>

#include "qvlylib/qvlylib.h"

namespace windows {

namespace {

// The mnemonic letter of a text ("&Channel:" gives 'c'), or a null character.
QChar mnemonicOf(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        ++i;
    }
    return QChar();
}

// A static text of a template, drawn with its mnemonic underlined. It takes no shortcut of
// its own: its letter belongs to the window, not to the whole frame.
class DialogStatic : public QWidget {
public:
    DialogStatic(const QString &text, Qt::Alignment align, QWidget *parent)
        : QWidget(parent), m_text(text), m_align(align)
    {
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        style()->drawItemText(&p, rect(), int(m_align | Qt::AlignVCenter) | Qt::TextShowMnemonic, palette(),
                              isEnabled(), m_text, QPalette::WindowText);
    }

private:
    QString m_text;
    Qt::Alignment m_align;
};

} // namespace

QSize DrawnButton::sizeHint() const
{
    const QFontMetrics m(font());
    return {m.horizontalAdvance(text()) + 16, m.height() + 10};
}

void DrawnButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DRAWBUTTON(&p, rect().adjusted(0, 0, 0, 0), isDown() ? 0 : 1, 1, hasFocus() ? 1 : 0, 1);
    QRect inside = rect();
    if (isDown())
        inside.translate(1, 1);
    p.setPen(palette().color(QPalette::ButtonText));
    style()->drawItemText(&p, inside, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                          QPalette::ButtonText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = inside.adjusted(5, 5, -5, -5);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

QVMDIDialog::QVMDIDialog(const DialogTemplate &t, QWidget *parent) : QWidget(parent), m_template(t)
{
    setObjectName(QString::fromStdString(t.name));
    setWindowTitle(QString::fromStdString(t.caption));
    // The template's font, or the system font when it names none.
    m_font = QApplication::font();
    if (t.style & DS_SETFONT) {
        QFont f(QString::fromStdString(t.face));
        f.setPointSize(t.pointSize > 0 ? t.pointSize : 8);
        f.setBold(t.bold);
        m_font = f;
    }
    setFont(m_font);
    const QFontMetrics metrics(m_font);
    m_units = BaseUnitsOf(metrics.horizontalAdvance(QLatin1String(kBaseUnitLetters)), metrics.height());
    const PixelRect client = DialogUnitsToPixels(0, 0, t.cx, t.cy, m_units);
    m_clientSize = QSize(client.width, client.height);
    setFixedSize(m_clientSize);

    // Controls in template order: that is their Tab order too.
    std::vector<std::pair<const DialogItem *, QWidget *>> made;
    for (const DialogItem &item : t.items) {
        const PixelRect r = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, m_units);
        QWidget *w = createControl(item, QRect(r.x, r.y, r.width, r.height));
        if (!w)
            continue;
        w->setObjectName(QString::number(item.id));
        w->setFont(m_font);
        w->installEventFilter(this);
        made.emplace_back(&item, w);
    }
    // A mnemonic of a static text reaches the next control that takes the focus; one of a
    // button presses it.
    for (size_t i = 0; i < made.size(); ++i) {
        const QChar letter = mnemonicOf(QString::fromStdString(made[i].first->text));
        if (letter.isNull() || m_mnemonics.count(letter))
            continue;
        if (!dynamic_cast<DialogStatic *>(made[i].second) && !qobject_cast<QGroupBox *>(made[i].second)) {
            m_mnemonics[letter] = made[i].second;
            continue;
        }
        for (size_t j = i + 1; j < made.size(); ++j)
            if (made[j].second->focusPolicy() != Qt::NoFocus) {
                m_mnemonics[letter] = made[j].second;
                break;
            }
    }
    // Activated, the window gives the keyboard to its first control that takes it, as a
    // dialog does.
    for (auto &[item, w] : made)
        if (w->focusPolicy() != Qt::NoFocus) {
            setFocusPolicy(Qt::StrongFocus);
            setFocusProxy(w);
            break;
        }
    installEventFilter(this);
}

QWidget *QVMDIDialog::createControl(const DialogItem &item, const QRect &geometry)
{
    const QString text = QString::fromStdString(item.text);
    QWidget *w = nullptr;
    if (item.className == "BUTTON") {
        const uint32_t kind = item.style & 0xF;
        QAbstractButton *button = nullptr;
        if (kind == BS_GROUPBOX) {
            auto *box = new QGroupBox(text, this);
            box->lower();
            w = box;
        } else if (kind == BS_AUTOCHECKBOX) {
            button = new QCheckBox(text, this);
        } else if (kind == BS_AUTORADIOBUTTON) {
            button = new QRadioButton(text, this);
        } else if (kind == BS_OWNERDRAW) {
            button = new DrawnButton(text, this);
        } else {
            auto *push = new QPushButton(text, this);
            push->setAutoDefault(false);
            button = push;
        }
        if (button) {
            // The letter is the window's, not a shortcut of the whole frame (whose menus
            // have letters of their own).
            button->setShortcut(QKeySequence());
            button->setFocusPolicy(Qt::StrongFocus);
            connect(button, &QAbstractButton::clicked, this, [this, id = item.id] {
                if (onCommand)
                    onCommand(id, 0);
            });
            w = button;
        }
    } else if (item.className == "EDIT") {
        auto *edit = new QLineEdit(text, this);
        if (item.style & ES_RIGHT)
            edit->setAlignment(Qt::AlignRight);
        w = edit;
    } else if (item.className == "STATIC") {
        if ((item.style & 0xF) == SS_ICON) {
            auto *icon = new QLabel(this);
            icon->setPixmap(QApplication::windowIcon().pixmap(geometry.size()));
            w = icon;
        } else {
            w = new DialogStatic(text, (item.style & 0xF) == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft, this);
        }
        w->setFocusPolicy(Qt::NoFocus);
    } else if (item.className == "LISTBOX") {
        auto *list = new QListWidget(this);
        if (item.style & LBS_MULTICOLUMN) {
            // Names run down a column, then on in the next; the list scrolls sideways.
            list->setFlow(QListView::TopToBottom);
            list->setWrapping(true);
            list->setResizeMode(QListView::Adjust);
            list->setUniformItemSizes(true);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        connect(list, &QListWidget::itemSelectionChanged, this, [this, id = item.id] {
            if (onCommand)
                onCommand(id, 1);
        });
        w = list;
    } else {
        w = QVCreateControl(item.className.c_str(), item.style, geometry, this, item.id);
    }
    if (w)
        w->setGeometry(geometry);
    return w;
}

QWidget *QVMDIDialog::control(int id) const { return findChild<QWidget *>(QString::number(id)); }

void QVMDIDialog::setIcon(const QIcon &icon)
{
    m_icon = icon;
    setWindowIcon(icon);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        sub->setWindowIcon(icon);
        if (sub->isMinimized())
            sub->update();
    }
}

void QVMDIDialog::applyWindowStyle(QMdiSubWindow *window)
{
    window->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

bool QVMDIDialog::mnemonic(QKeyEvent *key, bool press)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier || key->text().isEmpty())
        return false;
    QChar letter = key->text().front().toLower();
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
        letter = QChar(QLatin1Char(char('a' + (key->key() - Qt::Key_A))));
    auto it = m_mnemonics.find(letter);
    if (it == m_mnemonics.end() || !it->second->isEnabled())
        return false;
    if (!press)
        return true;
    QWidget *target = it->second;
    if (auto *button = qobject_cast<QAbstractButton *>(target)) {
        button->setFocus(Qt::ShortcutFocusReason);
        button->animateClick();
    } else {
        target->setFocus(Qt::ShortcutFocusReason);
        if (auto *edit = qobject_cast<QLineEdit *>(target))
            edit->selectAll();
    }
    return true;
}

bool QVMDIDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Alt and a letter of this window go to its control, before the frame's menu bar and
    // shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && mnemonic(static_cast<QKeyEvent *>(event), false)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && mnemonic(static_cast<QKeyEvent *>(event), true))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace windows
