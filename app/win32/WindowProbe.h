#pragma once
// What the window test reads of the running window: its layout, its fonts as the system made
// them, its tab order, the log after each command, the error boxes and the timer periods left at
// the end. Written only when the environment variable BCD_WINDOW_PROBE names a file (a Windows
// path), one JSON object a line; the program has no other output.

#include "platform/system/windows/Win32.h"

#include <cstdio>
#include <memory>
#include <string>

namespace bcd {

class TForm1;

class TWindowProbe {
public:
    // nullptr unless BCD_WINDOW_PROBE names a file that can be opened for appending.
    [[nodiscard]] static std::unique_ptr<TWindowProbe> FromEnvironment();

    void Layout(const TForm1& Form, const char* When);
    void Command(const TForm1& Form, const char* Button);
    void ErrorBox(const char* Message);
    void Destroyed(int ActivePeriods);

private:
    struct TClose {
        void operator()(std::FILE* File) const noexcept { std::fclose(File); }
    };
    explicit TWindowProbe(std::FILE* File) : FFile(File) {}
    void Write(const std::string& Object);

    std::unique_ptr<std::FILE, TClose> FFile;
};

}  // namespace bcd
