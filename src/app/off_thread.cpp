#include "off_thread.h"

#include <QMetaObject>
#include <utility>

namespace app {

OffThread::OffThread() : receiver_(std::make_unique<QObject>()) {}

OffThread::~OffThread() {
    if (thread_.joinable()) thread_.join();
    // The receiver goes after the thread, so the thread never hands anything to a receiver
    // that is gone; what it handed over is dropped with the receiver.
    receiver_.reset();
}

void OffThread::run(std::function<void()> job, std::function<void()> then) {
    QObject* receiver = receiver_.get();
    thread_ = std::thread([this, receiver, job = std::move(job), then = std::move(then)]() mutable {
        job();
        QMetaObject::invokeMethod(
            receiver,
            [this, then = std::move(then)] {
                // Joined first: the job's writes are then seen here, and a new job may start.
                thread_.join();
                then();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace app
