// The edge log flush: the lines gathered from the edge's output go to "edge.log" in the
// program's folder once a minute.
#include "service/zensrvunit.h"

#include <fstream>

#include "common/errors.h"
#include "platform/ansi_code_page.h"

namespace zendra {

void Tzenservice::log_timerTimer() {
    // The edge's reading thread adds lines while we write: take a copy, and remove exactly
    // the lines written, so that a line added meanwhile waits for the next flush.
    std::vector<std::u16string> lines;
    {
        std::lock_guard lock(unit_mutex);
        lines = unit.edge_log;
    }
    // Opened for appending without creating it: "edge.log" exists from the service's start,
    // and one removed meanwhile is not made again until the next start.
    std::fstream file("edge.log", std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
    if (!file) throw Exception(u"Cannot open file \"edge.log\"");
    std::string text;
    for (const std::u16string& line : lines) text += platform::to_ansi(line) + "\r\n";
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    // A failed write keeps the lines for the next tick.
    if (!file) throw Exception(u"Cannot write to file \"edge.log\"");
    {
        std::lock_guard lock(unit_mutex);
        unit.edge_log.erase(unit.edge_log.begin(),
                            unit.edge_log.begin() + static_cast<std::ptrdiff_t>(lines.size()));
    }
    file.close();
    if (!file) throw Exception(u"Cannot close file \"edge.log\"");
}

}  // namespace zendra
