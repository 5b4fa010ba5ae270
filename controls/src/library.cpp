// The library's plain exports: initialisation, class registration, MULTDIV, DRAWBUTTON and
// the status field height.
#include "qvlylib/qvlylib.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cctype>
#include <functional>
#include <map>
#include <string>

#include "qvlylib/control_parent.h"
#include "qvlylib/meter.h"
#include "qvlylib/multdiv.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/status_control.h"
#include "resources_internal.h"

namespace {

// Stays 0 until QVPLIBINIT has run with a GUI application and a primary screen.
int g_averageCharWidth = 0;

using ControlFactory = std::function<QWidget *(uint32_t, const QRect &, QWidget *, int)>;

// Keyed by the lower-case class name, so registration and lookup ignore case.
std::map<std::string, ControlFactory> &registeredClasses()
{
    static std::map<std::string, ControlFactory> classes;
    return classes;
}

// A null pointer gives an empty string. The cast to unsigned char is needed because std::tolower
// is undefined for negative values other than EOF.
std::string lower(const char *s)
{
    std::string out;
    for (; s && *s; ++s)
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*s))));
    return out;
}

// A name registered before is overwritten, so REGISTERCLASSES may be called repeatedly.
bool registerClass(const char *name, ControlFactory factory)
{
    registeredClasses()[lower(name)] = std::move(factory);
    return true;
}

} // namespace

QVControlParent::~QVControlParent() = default;

void QVControlParent::controlMessage(QWidget *, unsigned, quintptr, qintptr) {}

bool QVControlParent::controlColour(QWidget *, int, QColor &, QColor &, QBrush &) { return false; }

int WEP(int) { return 1; }

// Only a wrong version fails. Without a GUI application or a screen the call still returns 1 and
// leaves the average width as it was.
int QVPLIBINIT(unsigned version, unsigned long)
{
    if (version != QVPLIB_VERSION)
        return 0;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app && app->primaryScreen()) {
        // An 8-point bold "Helv"; the nearest sans-serif face stands in for it.
        const int dpi = static_cast<int>(app->primaryScreen()->logicalDotsPerInchY());
        QFont font;
        font.setFamilies({QStringLiteral("Helv"), QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                          QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
        // A point is 1/72 inch, so 96 dots per inch give 96 * 8 / 72 = 10 pixels, rounded down.
        font.setPixelSize(dpi * 8 / 72);
        font.setWeight(QFont::Bold);
        g_averageCharWidth = QFontMetrics(font).averageCharWidth();
    }
    return 1;
}

void QVPLIBSHUTDOWN(void) {}

HINSTANCE QVPLIBGETINSTANCE(void) { return qvlylib::kLibraryInstance; }

// Fills the table that QVCreateControl searches, so it has to run first. The instance is only
// checked for being non-zero; the classes are shared by all callers.
int REGISTERCLASSES(HINSTANCE instance)
{
    if (instance == 0)
        return 0;
    if (!registerClass("QVMeter", [](uint32_t style, const QRect &g, QWidget *parent, int id) -> QWidget * {
            return new QVMeter(style, g, parent, id);
        }))
        return 0;
    if (!registerClass("QVSpinButton", [](uint32_t style, const QRect &g, QWidget *parent, int id) -> QWidget * {
            return new QVSpinButton(style, g, parent, id);
        }))
        return 0;
    if (!registerClass("QVStatusControl", [](uint32_t style, const QRect &g, QWidget *parent, int id) -> QWidget * {
            return new QVStatusControl(style, g, parent, id);
        }))
        return 0;
    return 1;
}

// Returns null for a name that is not registered, which callers must expect.
QWidget *QVCreateControl(const char *className, uint32_t style, const QRect &geometry, QWidget *parent, int id)
{
    auto it = registeredClasses().find(lower(className));
    return it == registeredClasses().end() ? nullptr : it->second(style, geometry, parent, id);
}

// A null window falls back to the application font. A font 16 pixels high with no leading gives
// 26.
int STATUSGETHEIGHT(const QWidget *window)
{
    const QFontMetrics fm = window ? window->fontMetrics() : QFontMetrics(QGuiApplication::font());
    return fm.height() + fm.leading() + 10;
}

uint32_t MULTDIV(uint32_t a, uint32_t b, uint32_t c) { return QvMultDiv(a, b, c); }

int QVAverageCharWidth(void) { return g_averageCharWidth; }

// Works from the outside in: l, t, r and b move one pixel inward after each outline, and the edges
// go into what is left. For a framed default button from 0 to 19, the outlines lie at 0 and 1 and
// the edges start at 2. Without framed, isDefault has no effect.
int DRAWBUTTON(QPainter *p, const QRect &rect, int raised, int framed, int isDefault, int thick)
{
    const QPalette pal = QGuiApplication::palette();
    const QColor face = pal.color(QPalette::Active, QPalette::Button);
    const QColor shadow = pal.color(QPalette::Active, QPalette::Dark);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->fillRect(rect, face);
    int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    if (framed) {
        // A rounded outline with corner size 2: the corner pixels stay face-coloured.
        p->setPen(Qt::black);
        p->drawLine(l + 1, t, r - 1, t);
        p->drawLine(l + 1, b, r - 1, b);
        p->drawLine(l, t + 1, l, b - 1);
        p->drawLine(r, t + 1, r, b - 1);
        ++l, ++t, --r, --b;
        if (isDefault) {
            // A 1-pixel outline from (l, t) to (r, b): Qt strokes one pixel beyond the
            // rectangle's right and bottom.
            p->drawRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
            ++l, ++t, --r, --b;
        }
    }
    const int lines = thick ? 2 : 1;
    // A button that is not raised gets shadow lines at the top and left only, with no edge at the
    // bottom and right.
    p->setPen(raised ? QColor(Qt::white) : shadow);
    for (int i = 0; i < lines; ++i) {
        // Each line stops one pixel short at its far end, leaving the top right and bottom left
        // corners to the shadow lines of a raised button. With two lines, the second is inset by
        // one, which makes a mitred corner.
        p->drawLine(l + i, t + i, r - 1 - i, t + i);
        p->drawLine(l + i, t + i, l + i, b - 1 - i);
    }
    if (raised) {
        p->setPen(shadow);
        for (int i = 0; i < lines; ++i) {
            p->drawLine(l + i, b - i, r - i, b - i);
            p->drawLine(r - i, t + i, r - i, b - i);
        }
    }
    p->restore();
    return 1;
}
