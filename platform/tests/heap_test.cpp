#include "platform/heap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Whether some mapping of this process is marked for transparent huge pages.
bool someMappingAdvisedHuge()
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line))
        if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos)
            return true;
    return false;
}

// Touches count blocks of size bytes, frees them, and returns the pages faulted in.
long faultsOfBlocks(size_t size, int count)
{
    std::vector<void *> blocks;
    const long before = minorFaults();
    for (int i = 0; i < count; ++i) {
        blocks.push_back(std::malloc(size));
        if (blocks.back())
            std::memset(blocks.back(), 1, size);
    }
    const long faults = minorFaults() - before;
    for (void *b : blocks)
        std::free(b);
    return faults;
}

} // namespace

// The memory of a closed song (tracks' records of tens of kilobytes) or of a window's old
// paint image (megabytes) is handed out again without new pages: the same blocks asked for
// a second time, written all through, fault in next to nothing. Left to the library's
// defaults, the freed top of the heap and the mapped images go back to the system and the
// second round faults in most of its pages again.
TEST(Heap, FreedBlocksAreUsedAgainWithoutNewPages)
{
    if (!platform::PrepareHeap())
        GTEST_SKIP() << "the allocator cannot be set up here (a memory checker, or no huge pages)";
    EXPECT_TRUE(someMappingAdvisedHuge());
    const struct {
        size_t size;
        int count;
    } cases[] = {{size_t(40) << 10, 200}, {size_t(3) << 20, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        faultsOfBlocks(c.size, c.count);
        EXPECT_LT(faultsOfBlocks(c.size, c.count), 8);
    }
}
