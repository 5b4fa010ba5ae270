/*
 * Checks one file class over two kinds of storage, a global memory block and a disk file, by
 * writing a known pattern, seeking and reading it back. A block grows in steps and ends up larger
 * than its data, so the reader has to be told the data size when it opens the block.
 */
#include "platform/memory_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "platform/global_memory.h"

using platform::MemoryFile;

TEST(MemoryFile, BlockWriteGrowsIn1024ByteStepsAndReadsBack)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    MemoryFile out;
    ASSERT_TRUE(out.openBlockWrite(h));
    std::vector<uint8_t> bytes(1500);
    std::iota(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(out.write(bytes.data(), 10), 10);
    EXPECT_EQ(GlobalSize(h), 1024u);
    EXPECT_EQ(out.write(bytes.data() + 10, 1490), 1490);
    // 1500 bytes need two steps of 1024, while size() still reports the 1500 written.
    EXPECT_EQ(GlobalSize(h), 2048u);
    EXPECT_EQ(out.size(), 1500);
    EXPECT_TRUE(out.close());

    MemoryFile in;
    ASSERT_TRUE(in.openBlockRead(h, 1500));
    std::vector<uint8_t> back(2000);
    EXPECT_EQ(in.seek(1000, MemoryFile::Origin::Begin), 1000);
    EXPECT_EQ(in.read(back.data(), 2000), 500) << "reads stop at the data size, not the block size";
    EXPECT_EQ(std::memcmp(back.data(), bytes.data() + 1000, 500), 0);
    EXPECT_EQ(in.read(back.data(), 1), 0);
    EXPECT_EQ(in.seek(-1, MemoryFile::Origin::Begin), -1);
    // Offsets from the end are negative: 1500 - 4 = 1496.
    EXPECT_EQ(in.seek(-4, MemoryFile::Origin::End), 1496);
    EXPECT_EQ(in.read(back.data(), 4), 4);
    EXPECT_EQ(back[0], bytes[1496]);
    // The block belongs to the test: closing the writer left it alive for the reader, so it is
    // freed by hand.
    GlobalFree(h);
    EXPECT_FALSE(in.openBlockRead(h, 10)) << "a freed block cannot be opened";
}

TEST(MemoryFile, DiskFileBufferedReadAcrossBufferBoundaries)
{
    const auto path = std::filesystem::temp_directory_path() / "qv_memfile_test.bin";
    std::vector<uint8_t> bytes(20000);
    // Steps of 7 pass through all 256 byte values before repeating, so data shifted by fewer than
    // 256 bytes would not match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    {
        MemoryFile w;
        ASSERT_TRUE(w.openWrite(path.string()));
        EXPECT_EQ(w.write(bytes.data(), static_cast<int32_t>(bytes.size())), 20000);
        EXPECT_TRUE(w.close());
    }
    MemoryFile r;
    ASSERT_TRUE(r.openRead(path.string()));
    EXPECT_EQ(r.size(), 20000);
    std::vector<uint8_t> back(20000);
    int32_t got = 0;
    // Odd-sized reads cross the internal buffer's edges.
    while (got < 20000) {
        // With full reads the last request shrinks to 575 bytes, since 25 * 777 = 19425.
        int32_t n = r.read(back.data() + got, std::min<int32_t>(777, 20000 - got));
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(back, bytes);
    // The two bytes read from here lie on either side of offset 8192.
    EXPECT_EQ(r.seek(8191, MemoryFile::Origin::Begin), 8191);
    uint8_t two[2];
    EXPECT_EQ(r.read(two, 2), 2);
    EXPECT_EQ(two[0], bytes[8191]);
    EXPECT_EQ(two[1], bytes[8192]);
    r.close();
    std::filesystem::remove(path);
    EXPECT_FALSE(r.openRead(path.string()));
}
