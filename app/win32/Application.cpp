#include "app/win32/Application.h"

#include <string>

namespace bcd {

void HandleException(const std::exception& Error) {
    ::MessageBoxW(::GetActiveWindow(), sys::win::Wide(Error.what()).c_str(), ApplicationName, MB_OK | MB_ICONERROR);
}

int RunMessageLoop(HWND MainWindow) {
    MSG Message{};
    for (;;) {
        const BOOL Got = ::GetMessageW(&Message, nullptr, 0, 0);
        if (Got == 0) return static_cast<int>(Message.wParam);  // WM_QUIT
        if (Got < 0) return 1;                                  // cannot happen with these arguments
        if (::IsDialogMessageW(MainWindow, &Message) == 0) {
            ::TranslateMessage(&Message);
            ::DispatchMessageW(&Message);
        }
    }
}

}  // namespace bcd
