// The 3-D dialog look as a Qt style over Fusion, with the classic grey palette: raised
// buttons with a white inner top-left edge and a black outer bottom-right edge, sunken
// ("chiselled") edit fields, lists and frames with a grey-and-black top-left and a
// white-and-light-grey bottom-right edge, etched group boxes, and white check boxes and
// radio buttons with black marks.
#include "qvlylib/ctl3d.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>
#include <vector>

#include "qvlylib/control_codes.h"

namespace {

// Shared by the edge painters and QV3dPalette, so a colour changed here changes both the drawn
// edges and the widget palettes.
const QColor kFace(192, 192, 192);
const QColor kShadow(128, 128, 128);
const QColor kHighlight(255, 255, 255);
const QColor kLight(223, 223, 223);
const QColor kDarkShadow(0, 0, 0);

// Draws the panels, frames and indicators itself and leaves every other element to Fusion. The
// edges all come from the two static painters at the end of the class, which take the full
// rectangle of the element.
class Qv3dStyle : public QProxyStyle {
public:
    Qv3dStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QPalette standardPalette() const override { return QV3dPalette(); }
    // Overwrites whatever palette comes in. Declaring this overload hides the widget and
    // application overloads of the base class, which the using declaration below makes visible
    // again.
    void polish(QPalette &pal) override { pal = QV3dPalette(); }
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        switch (pe) {
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel:
        case PE_PanelButtonTool: {
            // A checked button looks the same as one held down.
            const bool sunken = opt->state & (State_Sunken | State_On);
            if (pe == PE_PanelButtonTool && !(opt->state & (State_Raised | State_Sunken | State_On)))
                return; // flat tool buttons show nothing until hovered
            p->fillRect(opt->rect, opt->palette.color(QPalette::Button));
            if (sunken)
                sunkenEdge(p, opt->rect, kShadow, kDarkShadow, kShadow, kShadow);
            else
                raisedEdge(p, opt->rect);
            return;
        }
        case PE_FrameDefaultButton:
            p->setPen(kDarkShadow);
            p->setBrush(Qt::NoBrush);
            // drawRect strokes one pixel beyond the width and height given, so the rectangle is
            // shrunk by one to keep the outline inside the element.
            p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
            return;
        case PE_PanelLineEdit:
            p->fillRect(opt->rect, opt->palette.color(QPalette::Base));
            // A line width of 0 means a field without a frame, which then gets only its
            // background.
            if (const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt); f && f->lineWidth > 0)
                chiselled(p, opt->rect);
            return;
        case PE_FrameLineEdit:
        case PE_Frame:
        case PE_FrameMenu:
            chiselled(p, opt->rect);
            return;
        case PE_FrameGroupBox: {
            // Etched: a shadow line with a highlight line one pixel down and right.
            const QRect r = opt->rect.adjusted(0, 0, -1, -1);
            p->setBrush(Qt::NoBrush);
            // The highlight goes first so that the shadow line wins where the two cross. In a 100
            // x 50 box the highlight covers x 1 to 99 and the shadow x 0 to 98, so both stay
            // inside.
            p->setPen(kHighlight);
            p->drawRect(r.translated(1, 1).adjusted(0, 0, -1, -1));
            p->setPen(kShadow);
            p->drawRect(r.adjusted(0, 0, -1, -1));
            return;
        }
        case PE_IndicatorCheckBox: {
            const QRect r = opt->rect;
            p->fillRect(r, (opt->state & State_Enabled) ? kHighlight : kFace);
            chiselled(p, r);
            if (opt->state & (State_On | State_NoChange)) {
                // The undecided state is tested first, so it gives a grey tick even if the checked
                // flag is set too.
                QPen pen((opt->state & State_NoChange) ? kShadow : kDarkShadow, 2);
                p->setPen(pen);
                p->setRenderHint(QPainter::Antialiasing, true);
                // In a 13-pixel box at the origin this leaves 3.5 to 9.5 each way, and the tick
                // runs through (3.5, 6.5), (5.9, 9.5) and (9.5, 3.5).
                const QRectF in = QRectF(r).adjusted(3.5, 3.5, -3.5, -3.5);
                QPolygonF tick;
                tick << QPointF(in.left(), in.center().y()) << QPointF(in.left() + in.width() * 0.4, in.bottom())
                     << QPointF(in.right(), in.top());
                p->drawPolyline(tick);
                // The painter was not saved in this case, so the hint is switched off by hand;
                // otherwise later drawing with the same painter would be smoothed.
                p->setRenderHint(QPainter::Antialiasing, false);
            }
            return;
        }
        case PE_IndicatorRadioButton: {
            // The half-pixel inset puts a one-pixel pen on pixel centres, so the circle fills the
            // rectangle without spilling over it.
            const QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            p->save();
            p->setRenderHint(QPainter::Antialiasing, true);
            p->setBrush((opt->state & State_Enabled) ? kHighlight : kFace);
            p->setPen(QPen(kShadow, 1));
            p->drawEllipse(r);
            p->setPen(QPen(kDarkShadow, 1));
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The
            // arc starts at the upper right and runs 180 degrees over the top and left to the
            // lower left, darkening the side that lies in shadow.
            p->drawArc(r.adjusted(1, 1, -1, -1), 45 * 16, 180 * 16);
            if (opt->state & State_On) {
                p->setBrush(kDarkShadow);
                p->setPen(Qt::NoPen);
                // A 13-pixel indicator has r 12 wide, so d is 3.75 and the dot's radius 2.375.
                const qreal d = r.width() / 3.2;
                p->drawEllipse(r.center(), d / 2 + 0.5, d / 2 + 0.5);
            }
            p->restore();
            return;
        }
        default:
            QProxyStyle::drawPrimitive(pe, opt, p, w);
        }
    }

    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        // Frames are taken over here, before Fusion sees them, because the shape decides between
        // nothing, a separator line and a full edge. An option of another type falls through to
        // Fusion.
        if (ce == CE_ShapedFrame) {
            if (const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt)) {
                if (f->frameShape == QFrame::NoFrame)
                    return;
                if (f->frameShape == QFrame::HLine || f->frameShape == QFrame::VLine) {
                    // Etched separator.
                    const QRect r = f->rect;
                    p->setPen(kShadow);
                    if (f->frameShape == QFrame::HLine) {
                        const int y = r.center().y();
                        p->drawLine(r.left(), y, r.right(), y);
                        p->setPen(kHighlight);
                        p->drawLine(r.left(), y + 1, r.right(), y + 1);
                    } else {
                        const int x = r.center().x();
                        p->drawLine(x, r.top(), x, r.bottom());
                        p->setPen(kHighlight);
                        p->drawLine(x + 1, r.top(), x + 1, r.bottom());
                    }
                    return;
                }
                if (f->state & State_Raised)
                    raisedEdge(p, f->rect);
                else
                    chiselled(p, f->rect);
                return;
            }
        }
        QProxyStyle::drawControl(ce, opt, p, w);
    }

    int pixelMetric(PixelMetric m, const QStyleOption *opt, const QWidget *w) const override
    {
        switch (m) {
        case PM_DefaultFrameWidth:
            return 2;
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
            // The contents of a pressed button move one pixel right and down, in step with its
            // sunken edge.
            return 1;
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            // Check boxes and radio buttons share one size, on which the insets in drawPrimitive
            // rely for their proportions.
            return 13;
        default:
            return QProxyStyle::pixelMetric(m, opt, w);
        }
    }

