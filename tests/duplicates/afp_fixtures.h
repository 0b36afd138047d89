// Shared pieces of the fingerprint tests: a valid fingerprint record of the given kind and
// planes, a collector of the message boxes raised meanwhile, a folder listing.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "duplicates/afpdecode_unit.h"
#include "platform/messagesink.h"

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
