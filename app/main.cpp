// bitmap-cache-demo: a window that measures what an object cache buys when loading bitmaps.
// It takes no command line; it reads sample0.bmp ... sample3.bmp from the current directory.

#include <cstdio>
#include <memory>

#include "app/Application.h"
#include "app/Unit1.h"

int main(int Argc, char* Argv[]) {
    // Without a window system that lets us in, Qt would abort with a long message; say what to do
    // instead.
    if (!bcd::HasDisplay()) {
        std::fputs(bcd::NoDisplayMessage(Argv[0]).c_str(), stderr);
        return 1;
    }

    bcd::TApplication Application(Argc, Argv);
    bcd::EndDisplayCheck();  // Qt holds its own connection now
    bcd::InstallFontSubstitutes();

    int ExitCode = 0;
    {
        auto Form = std::make_unique<bcd::TForm1>();  // runs FormCreate
        bcd::Form1 = Form.get();
        Form->show();
        ExitCode = bcd::TApplication::exec();  // until the window is closed
        bcd::Form1 = nullptr;
    }  // the window is destroyed here, which runs FormDestroy
    return ExitCode;
}
