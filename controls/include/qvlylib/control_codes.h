/* Style bits, message numbers and notification codes of the library's three controls,
   kept under their classic names and numbers so that dialog code written against the old
   protocol reads the same. No Qt here. */
#ifndef QVLYLIB_CONTROL_CODES_H
#define QVLYLIB_CONTROL_CODES_H

/* Window messages the controls send to their parent or take from it. */
enum QvWindowMessage : unsigned {
    QV_WM_ENABLE = 0x000A,
    QV_WM_SETTEXT = 0x000C,
    QV_WM_CANCELMODE = 0x001F,
    QV_WM_SETFONT = 0x0030,
    QV_WM_GETFONT = 0x0031,
    QV_WM_GETDLGCODE = 0x0087,
    QV_WM_COMMAND = 0x0111,
    QV_WM_HSCROLL = 0x0114,
    QV_WM_VSCROLL = 0x0115,
    QV_WM_CTLCOLOR = 0x0019,
    QV_WM_USER = 0x0400,
};

/* Edit-control notifications of a spin button's buddy (high word of WM_COMMAND's lParam). */
enum QvEditNotification : unsigned {
    QV_EN_KILLFOCUS = 0x0200,
    QV_EN_UPDATE = 0x0400,
};

/* WM_CTLCOLOR kinds asked by the controls. */
enum QvCtlColorType : int {
    QV_CTLCOLOR_STATIC = 6,
    QV_CTLCOLOR_METER = 100,
};

/* ---- QVSpinButton ---- */

/* Styles (low word of the window style). */
enum QvSpinStyle : unsigned {
    SPS_VERTICAL = 0x0001,    /* halves top and bottom, reports WM_VSCROLL; else left/right, WM_HSCROLL */
    SPS_HORZ_UNUSED = 0x0002, /* cleared at creation when SPS_VERTICAL is set; no effect */
    SPS_QUIETLIMIT = 0x0004,  /* a click that cannot move the value sends nothing */
    SPS_UPINCREASES = 0x0010, /* the upper (left) half increases; else the lower (right) half */
    SPS_BUDDY = 0x0020,       /* the value is shown in and read from a buddy edit */
    SPS_ALLOWEMPTY = 0x0040,  /* with SPS_BUDDY: an empty buddy is valid and means "no value" */
    SPS_ATTACH = 0x0080,      /* sits against the buddy's right side and draws its own border */
    SPS_NOCLAMP = 0x0100,     /* out-of-range values are reported (code 3), not clamped */
    SPS_NOTIFYSET = 0x0200,   /* a position set by SPM_SETPOS is notified like a click */
    SPS_KEEPFOCUS = 0x0400,   /* a click leaves the focus where it is */
    SPS_PARENTTEXT = 0x0800,  /* with SPS_BUDDY: the parent converts text and value (codes 4, 5) */
};

/* Messages (WM_USER + n). */
enum QvSpinMessage : unsigned {
    SPM_GETRANGE = 0x0401,     /* -> minimum low word, maximum high word */
    SPM_SETRANGE = 0x0402,     /* lParam: minimum low, maximum high -> old range, -1 when max < min */
    SPM_GETPOS = 0x0403,       /* -> position (signed 16 bits, sign-extended) */
    SPM_SETPOS = 0x0404,       /* wParam: value -> old position, -1 when unusable */
    SPM_GETBUDDY = 0x0405,     /* -> the buddy (a QWidget pointer) */
    SPM_SETBUDDY = 0x0406,     /* wParam: QWidget pointer of a QLineEdit -> old buddy */
    SPM_ISEMPTY = 0x0407,      /* -> 1 when the buddy is empty */
    SPM_SETEMPTY = 0x0408,     /* -> previous empty bit */
    SPM_ISOUTOFRANGE = 0x0409, /* -> out-of-range bit (SPS_NOCLAMP only) */
    SPM_SETVALUE = 0x040A,     /* wParam 0 = invalid text; lParam low word = value */
    SPM_GETSTEP = 0x040B,      /* -> +1 / -1 / 0 during codes 4 and 5 */
};

/* WM_HSCROLL / WM_VSCROLL codes (wParam). */
enum QvSpinScrollCode : int {
    SPN_SCROLL_UPPER = 0, /* click on the upper or left half */
    SPN_SCROLL_LOWER = 1, /* click on the lower or right half */
    SPN_SCROLL_SET = 5,   /* position set by SPM_SETPOS with SPS_NOTIFYSET */
};

/* WM_COMMAND codes (high word of lParam). */
enum QvSpinCommandCode : int {
    SPN_RANGECHANGED = 1,
    SPN_VALUECHANGED = 2, /* buddy mode */
    SPN_OUTOFRANGE = 3,   /* SPS_NOCLAMP */
    SPN_GETVALUE = 4,     /* SPS_PARENTTEXT: convert the buddy's text, answer with SPM_SETVALUE */
    SPN_SETTEXT = 5,      /* SPS_PARENTTEXT: write the position into the buddy */
    SPN_RELEASED = 6,     /* mouse button released or tracking cancelled */
};

/* Timer ids and periods of the repeat while a half is held down. */
enum QvSpinTimer : int {
    SPIN_TIMER_FIRST = 500,
    SPIN_TIMER_REPEAT = 501,
    SPIN_FIRST_DELAY_MS = 400,
    SPIN_REPEAT_MS = 50,
};

/* ---- QVMeter ---- */

enum QvMeterStyle : unsigned {
    MTS_SUNKEN = 0x0001, /* sunken frame and inset bar */
};

enum QvMeterMessage : unsigned {
    MTM_SETRANGE = 0x0400, /* wParam: range; no redraw */
    MTM_GETRANGE = 0x0401,
    MTM_SETPOS = 0x0402, /* wParam: position; redraws at once */
    MTM_GETPOS = 0x0403,
};

/* WM_GETDLGCODE answer of the meter: a static control. */
enum { QV_DLGC_STATIC = 0x0100 };

/* ---- QVStatusControl ---- */

enum QvStatusStyle : unsigned {
    STS_LEFT = 0x0000,
    STS_RIGHT = 0x0001,
    STS_CENTER = 0x0002,
    STS_ALIGNMASK = 0x0003,
    STS_FLAT = 0x0004,     /* no sunken frame, no inset */
    STS_CLIPTEXT = 0x0008, /* text drawn clipped at the top of its rectangle, not erased first */
};

/* WM_COMMAND codes of the status control. */
enum QvStatusCommandCode : int {
    STN_CLICKED = 1,
    STN_DBLCLK = 2,
};

enum { STATUS_MAX_TEXT = 512 };

#endif
