/*
 * Packs values into payloads, moves the payloads over a stream socket as length-prefixed frames,
 * and unpacks them at the other end. The length travels in the machine's own byte order, so both
 * ends must run on the same kind of host. Some senders wait as long as the peer makes them, others
 * give up after a time limit. A socket should be read either by receiveFrame or by one
 * FrameReader, because the reader may already hold bytes that belong to later frames.
 */
#include "host_protocol.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tonewire {

namespace {
// Compared with the length field alone, so the four header bytes do not count towards it.
constexpr uint32_t kMaxFrame = 1u << 20; // the largest SysEx a client may send is far below
} // namespace

std::string runtimeFolder(std::string &why)
{
    std::string dir;
    // A variable that is set but empty counts as unset, and the next choice is tried.
    if (const char *d = std::getenv("TONEWIRE_RUNTIME_DIR"); d && *d)
        dir = d;
    else if (const char *x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        dir = std::string(x) + "/tonewire";
    else
        dir = "/tmp/tonewire-" + std::to_string(::getuid());
    // An existing folder is fine, as a later start finds the one made earlier. Only the last path
    // component is created, so a missing parent ends here.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + dir;
        return "";
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test too.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = dir + " is not a folder";
        return "";
    }
    // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700
    // & 077 leaves 0.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        why = dir + " must belong to this user and be closed to others (mode 0700)";
        return "";
    }
    return dir;
}

Writer &Writer::bytes(const void *data, size_t size)
{
    put(static_cast<uint32_t>(size));
    const auto *p = static_cast<const uint8_t *>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
}

Writer &Writer::text(const std::string &s) { return bytes(s.data(), s.size()); }

// On failure the position may already be past the length field, so the caller should abandon the
// payload rather than read on.
bool Reader::bytes(const uint8_t *&data, uint32_t &size)
{
    uint32_t n;
    if (!get(n) || m_pos + n > m_b.size())
        return false;
    data = m_b.data() + m_pos;
    size = n;
    m_pos += n;
    return true;
}

bool Reader::bytes(std::vector<uint8_t> &out)
{
    uint32_t n;
    if (!get(n) || m_pos + n > m_b.size())
        return false;
    out.assign(m_b.begin() + static_cast<long>(m_pos), m_b.begin() + static_cast<long>(m_pos + n));
    m_pos += n;
    return true;
}

bool Reader::text(std::string &out)
{
    std::vector<uint8_t> b;
    if (!bytes(b))
        return false;
    out.assign(b.begin(), b.end());
    return true;
}

