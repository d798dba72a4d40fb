// The program's audio lock: one mutual-exclusion lock handed to every module that needs it.
#pragma once

#include <mutex>

struct AudioLock {
    std::mutex mutex;
    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }
};

// Holds the lock for a scope.
class AudioLockGuard {
public:
    explicit AudioLockGuard(AudioLock* lock) : lock_(lock) { if (lock_) lock_->Lock(); }
    ~AudioLockGuard() { if (lock_) lock_->Unlock(); }
    AudioLockGuard(const AudioLockGuard&) = delete;
    AudioLockGuard& operator=(const AudioLockGuard&) = delete;
private:
    AudioLock* lock_;
};
