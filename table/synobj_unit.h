// Named recursive lock: the lock every file-backed table owns.
#pragma once

#include <mutex>
#include <string>

class TExtCriticalSection {
public:
    explicit TExtCriticalSection(std::string name) : name_(std::move(name)) {}
    TExtCriticalSection(const TExtCriticalSection &) = delete;
    TExtCriticalSection &operator=(const TExtCriticalSection &) = delete;

    // Blocks; the same thread may enter again.
    void Enter() { section_.lock(); }
    void Leave() { section_.unlock(); }
    // So that std::lock_guard and std::unique_lock can hold it.
    void lock() { Enter(); }
    void unlock() { Leave(); }

    const std::string &name() const { return name_; }

private:
    std::recursive_mutex section_;
    std::string name_;
};
