// Which of the player window's commands and buttons are enabled, from the state they
// depend on: whether a song plays, whether the list is empty, whether an entry is
// selected. Plain rules, checked without a screen.
#pragma once

namespace player {

// Command and control ids of the main window.
enum CommandId : int {
    ID_SONG_LIST = 16,
    ID_ADD = 32,
    ID_PLAY = 64,
    ID_STOP = 80,
    ID_NEXT = 96,
    ID_PAUSE = 112,
    ID_TOTAL_TIME = 128,
    ID_PREVIOUS = 144,
    ID_RESET = 160,
    ID_LOOP = 200,
    ID_SHUFFLE = 204,
    CMD_NEW = 100,
    CMD_OPEN = 101,
    CMD_SAVE = 102,
    CMD_SAVE_AS = 103,
    CMD_CONFIGURE = 104,
    CMD_EXIT = 106,
    CMD_INSERT_SONG = 123,
    CMD_DELETE_SONG = 124,
    CMD_AUTO_RESET = 201,
    CMD_MINIMIZE = 202,
    CMD_DELAY = 203,
    CMD_ADVANCED = 205,
    CMD_QUICK_START = 300,
    CMD_HELP_INDEX = 301,
    CMD_KEYBOARD = 302,
    CMD_COMMANDS = 303,
    CMD_USING_HELP = 305,
    CMD_ABOUT = 306,
};

struct WindowState {
    bool playing = false;
    bool listEmpty = true;
    bool hasSelection = false;
};

// Whether the command or control with this id is enabled in that state.
inline bool CommandEnabled(int id, const WindowState &s)
{
    switch (id) {
    case CMD_NEW:
    case CMD_OPEN:
    case CMD_CONFIGURE:
    case CMD_INSERT_SONG:
    case CMD_ADVANCED:
    case ID_ADD:
        return !s.playing;
    case CMD_SAVE:
    case CMD_SAVE_AS:
        return !s.listEmpty;
    case CMD_DELETE_SONG:
        return !s.playing && s.hasSelection;
    case ID_PLAY:
        return !s.playing && !s.listEmpty;
    case ID_PREVIOUS:
    case ID_NEXT:
        return !s.listEmpty;
    case ID_STOP:
    case ID_PAUSE:
        return s.playing;
    default:
        return true;
    }
}

} // namespace player
