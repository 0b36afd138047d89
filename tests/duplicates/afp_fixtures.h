// Shared pieces of the fingerprint tests: a valid fingerprint record of the given kind and
// planes, a collector of the message boxes raised meanwhile, a folder listing.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "duplicates/engine/afpdecode_unit.h"
#include "platform/messagesink.h"
#include "tests/support/testutil.h"

inline RAFP fp(char kind, RAFPValArray v1, RAFPValArray v2)
{
    RAFP r;
    r.kind = kind;
    r.values1 = std::move(v1);
    r.values2 = std::move(v2);
    r.valid = 1;
    return r;
}

// Collects the message boxes raised meanwhile.
struct Messages {
    std::vector<std::string> texts;
    std::mutex m;
    vx::MessageHandler previous;
    Messages()
    {
        previous = vx::set_message_handler([this](vx::MsgKind, const std::string &t) {
            std::lock_guard g(m);
            texts.push_back(t);
        });
    }
    ~Messages() { vx::set_message_handler(previous); }
};

// The names in a folder (no hidden ones), sorted.
inline std::vector<std::string> list(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// 16-bit mono WAV at 44.1 kHz: a tone whose loudness follows a pattern chosen by seed, so that
// different seeds give different fingerprints and the same seed the same one.
inline void writewav(const std::string &path, int seconds, unsigned seed)
{
    const uint32_t rate = 44100, n = rate * static_cast<uint32_t>(seconds);
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    b += "RIFF";
    u32(36 + n * 2);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    b += "data";
    u32(n * 2);
    std::mt19937 rng(seed);
    std::vector<double> env(static_cast<size_t>(seconds) * 4 + 1);
    for (double &e : env) e = 0.1 + 0.85 * (rng() % 1000) / 1000.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = env[i / (rate / 4)] * std::sin(2 * M_PI * (300 + 40 * (seed % 7)) * t);
        u16(static_cast<uint16_t>(static_cast<int16_t>(v * 20000)));
    }
    vxtest::write_file(path, b);
}
