// Stands in for the edge in the service's own tests (the Windows twin of fake_edge.sh):
// prints lines the service recognises, with CR, LF and CR LF ends and lines that arrive in
// parts, then ends ("fail") or waits to be stopped ("ack", "mac_then_ack", "huge").
#include <string>

#include "tests/fakes/windows/stand_in_io.h"

using zendra::stand_in::print;

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"fail") {
        print("edge starting\n");
        print("[mac=00:1A:2B:3C:4D:5E]\r\n");
        print("bad [mac=00:1A:2B:3C:4D:5] shape\r");
        print("No Windows tap devi");
        Sleep(300);
        print("ce found!\n");
        return 1;
    }
    if (mode == L"ack") {
        print("Supernode not responding!\r");
        print("register_super_ack\n");
        print("edge: REGISTER_SUPER_ACK from supernode\r\n");
        print("Supernode not responding!\n");
        print("[mac=AA:BB:CC:DD:EE:FF]\n");
        // The last line: once it is in the edge log, every line before it was handled.
        print("edge: all lines printed\n");
        Sleep(INFINITE);
    }
    if (mode == L"mac_then_ack") {
        // As n2n does: a new MAC address at every start, then the registration.
        print("[mac=0A:1B:2C:3D:4E:5F]\n");
        print("REGISTER_SUPER_ACK\n");
        Sleep(INFINITE);
    }
    if (mode == L"huge") {
        // Megabytes without a line end, then the acknowledgement at their end.
        const std::string block(100000, 'x');
        for (int i = 0; i < 30; ++i) print(block);
        print("REGISTER_SUPER_ACK\n");
        Sleep(INFINITE);
    }
    return 0;
}
