#include "sheet/side_by_side.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace sheet {

std::size_t core_count() {
    static const std::size_t cores =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return cores;
}

bool ThreadBudget::try_take() {
    std::size_t free = free_.load();
    while (free > 0)
        if (free_.compare_exchange_weak(free, free - 1)) return true;
    return false;
}

ThreadBudget& thread_budget() {
    static ThreadBudget budget(core_count());
    return budget;
}

ThreadSlot ThreadSlot::take(ThreadBudget& budget) {
    ThreadSlot slot;
    if (budget.try_take()) slot.budget_ = &budget;
    return slot;
}

ThreadSlot& ThreadSlot::operator=(ThreadSlot&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = other.budget_;
        other.budget_ = nullptr;
    }
    return *this;
}

void ThreadSlot::release() {
    if (budget_ != nullptr) budget_->give_back();
    budget_ = nullptr;
}

void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& work,
                      ThreadBudget& budget) {
    std::vector<std::exception_ptr> thrown(count);
    std::atomic<std::size_t> next = 0;
    const auto run = [&] {
        for (std::size_t k = next++; k < count; k = next++) {
            try {
                work(k);
            } catch (...) {
                thrown[k] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        while (helpers.size() + 1 < count) {
            ThreadSlot slot = ThreadSlot::take(budget);
            if (!slot) break;
            try {
                // The slot goes back as soon as this thread runs out of work.
                helpers.emplace_back([&run, slot = std::move(slot)]() mutable {
                    run();
                    slot.release();
                });
            } catch (const std::exception&) {
                break;  // no thread to be had: the threads already at it do the rest
            }
        }
        run();
    }
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
}

}  // namespace sheet
