// The MAC write-back's own thread: order, replacement of a waiting write, waiting for what
// was asked for, and the writes still due at its end.
#include "service/mac_write_back.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zendra {
namespace {

using Written = std::vector<std::pair<std::u16string, std::u16string>>;

// A write that records what it was given and can be held at its start, so that the test
// knows which write is under way while it asks for more.
class HeldWrites {
public:
    MacWriteBack::Write write() {
        return [this](const std::u16string& net, const std::u16string& mac) {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
            written_.emplace_back(net, mac);
        };
    }
    void hold() { set_held(true); }
    void let_go() { set_held(false); }
    void wait_for_started(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    Written written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    void set_held(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int started_ = 0;
    Written written_;
};

TEST(MacWriteBackTest, WritesInOrderAndAWaitingWriteForTheSameNetworkTakesTheNewerAddress) {
    HeldWrites writes;
    MacWriteBack write_back(writes.write());
    writes.hold();
    write_back.queue(u"home", u"first");
    writes.wait_for_started(1);
    // "first" is under way: it may have read the section already, so "second" cannot join
    // it, but "third" replaces "second" while both wait.
    write_back.queue(u"home", u"second");
    write_back.queue(u"home", u"third");
    write_back.queue(u"work", u"fourth");
    write_back.queue(u"home", u"fifth");
    writes.let_go();
    write_back.wait_until_written();
    EXPECT_EQ(
        writes.written(),
        (Written{
            {u"home", u"first"}, {u"home", u"third"}, {u"work", u"fourth"}, {u"home", u"fifth"}}));
}

TEST(MacWriteBackTest, EndWritesWhatIsStillDue) {
    HeldWrites writes;
    {
        MacWriteBack write_back(writes.write());
        writes.hold();
        write_back.queue(u"home", u"first");
        writes.wait_for_started(1);
        write_back.queue(u"work", u"second");
        writes.let_go();
    }
    EXPECT_EQ(writes.written(), (Written{{u"home", u"first"}, {u"work", u"second"}}));
}

TEST(MacWriteBackTest, FailingWriteDoesNotStopTheNextOne) {
    Written written;
    MacWriteBack write_back([&](const std::u16string& net, const std::u16string& mac) {
        if (mac == u"bad") throw std::runtime_error("refused");
        written.emplace_back(net, mac);
    });
    write_back.queue(u"home", u"bad");
    write_back.wait_until_written();
    write_back.queue(u"home", u"good");
    write_back.wait_until_written();
    EXPECT_EQ(written, (Written{{u"home", u"good"}}));
}

}  // namespace
}  // namespace zendra
