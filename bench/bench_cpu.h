// CPU time of this process, of one of its threads, and of the device server that plays for
// it (the tonehost whose runtime folder is ours): the engine's work is split between them.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

inline double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds of CPU in a /proc stat file: utime and stime, fields 14 and 15 (counted after
// the command's closing parenthesis, which may hold spaces).
inline double statSeconds(const std::string &path)
{
    std::string stat;
    std::getline(std::ifstream(path), stat);
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(paren + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14)
            ticks += std::stoull(field);
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Seconds a thread has run, from its /proc .../schedstat (nanoseconds, the first field)
// when the kernel keeps one, else from its stat file (whole clock ticks, a hundredth of a
// second each: too coarse for a thread that runs a few milliseconds a second).
inline double taskSeconds(const std::filesystem::path &task)
{
    std::ifstream schedstat(task / "schedstat");
    unsigned long long ns = 0;
    if (schedstat >> ns)
        return double(ns) / 1e9;
    return statSeconds((task / "stat").string());
}

// The same summed over every thread of a process (/proc/<pid>).
inline double processTaskSeconds(const std::filesystem::path &process)
{
    double seconds = 0;
    std::error_code error;
    for (auto &task : std::filesystem::directory_iterator(process / "task", error))
        seconds += taskSeconds(task.path());
    return seconds;
}

inline double deviceServerCpuSeconds()
{
    const char *runtime = std::getenv("TONEWIRE_RUNTIME_DIR");
    const std::string mark = std::string("TONEWIRE_RUNTIME_DIR=") + (runtime ? runtime : "");
    double seconds = 0;
    for (auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        if (comm != "tonehost")
            continue;
        std::ifstream env(entry.path() / "environ");
        std::string var;
        bool ours = false;
        while (std::getline(env, var, '\0'))
            ours = ours || var == mark;
        if (ours)
            seconds += processTaskSeconds(entry.path());
    }
    return seconds;
}

} // namespace bench
