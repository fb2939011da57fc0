// The edge log flush: the lines gathered from the edge's output go to "edge.log" in the
// program's folder once a minute.
#include "service/edge_log.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "common/errors.h"
#include "platform/ansi_code_page.h"
#include "service/zensrvunit.h"

namespace zendra {

void EdgeLogLines::add(std::u16string line) {
    characters_ += line.size();
    lines_.push_back(std::move(line));
    drop_oldest_beyond_bounds();
}

std::deque<std::u16string> EdgeLogLines::take() {
    characters_ = 0;
    return std::exchange(lines_, {});
}

void EdgeLogLines::put_back(std::deque<std::u16string> lines) {
    for (const auto& line : lines) characters_ += line.size();
    lines.insert(lines.end(), std::make_move_iterator(lines_.begin()),
                 std::make_move_iterator(lines_.end()));
    lines_ = std::move(lines);
    drop_oldest_beyond_bounds();
}

void EdgeLogLines::clear() {
    lines_.clear();
    characters_ = 0;
}

void EdgeLogLines::drop_oldest_beyond_bounds() {
    while (lines_.size() > max_lines || characters_ > max_characters) {
        characters_ -= lines_.front().size();
        lines_.pop_front();
    }
}

void Tzenservice::log_timerTimer() {
    // The lines are taken out under the lock and written without it: the edge's reading
    // thread goes on adding lines meanwhile, and a failed flush puts its lines back in
    // front of those.
    std::deque<std::u16string> lines;
    {
        std::lock_guard lock(edge_log_mutex);
        lines = edge_log.take();
    }
    // Opened for appending without creating it: "edge.log" exists from the service's start,
    // and one removed meanwhile is not made again until the next start. C streams rather
    // than iostreams: the service has no other use for the iostream library, whose set-up
    // would cost an idle service about half a megabyte.
    std::FILE* file = nullptr;
    try {
        file = std::fopen("edge.log", "r+b");
        if (file == nullptr) throw Exception(u"Cannot open file \"edge.log\"");
        std::string text;
        for (const std::u16string& line : lines) text += platform::to_ansi(line) + "\r\n";
        if (std::fseek(file, 0, SEEK_END) != 0 ||
            std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
            throw Exception(u"Cannot write to file \"edge.log\"");
    } catch (...) {
        if (file != nullptr) std::fclose(file);
        std::lock_guard lock(edge_log_mutex);
        edge_log.put_back(std::move(lines));
        throw;
    }
    if (std::fclose(file) != 0) throw Exception(u"Cannot close file \"edge.log\"");
}

void Tzenservice::flush_edge_log_at_end() {
    // Otherwise up to a minute of the edge's output, its last lines before it was stopped
    // among them, would go with the service. Nothing held, nothing to open: a run that never
    // had an edge leaves the file alone.
    {
        std::lock_guard lock(edge_log_mutex);
        if (edge_log.empty()) return;
    }
    try {
        log_timerTimer();
    } catch (const std::exception& e) {
        system.log_error(error_message(e));
    }
}

}  // namespace zendra
