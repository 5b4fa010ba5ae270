// Follows the MIDI channels of a track's channel events: none, one, or several.
#pragma once

#include <cstdint>

#include "song/event_rec.h"

namespace song {

struct ChannelTracker {
    uint8_t state = CHANNELS_NONE;
    uint8_t channel = 0;

    void see(uint8_t status)
    {
        const uint8_t ch = status & 0x0F;
        if (state == CHANNELS_NONE) {
            state = CHANNELS_ONE;
            channel = ch;
        } else if (state == CHANNELS_ONE && ch != channel) {
            state = CHANNELS_SEVERAL;
        }
    }

    // A channel assigned in the Track List survives while the track has no channel events.
    void store(TrackRec &t) const
    {
        if (state == CHANNELS_NONE && t.channelUse == CHANNELS_ASSIGNED)
            return;
        t.channelUse = state;
        t.channel = state == CHANNELS_ONE ? channel : 0;
    }
};

} // namespace song