private:
    // Raised: white top-left and black bottom-right outside, light grey top-left and dark
    // grey bottom-right inside.
    static void raisedEdge(QPainter *p, const QRect &rect)
    {
        const QRect r = rect.adjusted(0, 0, -1, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(kHighlight);
        // The white lines stop one pixel short of the top right and bottom left corners, which
        // leaves both corners to the black lines. The inner pair below shares its corners in the
        // same way.
        p->drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
        p->drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
        p->setPen(kDarkShadow);
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->drawLine(r.topRight(), r.bottomRight());
        p->setPen(kLight);
        p->drawLine(r.left() + 1, r.top() + 1, r.right() - 2, r.top() + 1);
        p->drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 2);
        p->setPen(kShadow);
        p->drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        p->drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
        p->restore();
    }
    // The colours are given as outer and inner, top-left (TL) and bottom-right (BR). Here the
    // top-left lines run the full length and the bottom-right lines start one pixel later, so the
    // top right and bottom left corners take the top-left colour, the reverse of raisedEdge.
    static void sunkenEdge(QPainter *p, const QRect &rect, const QColor &outerTL, const QColor &innerTL,
                           const QColor &outerBR, const QColor &innerBR)
    {
        const QRect r = rect.adjusted(0, 0, -1, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(outerTL);
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.topLeft(), r.bottomLeft());
        p->setPen(outerBR);
        p->drawLine(r.left() + 1, r.bottom(), r.right(), r.bottom());
        p->drawLine(r.right(), r.top() + 1, r.right(), r.bottom());
        p->setPen(innerTL);
        p->drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
        p->drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
        p->setPen(innerBR);
        p->drawLine(r.left() + 2, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        p->drawLine(r.right() - 1, r.top() + 2, r.right() - 1, r.bottom() - 1);
        p->restore();
    }
    // Chiselled (sunken): grey then black top-left, white then light grey bottom-right.
    static void chiselled(QPainter *p, const QRect &r) { sunkenEdge(p, r, kShadow, kDarkShadow, kHighlight, kLight); }
};

