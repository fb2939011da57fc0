// Saves pictures of the tool's two windows as the Windows build draws them, for the
// documentation (run under wine on an X display; not a test):
//     wine mkgroup_screenshots.exe <folder>
// writes <folder>/mkgroup-window-windows.bmp and <folder>/success-window-windows.bmp, the
// client area of each window as it stands on the screen.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tool/tests/screenshot_sample.h"

namespace {

// The client area of `window` as a 24-bit bottom-up BMP file.
bool save_client_area(HWND window, const std::string& path) {
    // GetClientRect gives client coordinates, so left and top are 0 and right and bottom are the
    // size; the client origin mapped to the screen tells BitBlt where on the screen DC to copy
    // from.
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int width = client.right;
    const int height = client.bottom;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    // A positive height makes the DIB bottom-up, the row order a BMP file stores, so the bits are
    // written out unchanged.
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies from the screen, so the window must be uncovered and on screen when this runs.
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // Makes sure the blit has finished before `bits` is read directly below.
    GdiFlush();
    // Rows are padded to 4 bytes: a width of 101 gives 303 bytes, (303 + 3) & ~3 = 304.
    const DWORD row = static_cast<DWORD>((width * 3 + 3) & ~3);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // At 24 bits there is no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + row * static_cast<DWORD>(height);
    bool saved = false;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                std::fwrite(bits, row, static_cast<std::size_t>(height), out) ==
                    static_cast<std::size_t>(height);
        // The file is closed even after a failed write, and a failed close also counts as not
        // saved.
        saved = std::fclose(out) == 0 && saved;
    }
    // The bitmap is put back out of the memory DC before it is deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

// Lets the windows paint.
void settle(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    // Pumps messages in 10 ms steps until the time is up, so painting happens before the capture.
    while (GetTickCount() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zendra;
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkgroup_screenshots <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    MkgroupTool tool(argc, argv, nullptr);
    show_screenshot_sample(tool);

    bool saved = true;
    // Runs once `run` below takes messages.
    tool.application->post([&] {
        settle(700);
        saved = save_client_area(FindWindowW(L"ZendraMkgroupForm", nullptr),
                                 folder + "/mkgroup-window-windows.bmp");
        // Queued before ShowModal, so it runs only when messages are taken again; the WM_CLOSE it
        // posts goes to the success window.
        tool.application->post([&] {
            settle(700);
            HWND success = FindWindowW(L"ZendraSuccessForm", nullptr);
            // `&& saved` keeps a failure of the first picture.
            saved = save_client_area(success, folder + "/success-window-windows.bmp") && saved;
            PostMessageW(success, WM_CLOSE, 0, 0);
        });
        tool.addokfrm.ShowModal();
        tool.application->terminate();
    });
    tool.application->run();
    // Exit code 1 when either picture could not be saved.
    return saved ? 0 : 1;
}
