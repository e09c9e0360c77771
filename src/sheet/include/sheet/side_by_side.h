#pragma once

// Work side by side under one thread budget for the whole process. Every fan-out (a large file
// read, a sheet's stretches, the inflate-ahead thread, many workbooks in one call) takes its
// extra threads from the same budget, so fan-outs nested inside each other start no more threads
// together than the machine runs at once.

#include <atomic>
#include <cstddef>
#include <functional>

namespace sheet {

// How many threads the machine runs at once, asked once: 1 to 8.
std::size_t core_count();

// How many threads may run work at once: the caller's own and a slot for each further one.
class ThreadBudget {
  public:
    explicit ThreadBudget(std::size_t threads) : free_(threads > 0 ? threads - 1 : 0) {}
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    std::size_t free_slots() const { return free_.load(); }

  private:
    friend class ThreadSlot;
    // A slot for one more thread, if one is free; never waits for one.
    bool try_take();
    void give_back() { free_.fetch_add(1); }

    std::atomic<std::size_t> free_;
};

// The process's budget: core_count() threads.
ThreadBudget& thread_budget();

// One slot of a budget, held while the object lives; empty when none was free.
class ThreadSlot {
  public:
    ThreadSlot() = default;
    static ThreadSlot take(ThreadBudget& budget = thread_budget());
    ThreadSlot(ThreadSlot&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    ThreadSlot& operator=(ThreadSlot&& other) noexcept;
    ~ThreadSlot() { release(); }

    explicit operator bool() const { return budget_ != nullptr; }
    // Gives the slot back now rather than when the object goes.
    void release();

  private:
    ThreadBudget* budget_ = nullptr;
};

// Runs work(k) for every k below count and returns once all have run, then rethrows the
// exception of the lowest k that threw. The caller's thread takes work too, and each further
// thread holds a slot of `budget`; when no slot is free the threads already at it do the rest,
// the caller's at least, so a fan-out inside another never waits for a slot and cannot deadlock.
// Which thread runs which k is not fixed.
void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& work,
                      ThreadBudget& budget = thread_budget());

}  // namespace sheet
