// The Track menu: each command asks for its parameters in its dialog and then changes the
// selected tracks (or the current one) as one undo step, under the hourglass, with the
// status-row meter counting the tracks.
#include <QApplication>

#include "platform/messages.h"
#include "song/track_operations.h"
#include "windows/frame/main_frame.h"
#include "windows/track_dialogs/track_dialogs.h"

namespace windows {

namespace {

// The hourglass while a command changes tracks, and the meter given back afterwards.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so this push needs exactly one matching pop. The
    // destructor supplies it on every way out of the scope, an exception included.
    explicit BusyCursor(MainFrame &frame) : m_frame(frame) { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor()
    {
        m_frame.ShowProgress(0, 0, false);
        QApplication::restoreOverrideCursor();
    }
    // A copy would pop the cursor stack a second time and could remove an hourglass that another
    // piece of code had set.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    MainFrame &m_frame;
};

} // namespace

// True means that the id was taken here, not that a track changed: a cancelled dialog also gives
// true.
bool MainFrame::trackCommand(int id)
{
    // Tested before the switch, so no dialog opens and no track is touched while the flag is set.
    if (busy)
        return true;
    const auto help = [this, id] { showHelp(id); };
    const auto progress = [this](int done, int total) { ShowProgress(uint16_t(done), total, false); };
    // Runs op on every selected track as one undo step.
    const auto onSelected = [&](const std::function<int(int)> &op) {
        // Callers reach this only after their dialog was accepted, so the hourglass does not cover
        // the dialog itself.
        BusyCursor hourglass(*this);
        song::ApplyToSelectedTracks(m_song, op, progress);
    };
    song::Song &s = m_song;
    switch (id) {
    case CMD_CHANGE_CHANNEL: {
        ChangeChannelDialog d(s, *m_trackDialogs, this, help);
        // The dialog stays alive until the case ends, because the lambda holds it by reference and
        // reads its fields again for each track.
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) {
                song::ChangeChannel(s, t, d.from(), d.through(), d.to());
                return 0;
            });
        return true;
    }
    case CMD_CLEAR_SECTION: {
        ClearSectionDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) {
                song::ClearSection(s, t, d.from(), d.to());
                return 0;
            });
        return true;
    }
    case CMD_FILTER_CHANNEL: {
        FilterChannelDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) {
                // The dialog's channel numbers are one higher than those FilterChannel takes:
                // first 1 and last 16 are passed as 0 and 15.
                song::FilterChannel(s, t, d.first() - 1, d.last() - 1);
                return 0;
            });
        return true;
    }
    case CMD_FILTER_EVENTS: {
        FilterEventsDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted) {
            const auto types = d.typeNibbles();
            onSelected([&](int t) {
                // One call per type and track: two types over three selected tracks make six
                // calls. An empty list filters nothing.
                for (uint8_t type : types)
                    song::FilterEvents(s, t, type);
                return 0;
            });
        }
        return true;
    }
    case CMD_TRACK_INFO:
        // The current row can lie past the last track. With 5 tracks, rows 0 to 4 open the dialog;
        // row 5 does nothing, yet the command counts as handled.
        if (s.currentTrack < s.trackCount) {
            TrackInfoDialog d(s, *m_trackDialogs, s.currentTrack, this, help);
            d.exec();
        }
        return true;
    case CMD_MERGE_TRACKS: {
        MergeTracksDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted) {
            // Cleared first, so tracks beyond the end of the dialog's list are not merged.
            bool sources[song::kMaxTracks] = {};
            const auto chosen = d.sources();
            // The second bound keeps a longer list from writing past the array.
            for (size_t i = 0; i < chosen.size() && i < size_t(song::kMaxTracks); ++i)
                sources[i] = chosen[i];
            BusyCursor hourglass(*this);
            song::MergeTracks(s, sources, d.target(), d.deleteSources(), progress);
        }
        return true;
    }
    case CMD_QUANTIZE: {
        QuantizeDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) { return song::Quantize(s, t, d.interval(), d.mode()); });
        return true;
    }
    case CMD_REPLICATE: {
        ReplicateDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) { return song::Replicate(s, t, d.from(), d.to(), d.start(), d.count()); });
        return true;
    }
    case CMD_SPLIT:
        // Split works on the current track alone and ignores the selection, so it opens its own
        // undo step instead of using onSelected.
        if (s.currentTrack < s.trackCount) {
            SplitTrackDialog d(s, *m_trackDialogs, this, help);
            if (d.exec() == QDialog::Accepted) {
                BusyCursor hourglass(*this);
                s.UndoBegin(false);
                const int result = song::Split(s, s.currentTrack, d.mode(), d.splitNote());
                // Closed before the result is looked at, so a failed split does not leave the undo
                // step open.
                s.UndoEnd();
                // A nonzero result is itself the id of the message to show.
                if (result)
                    platform::ShowMessage(unsigned(result));
                // Sent after a failure as well, once the undo step is closed.
                s.notify(song::SongChanged, 0);
            }
        }
        return true;
    case CMD_TRANSFORM: {
        TransformDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) {
                return song::Transform(s, t, d.field(), d.controller(), d.add(), d.multiply(), d.divide());
            });
        return true;
    }
    case CMD_TRANSPOSE: {
        TransposeDialog d(s, *m_trackDialogs, this, help);
        if (d.exec() == QDialog::Accepted)
            onSelected([&](int t) {
                // The dialog's choice decides which fields count: key and steps, or a plain number
                // of semitones.
                if (d.inKey())
                    song::TransposeInKey(s, t, d.keyIndex(), d.steps());
                else
                    song::TransposeSemitones(s, t, d.semitones());
                return 0;
            });
        return true;
    }
    default:
        return false;
    }
}

} // namespace windows
