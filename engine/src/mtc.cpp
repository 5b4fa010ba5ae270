/*
 * Rebuilds MIDI time code from nibbles that arrive one at a time and tracks whether the signal
 * still holds. quarterFrame gathers the pieces, locks when piece 7 ends a run whose piece 0 was
 * timed, then checks order and spacing. query reads the result and is also where silence is
 * noticed, since no piece arrives to reveal it. Both change the same state under m_lock, and a
 * lost lock stays lost until reset.
 */
#include "mtc.h"

#include <mutex>

namespace tonewire {

namespace {
constexpr int kErrLost = 28;
constexpr int kErrWaiting = 29;
// A time code older than this since its last piece 0 means the signal has stopped.
constexpr int64_t kFreshMs = 400;
// A regaining lock may still answer this long after its deadline.
constexpr int64_t kRegainGraceMs = 50;
} // namespace

int32_t MtcFollower::nominalMs(uint8_t rateBits)
{
    // Two frames at 24, 25, 30 drop-frame and 30 frames per second.
    static const int32_t periods[4] = {83, 80, 67, 66};
    return periods[rateBits & 3];
}

// Piece 7 lands in the top four bits and piece 0 in the lowest: pieces 0 to 7 holding 5, 1, 0, 0,
// 0, 0, 1, 6 give 0x61000015.
uint32_t MtcFollower::assemble() const
{
    uint32_t code = 0;
    for (int p = 7; p >= 0; --p)
        code = (code << 4) | (m_pieces[p] & 0x0F);
    return code;
}

void MtcFollower::reset()
{
    std::lock_guard<SpinLock> guard(m_lock);
    m_state = Waiting;
    m_lastPiece = -1;
    m_piece0Ms = -1;
    m_haveLockPoint = false;
    m_driftSumMs = 0;
    m_driftCount = 0;
}

MtcFollower::State MtcFollower::state()
{
    std::lock_guard<SpinLock> guard(m_lock);
    return m_state;
}

bool MtcFollower::quarterFrame(uint8_t data, int64_t t, bool waitForNewLock)
{
    std::lock_guard<SpinLock> guard(m_lock);
    const int piece = (data >> 4) & 7;
    const bool inSequence = m_lastPiece < 0 || piece == ((m_lastPiece + 1) & 7);
    // The rate is in bits 1 and 2 of piece 7: a nibble of 6 gives index 3, so 66 ms.
    const int32_t nominal = nominalMs(uint8_t(m_pieces[7] >> 1));
    switch (m_state) {
    case Lost:
        return false;
    case Regaining:
        if (t > m_regainDeadlineMs) {
            m_state = Lost;
            return true;
        }
        [[fallthrough]];
    case Waiting:
        // A gap forgets the timed piece 0, so 0, 1, 2, 4, 5, 6, 7 reaches piece 7 without locking.
        if (!inSequence)
            m_piece0Ms = -1;
        if (piece == 0)
            m_piece0Ms = t;
        m_pieces[piece] = data & 0x0F;
        m_lastPiece = piece;
        if (piece == 7 && m_piece0Ms >= 0) {
            m_state = Locked;
            m_timeCode = assemble();
            // Only the first lock since reset sets the lock point; a relock leaves it alone.
            if (!m_haveLockPoint) {
                m_haveLockPoint = true;
                m_lockCode = m_timeCode;
                m_lockMs = m_piece0Ms;
            }
        }
        return false;
    case Locked:
    default:
        break;
    }
    if (!inSequence) {
        m_lastPiece = piece;
        m_piece0Ms = -1;
        if (waitForNewLock) {
            m_state = Waiting;
            return false;
        }
        m_state = Lost;
        return true;
    }
    m_pieces[piece] = data & 0x0F;
    m_lastPiece = piece;
    if (piece == 0) {
        // With the last piece 0 at 1000 and a nominal 66, one at 1068 drifts by 2 and keeps the
        // lock; one at 1080 drifts by 14 and breaks it.
        const int64_t drift = t - m_piece0Ms - nominal;
        if (drift >= -3 && drift <= 3) {
            m_piece0Ms = t;
            m_driftSumMs += drift;
            ++m_driftCount;
        } else if (!waitForNewLock) {
            m_state = Regaining;
            // Counted from the previous piece 0, so it is computed before m_piece0Ms moves: 1000 +
            // 8 * 66 = 1528. The new piece 0 opens the run that may relock.
            m_regainDeadlineMs = m_piece0Ms + 8 * nominal;
            m_piece0Ms = t;
        } else {
            m_state = Waiting;
            m_piece0Ms = t;
        }
    } else if (piece == 7) {
        m_timeCode = assemble();
        if (!m_haveLockPoint) {
            m_haveLockPoint = true;
            m_lockCode = m_timeCode;
            m_lockMs = m_piece0Ms;
        }
    }
    return false;
}

MtcFollower::Answer MtcFollower::query(int what, int64_t now, bool waitForNewLock)
{
    std::lock_guard<SpinLock> guard(m_lock);
    Answer a;
    switch (what) {
    case 5:
        a.value = m_driftCount ? int32_t(m_driftSumMs * 1000 / m_driftCount) : 0;
        return a;
    case 6:
    case 7:
        if (!m_haveLockPoint) {
            a.error = kErrWaiting;
            return a;
        }
        a.value = what == 6 ? int32_t(m_lockMs) : int32_t(m_lockCode);
        return a;
    default:
        break;
    }
    switch (m_state) {
    case Locked:
        if (now - m_piece0Ms < kFreshMs) {
            a.value = int32_t(m_timeCode);
        } else if (waitForNewLock) {
            m_state = Waiting;
            m_lastPiece = -1;
            a.error = kErrWaiting;
        } else {
            // The stop is reported once: later queries find Lost and return the error alone.
            m_state = Lost;
            a.error = kErrLost;
            a.stop = true;
        }
        return a;
    case Regaining:
        if (now <= m_regainDeadlineMs + kRegainGraceMs) {
            a.value = int32_t(m_timeCode);
        } else {
            m_state = Lost;
            a.error = kErrLost;
            a.stop = true;
        }
        return a;
    case Lost:
        a.error = kErrLost;
        return a;
    case Waiting:
    default:
        a.error = kErrWaiting;
        return a;
    }
}

} // namespace tonewire
