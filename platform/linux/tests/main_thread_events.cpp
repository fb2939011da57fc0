// The main thread's events on Linux: the Qt event loop of the test's core application.
#include "platform/tests/main_thread_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace zendra::platform::test {

void run_for(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool on_main_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void soon_on_main_thread(std::function<void()> call) { QTimer::singleShot(20, std::move(call)); }

// A request waits in a nested Qt event loop.
bool wait_nested_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

}  // namespace zendra::platform::test
