/*
 * Turns a message format and typed arguments into finished text and hands it to whoever shows it.
 * A format carries either its own text or the id of a string table entry. RaiseMessage and
 * RaiseFatal both go through prepareText, which resolves the format, expands it with FormatText
 * and leaves the result in one shared buffer for the presenter. Presenter, string table, caption
 * and fatal hook are plain globals without a lock, and the setters replace them for all later
 * calls.
 */
#include "platform/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Null selects the stderr fallback in presenter(). The object is only pointed to and never deleted
// here, so it must outlive its use.
MessagePresenter *g_presenter = nullptr;
// Must be sorted by ascending id, because LoadString searches it by halving. The table is not
// copied.
const StringEntry *g_strings = nullptr;
size_t g_stringCount = 0;
void (*g_fatalHook)() = nullptr;
char g_caption[64] = "Quaverly";
// TextBuffer() hands this out, so a caller may fill it and then raise it as the format.
char g_textBuffer[kTextBufferSize];
char g_loadBuffer[kTextBufferSize];

// Never waits for input: a yes/no question is answered Yes at once, anything else Ok.
class StderrPresenter : public MessagePresenter {
public:
    MessageAnswer present(MessageKind kind, const char *caption, const char *text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return kind == MessageKind::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *text) override
    {
        std::fprintf(stderr, "%s: %s\n", g_caption, text);
        std::exit(1);
    }
};

MessagePresenter &presenter()
{
    static StderrPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

// Appends one converted field with padding to out.
struct Output {
    char *out;
    size_t cap; // usable characters (without the terminator)
    // Goes on counting past cap, so readers must take the smaller of len and cap.
    size_t len = 0;
    void put(char c)
    {
        if (len < cap)
            out[len] = c;
        ++len;
    }
    void field(const char *s, size_t n, int width, bool left, char pad)
    {
        size_t w = width > 0 ? static_cast<size_t>(width) : 0;
        // Worked out before the sign is split off: "-5" with width 4 and pad '0' has fill 2 and
        // comes out as "-005".
        size_t fill = w > n ? w - n : 0;
        // Zero padding goes after a minus sign.
        if (!left && pad == '0' && n > 0 && *s == '-') {
            put('-');
            ++s;
            --n;
        }
        if (!left)
            for (size_t i = 0; i < fill; ++i)
                put(pad);
        for (size_t i = 0; i < n; ++i)
            put(s[i]);
        if (left)
            for (size_t i = 0; i < fill; ++i)
                put(' ');
    }
};

const char *loadFormat(MessageFormat format)
{
    if (format.text)
        return format.text;
    // An unknown id and an entry with empty text both return 0, and both end in the fallback text.
    if (LoadString(format.id, g_loadBuffer, kTextBufferSize) == 0)
        return kStringTableFallback;
    return g_loadBuffer;
}

// Fills the shared text buffer, unless the format is that buffer already.
void prepareText(MessageFormat format, const MessageArg *args, size_t argCount)
{
    const char *fmt = loadFormat(format);
    // Text already in the shared buffer is shown as it stands: its percent signs are not expanded
    // and args are ignored.
    if (fmt == g_textBuffer)
        return;
    // Built in a separate buffer because an argument may point into g_textBuffer, which would
    // otherwise be overwritten while it is being read.
    char tmp[kTextBufferSize];
    FormatText(tmp, sizeof tmp, fmt, args, argCount);
    std::memcpy(g_textBuffer, tmp, sizeof tmp);
}

} // namespace

void SetMessagePresenter(MessagePresenter *p)
{
    g_presenter = p;
}

MessagePresenter *CurrentMessagePresenter()
{
    return g_presenter;
}

void SetMessageCaption(const char *caption)
{
    std::snprintf(g_caption, sizeof g_caption, "%s", caption ? caption : "");
}

void SetStringTable(const StringEntry *entries, size_t count)
{
    g_strings = entries;
    g_stringCount = count;
}

