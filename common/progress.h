// Two threads that follow each other through ordered work: a count one
// raises and the other reads, and the way the reader waits for it.
#pragma once

#include "common/cpu_pause.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace imrestore {

// Spins briefly (the other thread is usually a few steps away), then sleeps
// in short naps: when both threads share one core, spinning or yielding
// would only keep the awaited thread from running.
class Patience {
    static constexpr int kSpins = 4000;   // about 50 µs of pause instructions

public:
    void wait()
    {
        if (spins_++ < kSpins)
            cpuPause();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    void restart() { spins_ = 0; }

private:
    int spins_ = 0;
};

// A count that one thread raises and another reads: what the raiser wrote
// before publishing a value is seen by a reader that found it reached.
class Progress {
public:
    void publish(std::int64_t value) { value_.store(value, std::memory_order_release); }
    bool reached(std::int64_t value) const { return value_.load(std::memory_order_acquire) >= value; }

    // Waits until the count reaches `value`.
    void await(std::int64_t value) const
    {
        Patience patience;
        while (!reached(value))
            patience.wait();
    }

private:
    std::atomic<std::int64_t> value_{0};
};

} // namespace imrestore
