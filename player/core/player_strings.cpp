/*
 * Holds the player's numbered message texts and hands them, with the message box caption, to the
 * platform layer. Callers raise a message by number and pass the values for its placeholders, so
 * the kind and order of %s and %d in a text must match the arguments at each place that raises it.
 * Message 114, for example, takes the number of tracks loaded first and the total second.
 */
#include "player/core/player_strings.h"

#include <iterator>

namespace player {

namespace {

// Sorted by number.
const platform::StringEntry kStrings[] = {
    {100, "Sorry but Timebase of %d cannot be played.\nPlease use Quaverly to adjust the song\nbefore playing."},
    {111, "Missing MIDI file header.  Please load the song into Quaverly and save it."},
    {112, "Track header is too short.  Please load the song into Quaverly and save it."},
    {113, "Unsupported MIDI file format: %d.  Please use Quaverly to fix the song."},
    {114, "Only the first %d of %d tracks will be loaded"},
    {115, "Sorry, but a timebase of %d cannot be played.\nPlease use the Song Timebase command in Quaverly to change "
          "the timebase."},
    {116, "Unknown file chunk found.  Please use load the song into Quaverly and save it."},
    {117, "There's not enough memory available to load this song."},
    {118, "An error occured when reading the song.  Quaverly may be able to fix this."},
    {119, "Cannot find the file %s"},
    {120, "Track %d contains Quaverly events that cannot be played by this program.  Please use the Track "
          "Adjustments command in Quaverly to remove them."},
    {121, "Cannot find Album File: %s"},
    {122, "File %s is a MIDI file, not an Album!  Use the Add button to load MIDI files."},
    {123, "The MIDI File %s will not be added to the album."},
    {124, "The file %s included in the album no longer exists."},
    {125, "Sorry, but the album file %s cannot be created."},
    {126, "The MIDI File %s has an error which prevents it from being played."},
    {127, "The file %s cannot be played and was not added to the list."},
    {128, "The file %s included in the album no longer exists."},
    {129, "One of the files required to run Quaverly is not available.\nPlease reinstall from your original "
          "diskette."},
    {130, "An incompatible version of TONEWIRE.DLL has been loaded.  Please ensure there is only one copy of this "
          "file in the %s directory, and nowhere else."},
    {131, "An error occured configuring your MIDI devices.  Please run the File Configure command and select the "
          "devices to use."},
    {132, "Save Changes to Album?"},
};

} // namespace

// Messages raised by number rely on this table, so install it before code that may raise one, such
// as StartEngine.
void InstallStringTable()
{
    // The array has static storage, so the pointer stays valid until the program ends; std::size
    // takes in added rows without a count to maintain.
    platform::SetStringTable(kStrings, std::size(kStrings));
    // Window titles are built from their own literals in the playback code and do not follow this
    // caption.
    platform::SetMessageCaption("Quaverly Player");
}

} // namespace player
