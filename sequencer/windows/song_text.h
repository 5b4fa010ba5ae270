// Texts of the song (track names, instrument names, text events) as the windows show them.
// Files carry 8-bit text without saying its encoding: newer files mostly UTF-8, older ones
// Windows-1252 ("Spår 1" as 53 70 E5 72 20 31). A text that is valid UTF-8 is shown as
// UTF-8, any other as Windows-1252; the song keeps the bytes themselves, so a name nobody
// edits is saved exactly as it was read.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace windows {

// The text shown for a song's bytes.
QString SongText(std::string_view bytes);

// The bytes stored for a typed text: UTF-8, at most maxBytes, never cut inside a character.
std::string SongBytes(const QString &text, size_t maxBytes);

} // namespace windows
