#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/parallel.h"

using namespace melodex;

// Every item is worked on once, by a worker number in range, whatever the
// number of threads; the count told only grows, and the last one told is n.
TEST(RunShared, EachItemOnceAndTheCountToldWhole) {
    for (const unsigned threads : {1u, 2u, 4u})
        for (const std::size_t n :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{31}, std::size_t{1000}}) {
            std::vector<std::atomic<int>> seen(n);
            std::atomic<bool> badWorker{false};
            std::vector<std::size_t> told;
            const bool whole = runShared(
                n, threads,
                [&](unsigned worker, std::size_t i) {
                    if (worker >= threads) badWorker = true;
                    ++seen[i];
                },
                [&](std::size_t done) {
                    told.push_back(done);
                    return true;
                });
            SCOPED_TRACE(testing::Message() << threads << " threads, " << n << " items");
            EXPECT_TRUE(whole);
            EXPECT_FALSE(badWorker);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(seen[i], 1) << i;
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.back(), n);
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        }
}

// A tick that says stop stops every thread: far fewer items are done than
// asked, and the answer says so.
TEST(RunShared, StopsWhenTheTickSaysSo) {
    for (const unsigned threads : {1u, 3u}) {
        std::atomic<std::size_t> worked{0};
        const bool whole = runShared(
            2000, threads,
            [&](unsigned, std::size_t) {
                ++worked;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
            [](std::size_t done) { return done < 10; });
        EXPECT_FALSE(whole);
        EXPECT_LT(worked.load(), 500u) << threads;
    }
}

// A failure on any thread stops the others and reaches the caller.
TEST(RunShared, AFailureOnAnyThreadIsRethrown) {
    for (const std::size_t failing : {std::size_t{0}, std::size_t{700}}) {
        std::atomic<std::size_t> worked{0};
        EXPECT_THROW(runShared(
                         5000, 2,
                         [&](unsigned, std::size_t i) {
                             if (i == failing) throw std::runtime_error("disc unreadable");
                             ++worked;
                             std::this_thread::sleep_for(std::chrono::microseconds(50));
                         },
                         [](std::size_t) { return true; }),
                     std::runtime_error);
        EXPECT_LT(worked.load(), 2500u) << failing;
    }
}

// Helper threads are numbered from 1; a failure on one of them reaches join(),
// and one left unjoined is waited for without a word when they end.
TEST(HelperThreads, EachRunsOnceAndAFailureReachesJoin) {
    std::vector<std::atomic<int>> ran(4);
    {
        HelperThreads threads(3, [&](unsigned worker) { ++ran.at(worker); });
        EXPECT_EQ(threads.count(), 3u);
        threads.join();
    }
    EXPECT_EQ(ran[0], 0);
    EXPECT_TRUE(ran[1] == 1 && ran[2] == 1 && ran[3] == 1);

    HelperThreads failing(2, [](unsigned worker) {
        if (worker == 2) throw std::runtime_error("no memory");
    });
    EXPECT_THROW(failing.join(), std::runtime_error);
    EXPECT_NO_THROW(failing.join()); // the failure is told once

    const auto unjoined = [] {
        HelperThreads threads(1, [](unsigned) { throw std::runtime_error("dropped"); });
    };
    EXPECT_NO_THROW(unjoined());
}
