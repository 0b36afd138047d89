// Shared by the table tests: collects the warnings that the tables raise.
#pragma once

#include "platform/messagesink.h"

#include <mutex>
#include <string>
#include <vector>

namespace tabletest {

// While an instance lives, each message raised goes into its lists instead of to the handler set
// before; the destructor sets that handler back.
class Messages {
public:
    Messages()
    {
        // Messages may come from other threads, so the lock is taken, and kinds and texts each
        // grow by one entry per message.
        old_ = vx::set_message_handler([this](vx::MsgKind k, const std::string &t) {
            std::lock_guard lk(m_);
            kinds.push_back(k);
            texts.push_back(t);
        });
    }
    ~Messages() { vx::set_message_handler(std::move(old_)); }
    size_t count()
    {
        std::lock_guard lk(m_);
        return texts.size();
    }
    bool any(const std::string &part)
    {
        std::lock_guard lk(m_);
        for (auto &t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    std::string all()
    {
        std::lock_guard lk(m_);
        std::string r;
        // Each text is followed by a "---" line, so texts of several lines stay apart.
        for (auto &t : texts) r += t + "\n---\n";
        return r;
    }
    void clear()
    {
        std::lock_guard lk(m_);
        texts.clear();
        kinds.clear();
    }
    std::vector<vx::MsgKind> kinds;
    std::vector<std::string> texts;

private:
    std::mutex m_;
    vx::MessageHandler old_;
};

}  // namespace tabletest