namespace {
// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
bool readAll(int fd, uint8_t *p, size_t n)
{
    while (n) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed its end. Bytes read before that are of no use to the caller,
        // who just sees false.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
} // namespace

bool sendFrame(int fd, const std::vector<uint8_t> &payload)
{
    const uint32_t n = static_cast<uint32_t>(payload.size());
    // Header and payload are joined in one buffer so that they can leave in a single send.
    std::vector<uint8_t> frame(reinterpret_cast<const uint8_t *>(&n), reinterpret_cast<const uint8_t *>(&n) + 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return writeAll(fd, frame.data(), frame.size());
}

bool sendFrameBytes(int fd, const uint8_t *payload, uint32_t size)
{
    // Length and payload in one system call; what a full socket leaves is sent after.
    uint8_t header[4];
    std::memcpy(header, &size, 4);
    iovec parts[2] = {{header, 4}, {const_cast<uint8_t *>(payload), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t w;
    do
        w = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    while (w < 0 && errno == EINTR);
    if (w < 0)
        return false;
    size_t done = static_cast<size_t>(w);
    // The count covers header and payload together. If 2 bytes went out, the other 2 header bytes
    // are sent here and the payload starts at 0; if 10 went out, the header is done and the
    // payload resumes at 6.
    if (done < 4 && !writeAll(fd, header + done, 4 - done))
        return false;
    size_t into = done > 4 ? done - 4 : 0;
    return writeAll(fd, payload + into, size - into);
}

namespace {
// Writes head (may be empty) then body without waiting on a full socket for more than
// waitMs before the first byte, nor more than a second once part of them is out.
SendResult sendPartsWithin(int fd, const uint8_t *head, size_t headSize, const uint8_t *body, size_t bodySize,
                           int waitMs)
{
    const size_t total = headSize + bodySize;
    size_t done = 0;
    // Nothing out yet: give up after waitMs. Part of the bytes out: they must be finished.
    for (int waitedMs = 0;;) {
        iovec parts[2];
        int count = 0;
        if (done < headSize)
            parts[count++] = {const_cast<uint8_t *>(head) + done, headSize - done};
        size_t into = done > headSize ? done - headSize : 0;
        parts[count++] = {const_cast<uint8_t *>(body) + into, bodySize - into};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t w = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += static_cast<size_t>(w);
            if (done == total)
                return SendResult::Sent;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return SendResult::Broken; // the peer is gone
        // The first byte sent switches the limit to 1000 ms. With waitMs 0 a full socket gives
        // Busy after one attempt.
        const int limitMs = done ? 1000 : waitMs;
        if (waitedMs >= limitMs)
            return done ? SendResult::Broken : SendResult::Busy;
        pollfd p{fd, POLLOUT, 0};
        const int sliceMs = std::min(10, limitMs - waitedMs);
        ::poll(&p, 1, sliceMs);
        waitedMs += sliceMs;
    }
}
} // namespace

SendResult sendFrameWithin(int fd, const uint8_t *payload, uint32_t size, int waitMs)
{
    uint8_t header[4];
    std::memcpy(header, &size, 4);
    return sendPartsWithin(fd, header, 4, payload, size, waitMs);
}

SendResult sendBytesWithin(int fd, const uint8_t *bytes, size_t size, int waitMs)
{
    // With nothing to send, sendmsg would return 0, which the loop takes for no progress and would
    // end as Busy.
    if (size == 0)
        return SendResult::Sent;
    return sendPartsWithin(fd, nullptr, 0, bytes, size, waitMs);
}

bool receiveFrame(int fd, std::vector<uint8_t> &payload)
{
    uint32_t n;
    // The length is checked before the resize, so a nonsense value cannot cause a huge allocation.
    // Zero is refused because a payload has at least its operation byte.
    if (!readAll(fd, reinterpret_cast<uint8_t *>(&n), 4) || n == 0 || n > kMaxFrame)
        return false;
    payload.resize(n);
    return readAll(fd, payload.data(), n);
}

// Appends to what next has not yet taken, so call next until it returns None before filling again;
// otherwise the buffer keeps growing.
bool FrameReader::fill(int fd)
{
    if (m_start > 0 && m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    size_t had = m_buffer.size();
    m_buffer.resize(had + kReadSize);
    ssize_t r;
    do
        r = ::recv(fd, m_buffer.data() + had, kReadSize, 0);
    while (r < 0 && errno == EINTR);
    // Cuts the buffer back to what really arrived; an error counts as 0 bytes and restores the old
    // size.
    m_buffer.resize(had + static_cast<size_t>(std::max<ssize_t>(r, 0)));
    return r > 0;
}

FrameReader::Next FrameReader::next(std::vector<uint8_t> &frame)
{
    size_t have = m_buffer.size() - m_start;
    if (have < 4)
        return Next::None;
    uint32_t n;
    std::memcpy(&n, m_buffer.data() + m_start, 4);
    // Nothing is consumed here, so further calls give Bad again and the connection has to be
    // dropped.
    if (n == 0 || n > kMaxFrame)
        return Next::Bad;
    if (have < 4 + size_t(n))
        return Next::None;
    frame.assign(m_buffer.begin() + static_cast<long>(m_start + 4),
                 m_buffer.begin() + static_cast<long>(m_start + 4 + n));
    m_start += 4 + n;
    // Waits until the taken part outweighs the rest, so each move is cheaper than what it frees:
    // with m_start 70000 of 130000 bytes, 60000 are moved.
    if (m_start > kReadSize && m_start * 2 > m_buffer.size()) {
        // Keep the buffer from growing: drop what was taken.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(m_start));
        m_start = 0;
    }
    return Next::Frame;
}

bool peerCredentials(int fd, uint32_t &uid, int32_t &pid)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    // For a connected local socket the kernel recorded these values when the connection was made;
    // the peer does not supply them in a message.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    uid = cred.uid;
    pid = cred.pid;
    return true;
}

// Fields carry no tags, so getFailure must read them in exactly this order and with the same
// types.
void putFailure(Writer &w, const OpenFailure &f)
{
    w.put(f.failed).put(f.driverResult).put(f.input).put(f.mapper).put(f.capsReadable).text(f.deviceName);
}

bool getFailure(Reader &r, OpenFailure &f)
{
    return r.get(f.failed) && r.get(f.driverResult) && r.get(f.input) && r.get(f.mapper) && r.get(f.capsReadable) &&
           r.text(f.deviceName);
}

void putTables(Writer &w, const DeviceTables &t)
{
    w.put(static_cast<uint32_t>(t.outputs.size()));
    for (auto &e : t.outputs)
        w.put(e);
    w.put(static_cast<uint32_t>(t.inputs.size()));
    for (auto &e : t.inputs)
        w.put(e);
}

bool getTables(Reader &r, DeviceTables &t)
{
    uint32_t n;
    // The count comes from the peer and is bounded before it sizes the vector. On any failure the
    // tables may be left partly filled.
    if (!r.get(n) || n > kMaxDevices)
        return false;
    t.outputs.resize(n);
    for (auto &e : t.outputs)
        if (!r.get(e))
            return false;
    if (!r.get(n) || n > kMaxDevices)
        return false;
    t.inputs.resize(n);
    for (auto &e : t.inputs)
        if (!r.get(e))
            return false;
    return true;
}

} // namespace tonewire
