// Buffered file access over a disk file or over a global memory block, in the manner of
// the multimedia I/O routines: read, write, seek and tell on one interface, so that the
// MIDI reader and writer work the same on files and on clipboard data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/handles.h"

namespace platform {

class QV_PLATFORM_API MemoryFile {
public:
    enum class Origin { Begin, Current, End };

    // Opens a disk file for reading. Returns false when it cannot be opened.
    bool openRead(const std::string &path);
    // Creates (or truncates) a disk file for writing.
    bool openWrite(const std::string &path);
    // Reads a global block: dataSize bytes of it count as the file (the block may be
    // longer). dataSize above the block's size is cut to the block's size.
    bool openBlockRead(HGLOBAL block, uint32_t dataSize);
    // Writes into a global block from offset 0; the block grows in 1,024-byte steps as
    // writes pass its end. The block must not be locked by anyone else while writing.
    bool openBlockWrite(HGLOBAL block);

    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool isOpen() const { return m_kind != Kind::None; }
    // Bytes read (0 at the end), or -1 on an error.
    int32_t read(void *dest, int32_t count);
    // Bytes written, or -1 when the file or block cannot take them.
    int32_t write(const void *src, int32_t count);
    // New position, or -1 (a position before the start is refused; past the end is allowed
    // for reading and reads nothing).
    int32_t seek(int32_t offset, Origin origin);
    int32_t tell() const { return m_pos; }
    // Size of the data: the file's length, or the highest byte written to a block.
    int32_t size() const;
    // Flushes and closes; false when buffered data could not be written.
    bool close();

    static constexpr uint32_t kBlockGrowStep = 1024;

private:
    enum class Kind { None, FileRead, FileWrite, BlockRead, BlockWrite };
    bool fillBuffer();

    Kind m_kind = Kind::None;
    std::FILE *m_file = nullptr;
    HGLOBAL m_block = 0;
    int32_t m_pos = 0;      // logical position
    int32_t m_size = 0;     // size of the data
    // Read buffer of a disk file: bytes [m_bufStart, m_bufStart + m_buf.size()).
    std::vector<uint8_t> m_buf;
    int32_t m_bufStart = 0;
    bool m_error = false;
};

} // namespace platform
