// Stands in for the edge in the service's own tests (the Windows twin of fake_edge.sh):
// prints lines the service recognises, with CR, LF and CR LF ends and lines that arrive in
// parts, then ends ("fail") or waits to be stopped ("ack").
#include <string>

#include "tests/fakes/windows/stand_in_io.h"

using zendra::stand_in::print;

int wmain(int argc, wchar_t** argv)
{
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
        Sleep(INFINITE);
    }
    return 0;
}
