#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace melodex {

unsigned sharingThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

bool runShared(std::size_t n, unsigned threads,
               const std::function<void(unsigned worker, std::size_t i)>& work,
               const std::function<bool(std::size_t done)>& tick) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    std::size_t told = SIZE_MAX; // the last count tick was given, if any
    // Items are taken in runs of neighbours: a disc's files are listed
    // folder by folder, and two threads looking in the same folder at once
    // would contend for it in the kernel.
    constexpr std::size_t kRun = 32;
    const auto loop = [&](unsigned worker, bool ticks) {
        try {
            while (!stop.load(std::memory_order_relaxed)) {
                const std::size_t first = next.fetch_add(kRun, std::memory_order_relaxed);
                if (first >= n) break;
                const std::size_t last = std::min(n, first + kRun);
                for (std::size_t i = first; i < last && !stop.load(std::memory_order_relaxed);
                     ++i) {
                    work(worker, i);
                    const std::size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
                    if (ticks) {
                        told = finished;
                        if (!tick(finished)) stop = true;
                    }
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    const unsigned wanted = n > 1 ? std::max(1u, threads) : 1u;
    for (unsigned w = 1; w < wanted && w < n; ++w) {
        try {
            helpers.emplace_back(loop, w, false);
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer do the work
        }
    }
    loop(0, true);
    for (std::thread& t : helpers)
        t.join();
    if (failure) std::rethrow_exception(failure);
    if (stop) return false;
    // The last items may have been another thread's: the count is told whole.
    return told == n || tick(n);
}

} // namespace melodex
