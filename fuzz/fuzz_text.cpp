// Fuzzes the text readers of the settings file: hexadecimal text and profile files.
// The first input byte picks the reader; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/hex_text.h"
#include "platform/profile.h"

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        // The abort is what turns a broken rule into a crash that the fuzzer records together with
        // its input.
        std::abort();
    }
}

void hexText(std::string_view text, uint8_t maxByte)
{
    // One byte gives a maximum of 0 to 255, so the 256-byte buffers below hold any allowed count.
    const uint32_t max = maxByte;
    uint8_t out[256];
    const platform::HexTextResult r = platform::ParseHexTextEx(text, out, max);
    check(r.count <= max, "count within the maximum");
    check(!r.invalid || r.count == 0, "an invalid text gives no bytes");
    // For an invalid text the count is 0, so the single digits are measured against the bytes
    // stored before the bad character.
    check(r.singleDigitBytes <= r.storedBeforeInvalid + r.count, "single digits are bytes");
    check(r.stopOffset <= text.size(), "stops inside the text");
    // A C string ends at its first zero byte, so the two readers can only be compared on a text
    // without one.
    if (text.find('\0') == std::string_view::npos) {
        const std::string z(text);
        check(ParseHexText(z.c_str(), out, max) == r.count, "the C reader agrees");
    }
    // An empty result has nothing to format, and an invalid one has no bytes that count.
    if (!r.invalid && r.count > 0) {
        // Formatting the bytes and reading them back gives the same bytes.
        const std::string again = platform::FormatHexText(out, r.count, " ");
        uint8_t back[256];
        check(ParseHexText(again.c_str(), back, max) == r.count, "formatted text reads back");
        for (uint32_t i = 0; i < r.count; ++i)
            check(back[i] == out[i], "same bytes");
    }
}

void profile(std::string_view text)
{
    platform::ProfileDocument doc = platform::ProfileDocument::fromText(text);
    // This has to hold for malformed text too: whatever the parser cannot use must still be kept
    // for writing back.
    check(doc.text() == text, "an untouched document writes back byte for byte");
    const auto sections = doc.sectionNames();
    for (const std::string &s : sections) {
        check(doc.hasSection(s), "a listed section is found");
        for (const std::string &k : doc.keyNames(s))
            check(doc.value(s, k).has_value(), "a listed key has a value");
    }
    if (!sections.empty()) {
        const std::string &s = sections.front();
        // The edits go to a copy, because the file routines further down still take their key
        // names from the unedited document.
        platform::ProfileDocument edited = doc;
        edited.setValue(s, "FuzzKey", "42");
        // Written as "FuzzKey" and read as "fuzzkey": key names match without regard to case.
        check(edited.value(s, "fuzzkey") == std::optional<std::string>("42"), "a written value reads back");
        edited.removeKey(s, "FuzzKey");
        check(!edited.value(s, "FuzzKey").has_value(), "a deleted key is gone");
        edited.removeSection(s);
        check(!edited.hasSection(s), "a deleted section is gone");
    }
    // The file routines over the same text.
    static const std::string path = "/tmp/qv_fuzz_profile_" + std::to_string(getpid()) + ".ini";
    // The name holds the process number, so fuzzers running side by side do not overwrite each
    // other's file. When it cannot be opened, this part is skipped.
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        char buf[64];
        // A null section asks for the list of section names, and a null key, as below, for the
        // keys of one section. The buffer is only 64 bytes, so longer lists also try the cutting
        // off.
        GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path.c_str());
        if (!sections.empty()) {
            GetPrivateProfileString(sections.front().c_str(), nullptr, "", buf, sizeof buf, path.c_str());
            for (const std::string &k : doc.keyNames(sections.front()))
                GetPrivateProfileInt(sections.front().c_str(), k.c_str(), -7, path.c_str());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two bytes come before the text: the first picks the reader by its lowest bit, the second is
    // the maximum for hexText. The bytes 00 04 followed by text read it as hexadecimal with at
    // most 4 bytes; 01 in front reads it as a profile, and the second byte is then ignored.
    if (size < 2)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);
    if (data[0] & 1)
        profile(text);
    else
        hexText(text, data[1]);
    return 0;
}
