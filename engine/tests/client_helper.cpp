// A second client program for the two-process tests: reads one command per line on
// standard input, calls the engine, and prints the result and the last error.
//   version        -> the configuration string in force
//   thru           -> MIDI thru as the information block shows it
//   x04 <config>   -> X04 ("null" for NULL)
//   x15 / x10 / x34 / x55
//   x52 <port> <status> <data1> <data2>
//   x53 <port> <hex bytes...>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "tonewire.h"

namespace {
struct NullWindow : platform::MessageReceiver {
    intptr_t receive(HWND, uint32_t message, uint32_t wParam, intptr_t lParam) override
    {
        if (message == TW_MSG_DEFERRED)
            X31(static_cast<int16_t>(wParam), reinterpret_cast<void *>(lParam));
        return 0;
    }
};
} // namespace

int main()
{
    NullWindow receiver;
    HWND window = platform::CreateWindowHandle(&receiver);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        long result = 0;
        if (cmd == "version") {
            unsigned char info[TW_INFO_SIZE];
            MIDIVERSION(info, TW_INFO_SIZE);
            std::cout << reinterpret_cast<char *>(info + 42) << " " << X13(nullptr, 0) << std::endl;
            continue;
        } else if (cmd == "thru") {
            unsigned char info[TW_INFO_SIZE];
            MIDIVERSION(info, TW_INFO_SIZE);
            result = info[170] | info[171] << 8;
        } else if (cmd == "x04") {
            std::string config;
            in >> config;
            result = X04(config == "null" ? nullptr : config.c_str());
        } else if (cmd == "x15") {
            result = X15();
        } else if (cmd == "x10") {
            result = X10();
        } else if (cmd == "x55") {
            result = X55();
        } else if (cmd == "x52") {
            int p, s, a, b;
            in >> p >> s >> a >> b;
            result = X52(int16_t(p), int16_t(s), int16_t(a), int16_t(b));
        } else if (cmd == "x53") {
            int port;
            in >> port;
            std::vector<unsigned char> bytes;
            unsigned v;
            while (in >> std::hex >> v)
                bytes.push_back(static_cast<unsigned char>(v));
            result = X53(window, int16_t(port), bytes.data(), int32_t(bytes.size()));
        } else if (cmd == "x34") {
            X34();
        } else {
            break;
        }
        std::cout << result << " " << X13(nullptr, 0) << std::endl;
    }
    platform::DestroyWindowHandle(window);
    return 0;
}
