// What the "ROL Patch Assignments" dialog shows and reads, without Qt.
#pragma once

#include <string>

#include "files/song_files.h"

namespace windows::roldlg {

enum : int {
    ID_INSTRUMENT_LIST = 1035,
    ID_PATCH_NUMBER = 1076,
};

// "%s\t%d\t%d": the instrument's name, its program as shown (plus the patch base, 0 or 1)
// and its row.
std::string RowText(const files::RolInstrumentRow &row, int index, int patchBase);
// The program for a typed patch number: the number less the patch base, limited to 0-127.
// Text that does not start with a number keeps the old program.
int ProgramFromText(const std::string &text, int patchBase, int oldProgram);

} // namespace windows::roldlg
