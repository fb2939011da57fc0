// The edge's output lines waiting for "edge.log" (the service's `edge_log`). The flush that
// appends them to the file, log_timerTimer, lives in edge_log.cpp; the lines come from the
// edge supervision.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace zendra {

// Lines are kept in the order added until a flush has written them. When "edge.log" cannot
// be written (a full disk, the file removed) they wait for the next flush, but never more
// than max_lines lines nor max_characters characters: past either bound the oldest lines go
// first. So however long the flushes fail, the kept lines hold at most about 4 MiB (the
// text in UTF-16 plus one string per line).
class EdgeLogLines {
public:
    static constexpr std::size_t max_lines = 32768;
    static constexpr std::size_t max_characters = 1024 * 1024;

    void add(std::u16string line);
    // Takes every line out, for a flush.
    std::deque<std::u16string> take();
    // Puts back the lines of a flush that failed, before the lines added since; the oldest
    // go where the bounds demand.
    void put_back(std::deque<std::u16string> lines);
    void clear();

    const std::deque<std::u16string>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }
    std::size_t characters() const { return characters_; }

private:
    void drop_oldest_beyond_bounds();

    std::deque<std::u16string> lines_;
    std::size_t characters_ = 0;
};

}  // namespace zendra
