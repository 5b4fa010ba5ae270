// A client program's view of the engine for the tests: loopback devices, a log file and
// an input file in a private temporary folder, set before the engine is first used.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "tonewire.h"

namespace enginetest {

struct TestFolder {
    std::string dir;
    TestFolder()
    {
        char templ[] = "/tmp/tonewire-test-XXXXXX";
        dir = mkdtemp(templ);
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    ~TestFolder() { std::filesystem::remove_all(dir); }
};

inline TestFolder &folder()
{
    static TestFolder f;
    return f;
}

// One line of the device log.
struct LogLine {
    uint64_t us;
    std::string device;
    std::string hex;
};

inline std::vector<LogLine> readLog()
{
    std::vector<LogLine> lines;
    std::ifstream in(folder().path("devices.log"));
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' '), bar = line.find('|');
        if (sp == std::string::npos || bar == std::string::npos)
            continue;
        lines.push_back(LogLine{std::stoull(line.substr(0, sp)), line.substr(sp + 1, bar - sp - 1), line.substr(bar + 1)});
    }
    return lines;
}

inline std::string checksumOf(const char *name)
{
    uint16_t sum = 0;
    for (const char *p = name; *p; ++p)
        sum = static_cast<uint16_t>(sum + static_cast<int8_t>(*p));
    return std::to_string(sum);
}

// A window that records the messages it receives.
struct Window : platform::MessageReceiver {
    HWND hwnd;
    std::vector<MSG> received;
    bool performWork = true;
    Window() { hwnd = platform::CreateWindowHandle(this); }
    ~Window() override { platform::DestroyWindowHandle(hwnd); }
    intptr_t receive(HWND h, uint32_t message, uint32_t wParam, intptr_t lParam) override
    {
        received.push_back(MSG{h, message, wParam, lParam, 0});
        // A client hands deferred work back to the engine as it must.
        if (message == TW_MSG_DEFERRED && performWork)
            X31(static_cast<int16_t>(wParam), reinterpret_cast<void *>(lParam));
        return 0;
    }
    int count(uint32_t message) const
    {
        int n = 0;
        for (auto &m : received)
            n += m.message == message;
        return n;
    }
};

} // namespace enginetest