// Registration state of the look.
struct Look {
    // Holds each instance at most once. The look counts as enabled while this list has an entry
    // and a QApplication exists.
    std::vector<HINSTANCE> registered;
    // A subset of registered. The application-wide style is in force while this list is not empty.
    std::vector<HINSTANCE> automatic;
    QPointer<QStyle> widgetStyle; // shared by the widgets given the look one by one
    // A name is kept and not a pointer, because QApplication deletes the style it owns when
    // another one is set.
    QString savedStyleName;       // the application's style before automatic subclassing
    QPalette savedPalette;
    bool haveSaved = false;
    // Weak pointers, so a destroyed widget turns to null instead of dangling. A widget given the
    // look twice is listed twice, which only repeats the palette call.
    std::vector<QPointer<QWidget>> styled;
};

Look &look()
{
    static Look l;
    return l;
}

// Null when there is no application object or when it is not a widget application, so callers must
// test it.
QApplication *app() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

bool contains(const std::vector<HINSTANCE> &v, HINSTANCE h) { return std::find(v.begin(), v.end(), h) != v.end(); }

QStyle *widgetStyle()
{
    Look &l = look();
    // QWidget::setStyle does not take ownership, so one object can serve many widgets and needs a
    // parent of its own. When the application goes, the QPointer becomes null and a later
    // application gets a fresh style.
    if (!l.widgetStyle) {
        l.widgetStyle = new Qv3dStyle;
        l.widgetStyle->setParent(app()); // lives as long as the application
    }
    return l.widgetStyle;
}

// Besides styling the widget, remembers it so that CTL3DCOLORCHANGE can reach it later.
void giveLook(QWidget *w)
{
    w->setStyle(widgetStyle());
    w->setPalette(QV3dPalette());
    look().styled.emplace_back(w);
}

