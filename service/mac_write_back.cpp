#include "service/mac_write_back.h"

#include <utility>

namespace zendra {

MacWriteBack::MacWriteBack(Write write, std::chrono::milliseconds settle_time)
    : write_(std::move(write)), settle_time_(settle_time), thread_([this] { write_in_turn(); }) {}

MacWriteBack::~MacWriteBack() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void MacWriteBack::queue(std::u16string net, std::u16string mac) {
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t number = ++asked_;
        // Only a write that has not begun is replaced: one under way may already have read
        // the section, so the new address needs a write of its own after it.
        if (!pending_.empty() && pending_.back().net == net) {
            pending_.back().mac = std::move(mac);
            pending_.back().number = number;
        } else {
            pending_.push_back({std::move(net), std::move(mac), number,
                                std::chrono::steady_clock::now() + settle_time_});
        }
    }
    changed_.notify_all();
}

void MacWriteBack::wait_until_written() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = asked_;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return written_ >= wanted; });
    --waiting_;
}

void MacWriteBack::write_in_turn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !pending_.empty(); });
        if (pending_.empty()) return;  // ending, and nothing left to write
        changed_.wait_until(lock, pending_.front().due, [this] { return ending_ || waiting_ > 0; });
        const Pending next = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        try {
            write_(next.net, next.mac);
        } catch (...) {
            // The writer reports its own failures; the next write goes ahead all the same.
        }
        lock.lock();
        written_ = next.number;
        changed_.notify_all();
    }
}

}  // namespace zendra
