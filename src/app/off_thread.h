#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <thread>

namespace app {

// Runs one job at a time on a thread of its own, so a long job leaves the window answering, and
// then runs what follows it on the thread that made this object (the window's). A job still
// running when this object goes is waited for, and what was to follow it never runs.
class OffThread {
  public:
    OffThread();
    ~OffThread();
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // From the job's start until just before `then` runs.
    bool busy() const { return thread_.joinable(); }

    // Only when not busy. The job must not touch the window; `then` may, and may run again.
    void run(std::function<void()> job, std::function<void()> then);

  private:
    std::unique_ptr<QObject> receiver_;  // lives on the window's thread
    std::thread thread_;
};

}  // namespace app
