#pragma once
// The message loop of the benchmark program on Windows and its handler of uncaught errors.

#include "platform/system/windows/Win32.h"

#include <exception>

namespace bcd {

// The program's name, also the title of its message boxes.
inline constexpr const wchar_t* ApplicationName = L"bitmap-cache-demo";

// Shows the message of an error that left a command in a message box (MessageBoxW) with an error
// icon and an OK button, owned by the active window, and returns when the user has closed it.
// The program's one handler of uncaught errors.
void HandleException(const std::exception& Error);

// Runs the message loop until the main window is closed (WM_QUIT); returns the exit code. Tab and
// the arrow keys move between MainWindow's controls as in a dialog.
int RunMessageLoop(HWND MainWindow);

}  // namespace bcd
