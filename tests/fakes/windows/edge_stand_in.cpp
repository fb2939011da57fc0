// Stands in for the n2n edge "edge2.exe" in the service's end-to-end tests under wine (the
// Windows twin of edge_stand_in.py).
//
// Started by the service in its program folder, it writes its arguments as a JSON list to
// "edge-args.json" and the line "edge" to "calls.log" there, then prints a line of chatter
// and a MAC line. The acknowledgement "REGISTER_SUPER_ACK" follows at once when the file
// "ack-at-once" exists, otherwise when the test creates "ack-now"; after it the file
// "acked" appears. It then runs until it is killed.
#include <string>

#include "tests/fakes/windows/stand_in_io.h"

using namespace zendra::stand_in;

namespace {

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string args = "[";
    for (int i = 1; i < argc; ++i) args += (i > 1 ? ", " : "") + json_text(utf8(argv[i]));
    replace_file(L"edge-args.json", args + "]");
    write(L"calls.log", "edge\n");
    print("Edge stand-in starting\n");
    print("Interface ready [mac=02:00:5E:10:20:30]\n");
    if (!exists(L"ack-at-once")) wait_for(L"ack-now");
    print("Received REGISTER_SUPER_ACK from supernode\n");
    write(L"acked", "", true);
    Sleep(INFINITE);
    return 0;
}
