/*
 * Passes frames from the reading thread to the main thread under one mutex. put appends a frame
 * and wakes the taker, through the condition variable when there is no application and through
 * wake_ while take runs a Qt event loop. take returns frames in arrival order, and postToGui and
 * giveUpGui share the same lock.
 */
#include "bridge/inbox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace bridge {

void Inbox::put(FrameRead frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    arrived_.notify_one();
    // wake_ only queues a quit, so calling it while holding the mutex cannot block on the main
    // thread.
    if (wake_) wake_();
}

bool Inbox::postToGui(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    QCoreApplication* application = QCoreApplication::instance();
    // Under the same lock as giveUpGui, so nothing is queued once giveUpGui has returned.
    if (guiGivenUp_ || !application) return false;
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    return true;
}

FrameRead Inbox::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!frames_.empty()) {
            FrameRead frame = std::move(frames_.front());
            frames_.pop_front();
            return frame;
        }
        if (!QCoreApplication::instance()) {
            arrived_.wait(lock, [this] { return !frames_.empty(); });
            continue;
        }
        // The windows stay alive while the page thinks; a frame ends the wait.
        QEventLoop loop;
        // The quit is queued, so a put that lands after the unlock but before exec still ends the
        // loop once it starts.
        wake_ = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
        lock.unlock();
        loop.exec();
        lock.lock();
        // Cleared under the lock before the loop goes out of scope, so put never calls into a
        // destroyed loop.
        wake_ = nullptr;
    }
}

void Inbox::giveUpGui() {
    std::lock_guard lock(mutex_);
    guiGivenUp_ = true;
}

}  // namespace bridge
