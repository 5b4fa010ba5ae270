// Helpers of the player's tests: Standard MIDI Files built in code, files written into a
// scratch folder, and a message presenter that records what the player says.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace player_test {

// The bytes of a Standard MIDI File: a header, then tracks of events given with their
// delta times.
class SmfBuilder {
public:
    SmfBuilder &format(int f) { m_format = f; return *this; }
    SmfBuilder &division(int d) { m_division = d; return *this; }
    // Starts a new track; the events below go into it.
    SmfBuilder &track() { m_tracks.emplace_back(); return *this; }
    SmfBuilder &raw(uint32_t delta, std::vector<uint8_t> bytes)
    {
        varLen(delta);
        cur().insert(cur().end(), bytes.begin(), bytes.end());
        return *this;
    }
    SmfBuilder &tempo(uint32_t delta, uint32_t usPerQuarter)
    {
        return raw(delta, {0xFF, 0x51, 0x03, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8),
                           uint8_t(usPerQuarter)});
    }
    // A note: on at delta, off after length ticks.
    SmfBuilder &note(uint32_t delta, uint8_t key, uint32_t length, uint8_t channel = 0)
    {
        raw(delta, {uint8_t(0x90 | channel), key, 100});
        return raw(length, {uint8_t(0x80 | channel), key, 0});
    }
    SmfBuilder &end(uint32_t delta = 0) { return raw(delta, {0xFF, 0x2F, 0x00}); }
    // The header's track count, when it should differ from the tracks built.
    SmfBuilder &declaredTracks(int n) { m_declared = n; return *this; }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
        const int n = m_declared >= 0 ? m_declared : int(m_tracks.size());
        for (int v : {m_format, n, m_division}) {
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
        }
        for (const auto &t : m_tracks) {
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            const uint32_t size = uint32_t(t.size());
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(uint8_t(size >> s));
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    }

private:
    std::vector<uint8_t> &cur()
    {
        if (m_tracks.empty())
            m_tracks.emplace_back();
        return m_tracks.back();
    }
    void varLen(uint32_t v)
    {
        uint8_t buf[5];
        int n = 0;
        buf[n++] = v & 0x7F;
        while (v >>= 7)
            buf[n++] = uint8_t(0x80 | (v & 0x7F));
        while (n)
            cur().push_back(buf[--n]);
    }
    int m_format = 1;
    int m_division = 96;
    int m_declared = -1;
    std::vector<std::vector<uint8_t>> m_tracks;
};

inline void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder for one test.
inline std::filesystem::path FreshFolder(const std::string &name)
{
    namespace fs = std::filesystem;
    const fs::path d = fs::temp_directory_path() / ("qv_player_" + std::to_string(::getpid())) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The text of message id with its arguments, as the player shows it.
template <typename... A> std::string MessageText(unsigned id, const A &...args)
{
    char format[256] = {};
    platform::LoadString(id, format, int(sizeof format));
    const platform::MessageArg list[] = {platform::MessageArg(args)..., platform::MessageArg(0)};
    char out[platform::kTextBufferSize] = {};
    platform::FormatText(out, sizeof out, format, list, sizeof...(A));
    return out;
}

// Records the texts shown; questions get the scripted answer.
class RecordingPresenter : public platform::MessagePresenter {
public:
    RecordingPresenter() : m_previous(platform::CurrentMessagePresenter()) { platform::SetMessagePresenter(this); }
    ~RecordingPresenter() override { platform::SetMessagePresenter(m_previous); }
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        if (kind == platform::MessageKind::OkCancel)
            return answerOk ? platform::MessageAnswer::Ok : platform::MessageAnswer::Cancel;
        if (kind == platform::MessageKind::YesNo)
            return answerOk ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
        return platform::MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
    bool saw(const std::string &text) const
    {
        for (const std::string &t : texts)
            if (t == text)
                return true;
        return false;
    }

    std::vector<std::string> texts;
    bool answerOk = true;

private:
    platform::MessagePresenter *m_previous;
};

} // namespace player_test
