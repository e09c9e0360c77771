/*
 * Checks that run_side_by_side does each piece of work once, keeps to its thread budget and gives
 * back what it took. The caller's thread counts towards the budget, so a budget of n starts with n
 * - 1 free slots, and each test that uses one ends by checking that they are all free again. Gauge
 * and busy serve the nested tests: calls enter, stay long enough to overlap, and leave, while the
 * gauge keeps the highest number seen at once.
 */
#include "sheet/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Counts the calls running at once and remembers the most there ever were.
struct Gauge {
    std::atomic<int> now = 0;
    std::atomic<int> most = 0;

    void enter() {
        const int n = ++now;
        int seen = most.load();
        // Raises most to n unless another thread has already set it as high. A failed exchange
        // loads the current value into seen: with n = 3 and most just raised to 4, the loop ends
        // and 4 stays.
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
    }
    void leave() { --now; }
};

// Long enough that the threads of a fan-out overlap.
void busy() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

TEST(SideBySide, EveryPieceOfWorkRunsOnce) {
    // Includes no work at all, a single piece, and far more pieces than threads.
    for (const std::size_t count : {0u, 1u, 2u, 7u, 100u}) {
        sheet::ThreadBudget budget(3);
        std::vector<std::atomic<int>> runs(count);
        sheet::run_side_by_side(
            count, [&](std::size_t k) { ++runs[k]; }, budget);
        for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << k << " of " << count;
        EXPECT_EQ(budget.free_slots(), 2u) << "every slot given back";
    }
}

// Three levels of fan-outs inside each other, each wanting more threads than the budget has:
// never more threads at work than it allows, every piece of work done, no slot kept.
TEST(SideBySide, NestedFanOutsStayWithinTheBudget) {
    // A budget of 1 has no slot to give, so all the levels run on the caller's thread.
    for (const std::size_t threads : {1u, 2u, 3u, 5u}) {
        sheet::ThreadBudget budget(threads);
        Gauge gauge;
        std::atomic<int> done = 0;
        sheet::run_side_by_side(
            4,
            [&](std::size_t) {
                sheet::run_side_by_side(
                    4,
                    [&](std::size_t) {
                        sheet::run_side_by_side(
                            3,
                            [&](std::size_t) {
                                // Only the innermost work is measured. A thread that waits in an
                                // outer level for its inner calls is not counted as a second one
                                // at work.
                                gauge.enter();
                                busy();
                                gauge.leave();
                                ++done;
                            },
                            budget);
                    },
                    budget);
            },
            budget);
        EXPECT_EQ(done, 4 * 4 * 3);
        // An upper bound only, since the scheduler need not let the threads overlap.
        EXPECT_LE(gauge.most, static_cast<int>(threads)) << threads << " threads";
        EXPECT_EQ(budget.free_slots(), threads - 1);
    }
}

TEST(SideBySide, TheProcessBudgetHoldsForNestedCalls) {
    Gauge gauge;
    // Without a budget argument the calls share the one of the process. On 4 cores this is 8 times
    // 8 calls, with at most 4 at once and 3 slots free at the end.
    sheet::run_side_by_side(sheet::core_count() * 2, [&](std::size_t) {
        sheet::run_side_by_side(sheet::core_count() * 2, [&](std::size_t) {
            gauge.enter();
            busy();
            gauge.leave();
        });
    });
    EXPECT_LE(gauge.most, static_cast<int>(sheet::core_count()));
    EXPECT_EQ(sheet::thread_budget().free_slots(), sheet::core_count() - 1);
}

// Without a free slot the caller does all the work itself rather than wait for one.
TEST(SideBySide, NoFreeSlotRunsOnTheCallersThread) {
    sheet::ThreadBudget budget(2);
    // Takes the only slot of a budget of 2, so the next take comes back empty instead of waiting.
    sheet::ThreadSlot held = sheet::ThreadSlot::take(budget);
    ASSERT_TRUE(held);
    EXPECT_FALSE(sheet::ThreadSlot::take(budget));
    // Each call writes its own element, so no lock is needed.
    std::vector<std::thread::id> ran_on(6);
    sheet::run_side_by_side(
        ran_on.size(), [&](std::size_t k) { ran_on[k] = std::this_thread::get_id(); }, budget);
    for (const std::thread::id id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
    held.release();
    EXPECT_EQ(budget.free_slots(), 1u);
}

TEST(SideBySide, TheLowestThrowerIsRethrownAfterAllRan) {
    sheet::ThreadBudget budget(3);
    std::atomic<int> ran = 0;
    try {
        sheet::run_side_by_side(
            10,
            [&](std::size_t k) {
                ++ran;
                // Whichever of the two throws first in time, the caller gets the one with the
                // lower index, 3. The count of 10 shows that a throw does not stop the other
                // pieces.
                if (k == 7) throw std::runtime_error("seven");
                if (k == 3) throw std::runtime_error("three");
            },
            budget);
        FAIL() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "three");
    }
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(budget.free_slots(), 2u);
}

}  // namespace
