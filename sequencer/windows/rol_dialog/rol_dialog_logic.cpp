/*
 * Turns a ROL instrument row into tab-separated text for the dialog's list, and a typed patch
 * number back into a program.
 */
#include "windows/rol_dialog/rol_dialog_logic.h"

#include <algorithm>
#include <cctype>

namespace windows::roldlg {

std::string RowText(const files::RolInstrumentRow &row, int index, int patchBase)
{
    return row.name + "\t" + std::to_string(row.program + patchBase) + "\t" + std::to_string(index);
}

int ProgramFromText(const std::string &text, int patchBase, int oldProgram)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return oldProgram;
    // The cap keeps a long run of digits from overflowing while the end result stays 127. With
    // base 1, "129" becomes 128 and is clamped to 127.
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), 100000L);
    if (negative)
        value = -value;
    return int(std::clamp(value - patchBase, 0L, 127L));
}

} // namespace windows::roldlg
