#include "windows/song_text.h"

#include <cstdint>

namespace windows {

namespace {

// Windows-1252 bytes 0x80-0x9F; the other bytes are the Latin-1 characters of their value.
// The five bytes the code page leaves undefined show as themselves (C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot start one.
int sequenceLength(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the n bytes at p form one well-formed UTF-8 character (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool wellFormed(const uint8_t *p, int n)
{
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return false;
    if (n == 3) {
        if (p[0] == 0xE0 && p[1] < 0xA0)
            return false;
        if (p[0] == 0xED && p[1] >= 0xA0)
            return false;
    }
    if (n == 4) {
        if (p[0] == 0xF0 && p[1] < 0x90)
            return false;
        if (p[0] == 0xF4 && p[1] >= 0x90)
            return false;
    }
    return true;
}

// The length of the text if it is UTF-8, or of its UTF-8 part when only the last character
// was cut short (names are kept in a fixed number of bytes); npos when it is not UTF-8. A
// cut-off tail counts as UTF-8 only after a whole multi-byte character: a Windows-1252 text
// such as "Caf\xE9" also ends in what looks like the start of one.
size_t utf8Length(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t i = 0;
    bool multiByteSeen = false;
    while (i < bytes.size()) {
        const int n = sequenceLength(p[i]);
        if (n == 0)
            return std::string_view::npos;
        if (i + size_t(n) > bytes.size()) {
            // A cut-off last character: acceptable only if what there is of it fits.
            const int have = int(bytes.size() - i);
            if (!multiByteSeen)
                return std::string_view::npos;
            for (int k = 1; k < have; ++k)
                if ((p[i + size_t(k)] & 0xC0) != 0x80)
                    return std::string_view::npos;
            return i;
        }
        if (!wellFormed(p + i, n))
            return std::string_view::npos;
        multiByteSeen = multiByteSeen || n > 1;
        i += size_t(n);
    }
    return i;
}

} // namespace

QString SongText(std::string_view bytes)
{
    const size_t utf8 = utf8Length(bytes);
    if (utf8 != std::string_view::npos)
        return QString::fromUtf8(bytes.data(), qsizetype(utf8));
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (char c : bytes) {
        const auto b = uint8_t(c);
        text += QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

std::string SongBytes(const QString &text, size_t maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    size_t n = std::min(size_t(utf8.size()), maxBytes);
    // Back up to the start of a character.
    while (n > 0 && n < size_t(utf8.size()) && (uint8_t(utf8[qsizetype(n)]) & 0xC0) == 0x80)
        --n;
    return std::string(utf8.constData(), n);
}

} // namespace windows
