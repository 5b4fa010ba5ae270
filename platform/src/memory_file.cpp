/*
 * Gives disk files and global memory blocks the same read, write and seek behaviour, with m_kind
 * choosing the path. The open functions first close whatever was open, so one object can be
 * reused. Disk reads go through a buffer that is refilled at the logical position, while disk
 * writes go straight to the C stream. Blocks are held by handle and their address is fetched again
 * for each transfer, since growing a block may move it. Positions and sizes are 32-bit signed, so
 * larger data is refused or cut.
 */
#include "platform/memory_file.h"

#include <algorithm>
#include <cstring>

#include "platform/global_memory.h"

namespace platform {

namespace {
constexpr size_t kFileBufferSize = 8192;
}

// The result of close() is lost here; a writer that must know whether its data arrived has to call
// close() itself.
MemoryFile::~MemoryFile()
{
    close();
}

bool MemoryFile::openRead(const std::string &path)
{
    close();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    if (std::fseek(m_file, 0, SEEK_END) != 0) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    // The length is taken once, here, and read() does not go past it even if the file grows later.
    long len = std::ftell(m_file);
    if (len < 0 || len > INT32_MAX) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    m_size = static_cast<int32_t>(len);
    m_kind = Kind::FileRead;
    m_pos = 0;
    m_bufStart = 0;
    m_buf.clear();
    m_error = false;
    return true;
}

bool MemoryFile::openWrite(const std::string &path)
{
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_kind = Kind::FileWrite;
    m_pos = m_size = 0;
    m_buf.clear();
    m_error = false;
    return true;
}

bool MemoryFile::openBlockRead(HGLOBAL block, uint32_t dataSize)
{
    close();
    // Locking only tests that the handle is valid. The lock is released at once, because a block
    // that stays locked could not be grown.
    if (!GlobalLock(block))
        return false;
    GlobalUnlock(block);
    m_block = block;
    m_kind = Kind::BlockRead;
    m_size = static_cast<int32_t>(std::min<uint32_t>({dataSize, GlobalSize(block), INT32_MAX}));
    m_pos = 0;
    m_error = false;
    return true;
}

bool MemoryFile::openBlockWrite(HGLOBAL block)
{
    close();
    if (!GlobalLock(block))
        return false;
    GlobalUnlock(block);
    m_block = block;
    m_kind = Kind::BlockWrite;
    // The data starts out empty whatever the block already holds, so old contents cannot be read
    // back until writes have passed over them.
    m_pos = m_size = 0;
    m_error = false;
    return true;
}

bool MemoryFile::fillBuffer()
{
    m_buf.resize(kFileBufferSize);
    if (std::fseek(m_file, m_pos, SEEK_SET) != 0)
        return false;
    size_t got = std::fread(m_buf.data(), 1, m_buf.size(), m_file);
    if (got == 0 && std::ferror(m_file))
        return false;
    // An empty buffer after success means the end of the file.
    m_buf.resize(got);
    m_bufStart = m_pos;
    return true;
}

int32_t MemoryFile::read(void *dest, int32_t count)
{
    if (count < 0 || m_error)
        return -1;
    auto *out = static_cast<uint8_t *>(dest);
    switch (m_kind) {
    case Kind::FileRead: {
        int32_t done = 0;
        while (done < count && m_pos < m_size) {
            const int32_t bufEnd = m_bufStart + static_cast<int32_t>(m_buf.size());
            // A read can span buffers: with bytes 0 to 8191 loaded, 10 bytes from position 8190
            // take 2 here, refill at 8192 and take the other 8.
            if (m_pos < m_bufStart || m_pos >= bufEnd) {
                if (!fillBuffer())
                    return -1;
                // The file has become shorter than it was at opening; what was copied so far is
                // returned.
                if (m_buf.empty())
                    break;
                continue;
            }
            const int32_t n = std::min(count - done, bufEnd - m_pos);
            std::memcpy(out + done, m_buf.data() + (m_pos - m_bufStart), static_cast<size_t>(n));
            done += n;
            m_pos += n;
        }
        return done;
    }
    case Kind::BlockRead:
    case Kind::BlockWrite: {
        if (m_pos >= m_size)
            return 0;
        const int32_t n = std::min(count, m_size - m_pos);
        GlobalPtr<uint8_t> p(m_block);
        if (!p)
            return -1;
        std::memcpy(out, p.get() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    default:
        return -1;
    }
}

int32_t MemoryFile::write(const void *src, int32_t count)
{
    if (count < 0 || m_error)
        return -1;
    if (count == 0)
        return 0;
    if (m_kind == Kind::FileWrite) {
        if (std::fwrite(src, 1, static_cast<size_t>(count), m_file) != static_cast<size_t>(count)) {
            // The error sticks: later reads and writes return -1 and close() returns false.
            m_error = true;
            return -1;
        }
        m_pos += count;
        m_size = std::max(m_size, m_pos);
        return count;
    }
    if (m_kind != Kind::BlockWrite)
        return -1;
    const int64_t end = int64_t(m_pos) + count;
    if (end > INT32_MAX)
        return -1;
    uint32_t have = GlobalSize(m_block);
    if (end > have) {
        uint32_t want = have;
        // Steps are added to the present size, not rounded to a multiple: a 1,000-byte block that
        // must hold 1,010 bytes becomes 2,024.
        while (want < end)
            want += kBlockGrowStep;
        // On failure the position, the size and the block are unchanged. Zero filling makes newly
        // added bytes that a seek skipped read as 0.
        if (!GlobalReAlloc(m_block, want, GMEM_MOVEABLE | GMEM_ZEROINIT))
            return -1;
    }
    // The address is taken only after growing, which may have moved the block.
    GlobalPtr<uint8_t> p(m_block);
    if (!p)
        return -1;
    std::memcpy(p.get() + m_pos, src, static_cast<size_t>(count));
    m_pos += count;
    m_size = std::max(m_size, m_pos);
    return count;
}

int32_t MemoryFile::seek(int32_t offset, Origin origin)
{
    if (m_kind == Kind::None)
        return -1;
    int64_t base = origin == Origin::Begin ? 0 : origin == Origin::Current ? m_pos : m_size;
    int64_t to = base + offset;
    if (to < 0 || to > INT32_MAX)
        return -1;
    // Only a file being written needs its stream moved, since fwrite continues from there;
    // fillBuffer() does its own seek for reading.
    if (m_kind == Kind::FileWrite) {
        if (std::fseek(m_file, static_cast<long>(to), SEEK_SET) != 0)
            return -1;
    }
    m_pos = static_cast<int32_t>(to);
    return m_pos;
}

int32_t MemoryFile::size() const
{
    return m_size;
}

// With nothing open this returns true. The block is not freed, and it keeps its grown size, so
// read size() before closing to learn how much of it is data.
bool MemoryFile::close()
{
    bool ok = !m_error;
    if (m_file) {
        if (m_kind == Kind::FileWrite) {
            if (std::fflush(m_file) != 0)
                ok = false;
        }
        if (std::fclose(m_file) != 0)
            ok = false;
        m_file = nullptr;
    }
    m_kind = Kind::None;
    m_block = 0;
    m_buf.clear();
    m_pos = m_size = 0;
    m_error = false;
    return ok;
}

} // namespace platform
