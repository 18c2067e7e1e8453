#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace melodex {

HelperThreads::HelperThreads(unsigned count, const std::function<void(unsigned worker)>& work) {
    for (unsigned w = 1; w <= count; ++w) {
        try {
            threads_.emplace_back([this, work, w] {
                try {
                    work(w);
                } catch (...) {
                    const std::lock_guard<std::mutex> hold(failureLock_);
                    if (!failure_) failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break; // no more threads to be had
        }
    }
}

HelperThreads::~HelperThreads() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void HelperThreads::join() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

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
    {
        const unsigned others =
            n > 1 ? unsigned(std::min<std::size_t>(std::max(1u, threads), n)) - 1 : 0u;
        HelperThreads helpers(others, [&](unsigned worker) { loop(worker, false); });
        loop(0, true);
        helpers.join();
    }
    if (failure) std::rethrow_exception(failure);
    if (stop) return false;
    // The last items may have been another thread's: the count is told whole.
    return told == n || tick(n);
}

} // namespace melodex
