// The MAC write-back of the edge supervision: the MAC address an edge prints is written into
// its network's section of "nets.ini" on a thread of its own. Neither the edge's reading
// thread nor anyone holding the service's lock waits for the settings file, whose folder
// lock any local user can hold for seconds, so the acknowledgement that follows the MAC line
// is reported at once.
//
// Timing: a write starts settle_time after it was asked for, unless someone waits for it or
// the write-back ends. The lines an edge prints right after its MAC line (Debian's n2n
// prints the acknowledgement next) are then handled while the write does not yet compete
// with them for the processor (a thread that the reading thread wakes is often placed on the
// reading thread's processor and run first).
//
// Order: writes happen one at a time in the order asked for. A write asked for while an
// earlier one for the same network still waits replaces it (the file would end up the same),
// so what waits stays small however often an edge prints a new address. Whoever reads or
// writes a network's section after an edge run (the next connect attempt) first waits for
// the run's write-backs with wait_until_written, so the file sees the effects in the order
// the service caused them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zendra {

class MacWriteBack {
public:
    // Carries out one write-back; it is called on the write-back thread only, never with a
    // lock of this object held, and should deal with its own failures (one that escapes is
    // dropped).
    using Write = std::function<void(const std::u16string& net, const std::u16string& mac)>;

    static constexpr std::chrono::milliseconds default_settle_time{50};

    explicit MacWriteBack(Write write, std::chrono::milliseconds settle_time = default_settle_time);
    // Carries out what was asked for before, then ends the thread.
    ~MacWriteBack();
    MacWriteBack(const MacWriteBack&) = delete;
    MacWriteBack& operator=(const MacWriteBack&) = delete;

    // Asks for `mac` to be written into the section `net`; returns at once.
    void queue(std::u16string net, std::u16string mac);

    // Returns once every write asked for before the call has been carried out; the writes
    // it waits for start at once.
    void wait_until_written();

private:
    struct Pending {
        std::u16string net;
        std::u16string mac;
        std::uint64_t number;                       // of the last request it carries out
        std::chrono::steady_clock::time_point due;  // settle_time after the first request
    };

    void write_in_turn();

    const Write write_;
    const std::chrono::milliseconds settle_time_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    std::uint64_t asked_ = 0;    // requests so far
    std::uint64_t written_ = 0;  // requests carried out so far, in order
    bool ending_ = false;
    int waiting_ = 0;     // callers in wait_until_written
    std::thread thread_;  // last: starts once everything above is in place
};

}  // namespace zendra
