// Timers of the main thread's Qt event loop. Switches may come from any thread: the wanted
// state is recorded under a mutex at once and applied to the QTimer on the main thread.
#include "platform/timer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zendra::platform {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() {
        timer_ = new QTimer;
        timer_->setTimerType(Qt::PreciseTimer);
        // The QTimer lives on the main thread whichever thread creates this object.
        timer_->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { fire(); });
    }

    // Destroyed on the main thread, which also drops switches still queued for it.
    ~QtTimer() override { delete timer_; }

    void set_on_timer(Handler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    void set_enabled(bool on) override {
        std::lock_guard lock(mutex_);
        if (on == enabled_) return;
        enabled_ = on;
        if (on) ++period_;
        schedule_apply();
    }

    bool enabled() const override {
        std::lock_guard lock(mutex_);
        return enabled_;
    }

    void set_interval(std::chrono::milliseconds interval) override {
        std::lock_guard lock(mutex_);
        if (interval == interval_) return;
        interval_ = interval;
        if (enabled_) ++period_;
        schedule_apply();
    }

    std::chrono::milliseconds interval() const override {
        std::lock_guard lock(mutex_);
        return interval_;
    }

private:
    static bool on_main_thread() {
        return QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    // Called with mutex_ held.
    void schedule_apply() {
        if (on_main_thread()) {
            apply_locked();
        } else {
            QMetaObject::invokeMethod(
                timer_,
                [this] {
                    std::lock_guard lock(mutex_);
                    apply_locked();
                },
                Qt::QueuedConnection);
        }
    }

    // Brings the QTimer to the wanted state; on the main thread, mutex_ held. A new
    // period (switched on from off, or a new interval) restarts it; otherwise a running
    // timer keeps its period.
    void apply_locked() {
        if (!enabled_) {
            timer_->stop();
            return;
        }
        if (!timer_->isActive() || applied_period_ != period_) {
            timer_->start(static_cast<int>(interval_.count()));
            applied_period_ = period_;
        }
    }

    void fire() {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Switched off from another thread after the event came due.
            if (!enabled_) return;
            handler = handler_;
        }
        if (handler) handler();
    }

    mutable std::mutex mutex_;
    QTimer* timer_;
    Handler handler_;
    bool enabled_ = false;
    std::chrono::milliseconds interval_{1000};
    std::uint64_t period_ = 0;
    std::uint64_t applied_period_ = 0;
};

}  // namespace

std::unique_ptr<Timer> make_timer() { return std::make_unique<QtTimer>(); }

}  // namespace zendra::platform
