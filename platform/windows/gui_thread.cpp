/*
 * Runs work on the QApplication's thread, directly when already there or when there is no
 * application. Otherwise it uses a blocking queued invocation on the application object, and any
 * exception is carried back and rethrown on the caller's thread.
 */
#include "platform/windows/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace platform::windows {

bool onGuiThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

void callOnGuiThread(const std::function<void()>& work) {
    if (onGuiThread()) {
        work();
        return;
    }
    // Captured by reference, which works because the caller stays blocked until the lambda has
    // run.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace platform::windows
