// Shows a window with a counter that each click raises.
#include <windows.h>
#include <string>

// Opens one window and runs its message loop until the window is destroyed. The click and paint
// handlers share only this counter: a click raises it and requests a repaint, which draws the
// current value.
static int clicks;

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        ++clicks;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        std::string text = "clicks: " + std::to_string(clicks);
        TextOutA(dc, 10, 10, text.c_str(), static_cast<int>(text.size()));
        // The BeginPaint and EndPaint pair validates the window; without it WM_PAINT would keep
        // coming.
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        // Posts WM_QUIT, on which GetMessageA returns 0 and ends the loop in main.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

int main()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "counter";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("counter", "Counter", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
