// Numbers of the player's message texts and the call that installs its string table.
#pragma once

#include "platform/messages.h"

namespace player {

// Makes the player's numbered texts and its caption "Quaverly Player" the ones that
// ShowMessage and the other message routines use.
void InstallStringTable();

enum MessageId : unsigned {
    MSG_BAD_TIMEBASE_ENGINE = 100,
    MSG_NO_HEADER = 111,
    MSG_HEADER_TOO_SHORT = 112,
    MSG_UNSUPPORTED_FORMAT = 113,
    MSG_TOO_MANY_TRACKS = 114,
    MSG_BAD_TIMEBASE = 115,
    MSG_UNKNOWN_CHUNK = 116,
    MSG_NO_MEMORY = 117,
    MSG_READ_ERROR = 118,
    MSG_FILE_NOT_FOUND = 119,
    MSG_SEQUENCER_EVENTS = 120,
    MSG_ALBUM_NOT_FOUND = 121,
    MSG_ALBUM_IS_MIDI = 122,
    MSG_SONG_NOT_ADDED = 123,
    MSG_ALBUM_SONG_MISSING = 124,
    MSG_ALBUM_NOT_CREATED = 125,
    MSG_SONG_HAS_ERROR = 126,
    MSG_DROPPED_NOT_PLAYABLE = 127,
    MSG_ALBUM_ARGUMENT_MISSING = 128,
    MSG_ENGINE_MISSING = 129,
    MSG_ENGINE_INCOMPATIBLE = 130,
    MSG_CONFIGURE_FAILED = 131,
    MSG_SAVE_CHANGES = 132,
};

} // namespace player
