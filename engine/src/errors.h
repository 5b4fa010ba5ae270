// The engine's last-error code and the texts X13 hands out. Any thread.
#pragma once

#include <cstdint>

namespace tonewire {

// Text of code (0..32); null for codes outside the table.
const char *errorText(int code);

// What a rejected command string reports in place of the generic text of code 30.
constexpr const char *kCommandRefusedText = "Command strings are not supported by this engine.";

// The last error: one code shared by every export.
void setLastError(int code);
int lastError();
// Returns the code and resets it to 0.
int takeLastError();
// Text kept for code 30 (at most 256 characters); returned by X13 instead of the table.
void setCommandErrorText(const char *text);
// Copies the text for code into buf as X13 does: code 30 gives the kept command text,
// others the table text; an unknown code leaves an empty text.
void copyErrorText(int code, char *buf, int size);

} // namespace tonewire