int LoadString(unsigned id, char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    // Cleared first, so that each failing return below leaves an empty string.
    buf[0] = 0;
    const StringEntry *end = g_strings + g_stringCount;
    // Finds the first entry whose id is not below the wanted one, so a gap in the ids must still
    // be ruled out by comparing e->id.
    const StringEntry *e =
        std::lower_bound(g_strings, end, id, [](const StringEntry &a, unsigned b) { return a.id < b; });
    if (!g_strings || e == end || e->id != id || !e->text)
        return 0;
    std::snprintf(buf, static_cast<size_t>(size), "%s", e->text);
    return static_cast<int>(std::strlen(buf));
}

void SetFatalExitHook(void (*hook)())
{
    g_fatalHook = hook;
}

char *TextBuffer()
{
    return g_textBuffer;
}

int FormatText(char *out, size_t outSize, const char *format, const MessageArg *args, size_t argCount)
{
    // One place is kept for the terminator. With outSize 0 nothing is written at all.
    Output o{out, outSize > 0 ? outSize - 1 : 0};
    size_t next = 0;
    // When the arguments run out, numbers print as 0, %c as a blank and %s as nothing. An argument
    // of the wrong kind prints the same way but is still used up.
    auto nextArg = [&]() -> const MessageArg * { return next < argCount ? &args[next++] : nullptr; };
    for (const char *p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        const char *start = p++;
        bool left = false;
        char pad = ' ';
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                pad = '0';
            else
                break;
        }
        int width = 0;
        // Clamping at each digit keeps the product from overflowing: "999" goes 9, 99, 200.
        while (*p >= '0' && *p <= '9')
            width = std::min(width * 10 + (*p++ - '0'), 200);
        bool isLong = false;
        if (*p == 'l') {
            isLong = true;
            ++p;
        }
        char buf[32];
        int n = 0;
        const MessageArg *a = nullptr;
        switch (*p) {
        case '%':
            o.put('%');
            continue;
        case 'd':
        case 'i':
            a = nextArg();
            n = std::snprintf(buf, sizeof buf, "%lld",
                              static_cast<long long>(isLong ? static_cast<int32_t>(a && !a->isText ? a->number : 0)
                                                            : static_cast<int>(a && !a->isText ? a->number : 0)));
            break;
        case 'u':
            a = nextArg();
            n = std::snprintf(buf, sizeof buf, "%llu",
                              static_cast<unsigned long long>(static_cast<uint32_t>(a && !a->isText ? a->number : 0)));
            break;
        case 'x':
        case 'X':
            a = nextArg();
            n = std::snprintf(buf, sizeof buf, *p == 'x' ? "%x" : "%X",
                              static_cast<unsigned>(static_cast<uint32_t>(a && !a->isText ? a->number : 0)));
            break;
        case 'c':
            a = nextArg();
            buf[0] = static_cast<char>(a && !a->isText ? a->number : ' ');
            n = 1;
            break;
        case 's': {
            a = nextArg();
            const char *s = a && a->isText && a->text ? a->text : "";
            // Goes straight to the output, as text may be longer than buf. The '0' flag has no
            // effect on strings.
            o.field(s, std::strlen(s), width, left, ' ');
            continue;
        }
        default:
            // Not a known placeholder: shown as it stands.
            for (const char *q = start; q <= p && *q; ++q)
                o.put(*q);
            // The format ended inside a placeholder. Stepping back lets the loop's ++p land on the
            // terminator instead of beyond it.
            if (!*p)
                --p;
            continue;
        }
        o.field(buf, static_cast<size_t>(std::max(n, 0)), width, left, pad);
    }
    if (outSize > 0)
        out[std::min(o.len, o.cap)] = 0;
    // The number of characters stored, not the length the full text would have needed.
    return static_cast<int>(std::min(o.len, o.cap));
}

MessageAnswer RaiseMessage(MessageKind kind, MessageFormat format, const MessageArg *args, size_t argCount)
{
    prepareText(format, args, argCount);
    return presenter().present(kind, g_caption, g_textBuffer);
}

void RaiseFatal(MessageFormat format, const MessageArg *args, size_t argCount)
{
    prepareText(format, args, argCount);
    // Runs after the text is prepared but before it is shown, so a hook must leave the shared
    // buffer alone.
    if (g_fatalHook)
        g_fatalHook();
    presenter().fatalExit(g_textBuffer);
    std::abort(); // a presenter's fatal exit must not return
}

} // namespace platform
