// Messages to the user. Every text the program shows goes through ShowMessage,
// AskOkCancel, AskYesNo or InternalError, given either the number of a text in the
// program's string table or a format text, plus the values for its placeholders. The
// result is formatted into one shared 256-character text buffer and handed to the
// presenter, which shows it (a message box in the windowed program; tests script it).
//
// Placeholders are those of the classic window-system formatter: %d %i %u %ld %lu %x %X
// %lx %lX %c %s %%, with optional '-' and '0' flags and a width ("%02X", "%03ld").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/export.h"

namespace platform {

enum class MessageKind { Information, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Shows messages. The windowed program installs one that opens message boxes owned by
// the active window; tests install one that records the texts and scripts answers.
class QV_PLATFORM_API MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual MessageAnswer present(MessageKind kind, const char *caption, const char *text) = 0;
    // Shows the text and ends the program. Must not return; a test presenter may throw.
    [[noreturn]] virtual void fatalExit(const char *text) = 0;
};

// Without an installed presenter, texts go to standard error, questions are answered
// with OK or Yes, and a fatal exit ends the process with status 1.
QV_PLATFORM_API void SetMessagePresenter(MessagePresenter *presenter);
QV_PLATFORM_API MessagePresenter *CurrentMessagePresenter();
QV_PLATFORM_API void SetMessageCaption(const char *caption);

// The program's string table: numbered texts. A table is a sorted array of entries.
struct StringEntry {
    unsigned id;
    const char *text;
};
QV_PLATFORM_API void SetStringTable(const StringEntry *entries, size_t count);
// Copies string id into buf (at most size - 1 characters and a zero); returns the number
// of characters copied, 0 when the table has no such string.
QV_PLATFORM_API int LoadString(unsigned id, char *buf, int size);

// Runs before a fatal exit: the program shuts down its engine client there.
QV_PLATFORM_API void SetFatalExitHook(void (*hook)());

// One formatting argument: an integer or a text.
struct MessageArg {
    bool isText = false;
    int64_t number = 0;
    const char *text = nullptr;

    MessageArg(const char *s) : isText(true), text(s) {}
    MessageArg(char *s) : isText(true), text(s) {}
    MessageArg(const std::string &s) : isText(true), text(s.c_str()) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    MessageArg(T v) : number(static_cast<int64_t>(v)) {}
};

// A message given by string number or by format text.
struct MessageFormat {
    unsigned id = 0;
    const char *text = nullptr;
    MessageFormat(int stringId) : id(static_cast<unsigned>(stringId)) {}
    MessageFormat(unsigned stringId) : id(stringId) {}
    MessageFormat(const char *formatText) : text(formatText) {}
};

constexpr int kTextBufferSize = 256;
constexpr const char *kStringTableFallback = "Error loading from String Table!";

// The shared text buffer. A caller may put a finished text here and pass TextBuffer() as
// the format: it is then shown as it stands, without formatting (percent signs survive).
QV_PLATFORM_API char *TextBuffer();

// Formats into out (always zero-terminated when outSize > 0); returns the length.
QV_PLATFORM_API int FormatText(char *out, size_t outSize, const char *format, const MessageArg *args,
                               size_t argCount);

QV_PLATFORM_API MessageAnswer RaiseMessage(MessageKind kind, MessageFormat format, const MessageArg *args,
                                           size_t argCount);
[[noreturn]] QV_PLATFORM_API void RaiseFatal(MessageFormat format, const MessageArg *args, size_t argCount);

// Information box with OK. Returns the button pressed.
template <typename... A> MessageAnswer ShowMessage(MessageFormat format, const A &...args)
{
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    return RaiseMessage(MessageKind::Information, format, list, sizeof...(A));
}

// OK/Cancel question. True when the user refused (Cancel): the caller abandons.
template <typename... A> bool AskOkCancel(MessageFormat format, const A &...args)
{
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    return RaiseMessage(MessageKind::OkCancel, format, list, sizeof...(A)) != MessageAnswer::Ok;
}

// Yes/No question. True unless the user answered Yes: the caller abandons.
template <typename... A> bool AskYesNo(MessageFormat format, const A &...args)
{
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    return RaiseMessage(MessageKind::YesNo, format, list, sizeof...(A)) != MessageAnswer::Yes;
}

// A broken internal invariant: shows the text, shuts the engine client down and ends the
// program. Never returns.
template <typename... A> [[noreturn]] void InternalError(MessageFormat format, const A &...args)
{
    const MessageArg list[] = {MessageArg(args)..., MessageArg(0)};
    RaiseFatal(format, list, sizeof...(A));
}

} // namespace platform