// The kinds are bits that may be combined, and one matching bit is enough. A widget that fits no
// requested kind is left as it is.
bool ofKinds(QWidget *w, unsigned kinds)
{
    if (kinds == CTL3D_ALL)
        return true;
    if ((kinds & CTL3D_BUTTONS) && qobject_cast<QAbstractButton *>(w))
        return true;
    if ((kinds & CTL3D_LISTBOXES) && qobject_cast<QAbstractItemView *>(w))
        return true;
    if ((kinds & CTL3D_EDITS) && (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
                                  qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w)))
        return true;
    if ((kinds & CTL3D_COMBOS) && qobject_cast<QComboBox *>(w))
        return true;
    if ((kinds & CTL3D_STATICTEXTS) && qobject_cast<QLabel *>(w))
        return true;
    // QLabel and QAbstractItemView derive from QFrame but have bits of their own, so they are kept
    // out here. Without that, asking for frames alone would also style labels and lists.
    if ((kinds & CTL3D_STATICFRAMES) && (qobject_cast<QGroupBox *>(w) || (qobject_cast<QFrame *>(w) &&
                                                                           !qobject_cast<QLabel *>(w) &&
                                                                           !qobject_cast<QAbstractItemView *>(w))))
        return true;
    return false;
}

} // namespace

QPalette QV3dPalette(void)
{
    QPalette pal;
    // The groups differ only in the field background and the ink, which turn grey when disabled.
    // An inactive window therefore looks the same as the active one.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, kFace);
        pal.setColor(g, QPalette::Button, kFace);
        pal.setColor(g, QPalette::Light, kHighlight);
        pal.setColor(g, QPalette::Midlight, kLight);
        pal.setColor(g, QPalette::Mid, QColor(160, 160, 160));
        pal.setColor(g, QPalette::Dark, kShadow);
        pal.setColor(g, QPalette::Shadow, kDarkShadow);
        pal.setColor(g, QPalette::Base, g == QPalette::Disabled ? kFace : kHighlight);
        pal.setColor(g, QPalette::AlternateBase, kLight);
        pal.setColor(g, QPalette::ToolTipBase, QColor(255, 255, 225));
        pal.setColor(g, QPalette::ToolTipText, kDarkShadow);
        pal.setColor(g, QPalette::Highlight, QColor(0, 0, 128));
        pal.setColor(g, QPalette::HighlightedText, kHighlight);
        pal.setColor(g, QPalette::BrightText, kHighlight);
        const QColor ink = g == QPalette::Disabled ? kShadow : kDarkShadow;
        pal.setColor(g, QPalette::WindowText, ink);
        pal.setColor(g, QPalette::Text, ink);
        pal.setColor(g, QPalette::ButtonText, ink);
        pal.setColor(g, QPalette::PlaceholderText, kShadow);
    }
    return pal;
}

// Styles the matching descendants at every depth but not the dialog itself. The result is 1 even
// if no child matched; 0 means the look is not enabled or the dialog is null.
int CTL3DSUBCLASSDLG(QWidget *dialog, unsigned kinds)
{
    if (!CTL3DENABLED() || !dialog)
        return 0;
    for (QWidget *w : dialog->findChildren<QWidget *>())
        if (ofKinds(w, kinds & 0xFFFF))
            giveLook(w);
    return 1;
}

// Does the same as CTL3DSUBCLASSDLG and then gives the dialog itself the look, whatever kinds were
// asked for.
int CTL3DSUBCLASSDLGEX(QWidget *dialog, uint32_t kinds)
{
    if (!CTL3DSUBCLASSDLG(dialog, kinds & 0xFFFF))
        return 0;
    dialog->setPalette(QV3dPalette()); // the palette reaches the children that were not styled
    dialog->setStyle(widgetStyle());
    // A widget placed inside another does not fill its own background by default, so the grey face
    // would not show there.
    dialog->setAutoFillBackground(true);
    look().styled.emplace_back(dialog);
    return 1;
}

unsigned CTL3DGETVER(void) { return 0x0204; }

int CTL3DENABLED(void) { return !look().registered.empty() && app() ? 1 : 0; }

