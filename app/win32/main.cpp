// bitmap-cache-demo on Windows: a window that measures what an object cache buys when loading
// bitmaps. It reads sample0.bmp ... sample3.bmp from the current directory and takes no command
// line.

#include "platform/system/windows/Win32.h"

#include <exception>
#include <memory>

#include "app/win32/Application.h"
#include "app/win32/Unit1.h"

int WINAPI WinMain(HINSTANCE /*Instance*/, HINSTANCE /*Previous*/, LPSTR /*CommandLine*/, int /*Show*/) {
    try {
        int ExitCode = 0;
        {
            auto Form = std::make_unique<bcd::TForm1>();  // runs FormCreate
            bcd::Form1 = Form.get();
            Form->Show();
            ExitCode = bcd::RunMessageLoop(Form->Handle);  // until the window is closed
            bcd::Form1 = nullptr;
        }  // the window is destroyed here, which runs FormDestroy
        return ExitCode;
    } catch (const std::exception& Error) {
        bcd::HandleException(Error);  // the window could not be made
        return 1;
    }
}
