// The message presenter of the benchmarks: questions are answered OK or Yes, texts are
// counted (the first few go to standard error), and a fatal error ends the run.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/messages.h"

namespace bench {

class BenchMessages : public platform::MessagePresenter {
public:
    int shown = 0;
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *text) override
    {
        if (shown++ < 3)
            std::fprintf(stderr, "message: %s\n", text);
        return kind == platform::MessageKind::YesNo ? platform::MessageAnswer::Yes : platform::MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *text) override
    {
        std::fprintf(stderr, "fatal: %s\n", text);
        std::exit(2);
    }
};

} // namespace bench