// Each output pointer may be null. When the look is not enabled the result is 0 and the outputs
// stay untouched.
int CTL3DCTLCOLOREX(int type, QColor *text, QColor *background, QBrush *brush)
{
    if (!CTL3DENABLED())
        return 0;
    // Edit fields and lists stay white; everything else takes the face colour.
    const bool white = type == 1 /* edit */ || type == 2 /* list box */;
    if (text)
        *text = kDarkShadow;
    if (background)
        *background = white ? kHighlight : kFace;
    if (brush)
        *brush = QBrush(white ? kHighlight : kFace);
    return 1;
}

int CTL3DCOLORCHANGE(void)
{
    if (!CTL3DENABLED())
        return 0;
    // The look's colours are its own; give the palette again to everything that has it.
    for (QPointer<QWidget> &w : look().styled)
        if (w)
            w->setPalette(QV3dPalette());
    // The application palette is replaced only while automatic subclassing is in force; otherwise
    // it belongs to the program.
    if (!look().automatic.empty())
        QApplication::setPalette(QV3dPalette());
    return 1;
}

// Unlike the dialog calls, this applies no filter by kind.
int CTL3DSUBCLASSCTL(QWidget *control)
{
    if (!CTL3DENABLED() || !control)
        return 0;
    giveLook(control);
    return 1;
}

intptr_t CTL3DDLGFRAMEPAINT(QWidget *, unsigned, uintptr_t, intptr_t) { return 0; }

// The instance must have gone through CTL3DREGISTER first. Asking again succeeds without effect,
// and with 32 instances listed a new one gets 0.
int CTL3DAUTOSUBCLASS(HINSTANCE instance)
{
    Look &l = look();
    if (!CTL3DENABLED() || !contains(l.registered, instance))
        return 0;
    if (contains(l.automatic, instance))
        return 1;
    if (l.automatic.size() >= 32)
        return 0;
    if (l.automatic.empty()) {
        // The first instance switches the whole application. The old style and palette have to be
        // read before the calls below replace them.
        l.savedStyleName = QApplication::style()->name();
        l.savedPalette = QApplication::palette();
        l.haveSaved = true;
        // This must not be the object from widgetStyle(): QApplication deletes its style when
        // CTL3DUNREGISTER sets the old one back, while single widgets may still be using theirs.
        QApplication::setStyle(new Qv3dStyle); // the application owns this one
        QApplication::setPalette(QV3dPalette());
    }
    l.automatic.push_back(instance);
    return 1;
}

// Registrations are not counted: a second call for the same instance adds nothing, and a single
// CTL3DUNREGISTER undoes both.
int CTL3DREGISTER(HINSTANCE instance)
{
    Look &l = look();
    if (!app() || instance == 0)
        return 0;
    if (!contains(l.registered, instance))
        l.registered.push_back(instance);
    return CTL3DENABLED();
}

int CTL3DUNREGISTER(HINSTANCE instance)
{
    Look &l = look();
    if (!contains(l.registered, instance))
        return 0;
    // With two automatic instances, the first to leave changes nothing on screen; the second
    // brings back the saved style and palette. Removing the instance from both lists keeps
    // automatic a subset of registered.
    if (contains(l.automatic, instance)) {
        l.automatic.erase(std::find(l.automatic.begin(), l.automatic.end(), instance));
        if (l.automatic.empty() && l.haveSaved && app()) {
            QApplication::setStyle(l.savedStyleName);
            QApplication::setPalette(l.savedPalette);
            l.haveSaved = false;
        }
    }
    l.registered.erase(std::find(l.registered.begin(), l.registered.end(), instance));
    if (l.registered.empty())
        l.styled.clear(); // the widgets keep their style; nothing is tracked any more
    return 1;
}

int CTL3DWININICHANGE(void) { return CTL3DCOLORCHANGE(); }
