// Numbers of the sequencer's message texts and the call that installs its string table.
#pragma once

#include "platform/messages.h"

namespace sequencer {

// Makes the sequencer's numbered texts and its caption "Quaverly" the ones that
// ShowMessage and the other message routines use.
void InstallStringTable();

// Message numbers raised by the song model and its storage.
enum MessageId : unsigned {
    MSG_NO_FONTS = 8000,
    MSG_FILE_NOT_FOUND = 8001,
    MSG_NO_ROOM_FOR_EVENT = 8025,
    MSG_MISPLACED_TIME_SIG = 8034,
    MSG_BAD_RUNNING_STATUS = 8035,
    MSG_TRACK_TIMESIG_COUNT = 8036,
    MSG_UPDATE_TIMESIG_COUNT = 8038,
    MSG_TIME_OVERFLOW = 8039,
    MSG_STUCK_NOTES = 8040,
    MSG_INVALID_TIME_SIG = 8041,
    MSG_EVENT_TIME_BEFORE_OUTPUT = 8094,
    MSG_INVALID_STATUS_OUT = 8095,
    MSG_TONOTE_MEMFILE = 8096,
    MSG_UNDO_LOCK_FELL_OFF = 8111,
    MSG_UNDO_SUBHEAP_FELL_OFF = 8112,
    MSG_UNDO_SUBHEAP_NOT_LOCKED = 8113,
    MSG_UNDO_INS_FELL_OFF = 8114,
    MSG_UNDO_DEL_FELL_OFF = 8115,
    MSG_UNDO_DEL_CHANGED = 8116,
    MSG_NO_MEMORY = 8134,
    MSG_LOCK_NO_TRACK = 8135,
    MSG_LOCK_FAILED = 8136,
};

} // namespace sequencer
