#pragma once
// TForm1 on Windows: the benchmark window made of plain Win32 controls. A log (Memo1, an EDIT)
// above a group box (GroupBox1) of four command buttons; each button runs one of the commands of
// TBenchmarkCommands and appends the lines it gives to the log.
//
// The window owns the one bitmap cache of the program from FormCreate (run by the constructor,
// once the window and every control exist and before the window is first shown) to FormDestroy
// (run by the destructor, which then destroys the window).

#include "platform/system/windows/Win32.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "app/BenchmarkCommands.h"
#include "app/BitmapCache.h"

namespace bcd {

class TWindowProbe;

class TForm1 {
public:
    // The window's place on the screen when it opens, and its client area.
    static constexpr int DesignLeft = 354;
    static constexpr int DesignTop = 249;
    static constexpr int DesignClientWidth = 509;
    static constexpr int DesignClientHeight = 371;
    // GroupBox1 keeps this height along the bottom edge; Memo1 takes the rest.
    static constexpr int GroupBoxHeight = 99;
    // Character heights (em heights) in pixels of the window's font and of the log's font.
    static constexpr int FontPixelSize = 12;
    static constexpr int MemoFontPixelSize = 13;

    TForm1();
    ~TForm1();

    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    TForm1(TForm1&&) = delete;
    TForm1& operator=(TForm1&&) = delete;

    // Shows the window for the first time.
    void Show();

    // The window's cache; nullptr outside FormCreate ... FormDestroy.
    [[nodiscard]] TBitmapCache* Cache() const noexcept { return FCache.get(); }

    // Appends Line (UTF-8) at the end of the log as a line of its own.
    void AppendLine(const std::string& Line);

    // The window and its controls, owned by the window (children go with their parent).
    HWND Handle = nullptr;
    HWND Memo1 = nullptr;
    HWND GroupBox1 = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Button3 = nullptr;
    HWND Button4 = nullptr;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    struct TFontDelete {
        void operator()(HFONT Font) const noexcept { ::DeleteObject(Font); }
    };
    using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDelete>;

    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT Dispatch(UINT Message, WPARAM WParam, LPARAM LParam);
    void CreateControls();
    // Memo1 takes the whole client area above GroupBox1, which keeps its height along the bottom.
    void LayOut(int ClientWidth, int ClientHeight);

    // Run once each, by the constructor and the destructor.
    void FormCreate();
    void FormDestroy();

    // Runs one command; an error that leaves it goes to the error box.
    void RunCommand(const char* Name, const std::function<void(TBenchmarkCommands&)>& Command);

    TFont FFont;
    TFont FMemoFont;
    // The control that had the focus when the window was last deactivated.
    HWND FFocus = nullptr;
    // Only when the window test asks for it (BCD_WINDOW_PROBE); else nullptr.
    std::unique_ptr<TWindowProbe> FProbe;
    std::unique_ptr<TBitmapCache> FCache;
    std::unique_ptr<TBenchmarkCommands> FCommands;
};

// The program's main window, while it exists (set and cleared by the program entry).
inline TForm1* Form1 = nullptr;

}  // namespace bcd
