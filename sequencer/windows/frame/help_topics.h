// The help topics of the sequencer, as HTML for the help window.
//
// Keys is written from the accelerator tables and Commands from the menu table and the
// status-line help texts, so both follow the program. Quick Start, Procedures and Using
// Help are written by hand and live as HTML files in the "help" folder beside the program.
#pragma once

#include <QString>

namespace windows {

// Help menu contexts: the topics are opened at the command id that shows them.
enum HelpContext : int {
    HELP_QUICK_START = 193,
    HELP_INDEX = 194,
    HELP_KEYS = 195,
    HELP_COMMANDS = 196,
    HELP_PROCEDURES = 197,
    HELP_USING_HELP = 199,
};

// The topic shown at a context: 0 and 194 the index, 193 and 195-199 the Help menu's
// topics, any other command id that command's entry of Commands.
QString HelpTopic(int context);

QString HelpIndexTopic();
QString KeysTopic();
QString CommandsTopic();

// The folder of the hand-written topics: "help" beside the program.
QString HelpFolder();

// The link that opens the topic at a context ("help:195"), and its reverse (0 when the
// link is not one of ours).
QString HelpLink(int context);
int HelpLinkContext(const QString &link);

} // namespace windows
