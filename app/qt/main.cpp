// bitmap-cache-demo: a window that measures what an object cache buys when loading bitmaps.
// It reads sample0.bmp ... sample3.bmp from the current directory. Its command line has only
// --help and --version, which answer without a window; every other argument goes to Qt.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/qt/Application.h"
#include "app/qt/Unit1.h"

#ifndef BCD_VERSION
#error "BCD_VERSION must be defined by the build (the project's version)"
#endif

namespace {

constexpr const char* kHelp =
    "Usage: bitmap-cache-demo [OPTIONS]\n"
    "Opens a window that times 200 loads of the sample bitmaps sample0.bmp to sample3.bmp of the\n"
    "current directory, straight from disk and through an object cache, and lists the cache's\n"
    "memory use and entries. \"make-samples DIR\" writes the four samples; the desktop entry of an\n"
    "installed program starts it in its data folder, which holds them.\n"
    "\n"
    "Options:\n"
    "  -h, --help  Displays this help.\n"
    "  --version   Displays the version.\n"
    "\n"
    "Without a display it says so in one line; \"xvfb-run -a bitmap-cache-demo\" runs it on a\n"
    "virtual X server.\n"
    "\n"
    "Exit status:\n"
    "  0 when the window is closed, 1 when there is no display to open it on.\n";

// Prints Text on standard output for --help or --version; returns the exit code. An answer that
// did not arrive (a closed or full standard output) is a failure, as for any output.
int Answer(const std::string& Text) {
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0) {
        const int Error = errno;
        std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", bcd::TApplication::Name,
                     Error != 0 ? ": " : "", Error != 0 ? std::strerror(Error) : "");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int Argc, char* Argv[]) {
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Word = Argv[I];
        if (Word == "--") break;
        if (Word == "--help" || Word == "-h") {
            return Answer(kHelp);
        }
        if (Word == "--version") {
            return Answer(std::string(bcd::TApplication::Name) + " " + BCD_VERSION + "\n");
        }
    }

    // Without a window system that lets us in, Qt would abort with a long message; say what to do
    // instead.
    if (!bcd::HasDisplay()) {
        std::error_code Error;
        const std::filesystem::path Here = std::filesystem::current_path(Error);
        std::fputs(bcd::NoDisplayMessage(Argv[0], Error ? std::string() : Here.string()).c_str(), stderr);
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
