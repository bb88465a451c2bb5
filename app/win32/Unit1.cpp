#include "app/win32/Unit1.h"

#include <commctrl.h>

#include <exception>
#include <stdexcept>

#include "app/win32/Application.h"
#include "app/win32/WindowProbe.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace bcd {
namespace {

constexpr const wchar_t* ClassName = L"TForm1";

// Control identifiers; none is IDOK or IDCANCEL, which the dialog keys (Enter, Esc) send.
constexpr INT_PTR Memo1Id = 100;
constexpr INT_PTR GroupBox1Id = 200;
constexpr INT_PTR Button1Id = 201;
constexpr INT_PTR Button2Id = 202;
constexpr INT_PTR Button3Id = 203;
constexpr INT_PTR Button4Id = 204;

struct TButtonPlace {
    INT_PTR Id;
    const wchar_t* Caption;
    int Left;
    int Top;
};
// Places inside GroupBox1, from its top left corner; the order of creation is the tab order.
constexpr TButtonPlace ButtonPlaces[] = {
    {Button1Id, L"通常読込", 24, 24},
    {Button2Id, L"キャッシュ読み込み", 176, 24},
    {Button3Id, L"キャッシュ内容表示", 24, 56},
    {Button4Id, L"キャッシュクリア", 176, 56},
};
constexpr int ButtonWidth = 129;
constexpr int ButtonHeight = 25;

// A font of PixelSize pixels of character height: a negative height asks for the em height,
// without the internal leading.
HFONT MakeFont(const wchar_t* Face, int PixelSize, BYTE PitchAndFamily) {
    HFONT Font = ::CreateFontW(-PixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, PitchAndFamily, Face);
    if (Font == nullptr) throw std::runtime_error("cannot create the window's fonts");
    return Font;
}

// GroupBox1 is a button of its own, so the clicks of the buttons inside it arrive there: they go on
// to the window. A group box paints only its frame and caption; as the parent of the buttons it
// also fills its face, in the window's colour.
LRESULT CALLBACK GroupBoxProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR /*Id*/,
                              DWORD_PTR /*Data*/) {
    if (Message == WM_COMMAND) return ::SendMessageW(::GetParent(Window), Message, WParam, LParam);
    if (Message == WM_ERASEBKGND) {
        RECT Client{};
        ::GetClientRect(Window, &Client);
        ::FillRect(reinterpret_cast<HDC>(WParam), &Client, ::GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return ::DefSubclassProc(Window, Message, WParam, LParam);
}

// A multi-line EDIT in a window with dialog keys wants every key; Memo1 leaves Tab to move the
// focus and Esc to the window, as a log does that the user only types notes into.
LRESULT CALLBACK MemoProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT_PTR /*Id*/,
                          DWORD_PTR /*Data*/) {
    LRESULT Result = ::DefSubclassProc(Window, Message, WParam, LParam);
    if (Message == WM_GETDLGCODE && LParam != 0) {
        const auto* Key = reinterpret_cast<const MSG*>(LParam);
        if ((Key->message == WM_KEYDOWN || Key->message == WM_CHAR) &&
            (Key->wParam == VK_TAB || Key->wParam == VK_ESCAPE)) {
            Result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        }
    }
    return Result;
}

HWND MakeControl(DWORD ExStyle, const wchar_t* Class, const wchar_t* Text, DWORD Style, HWND Parent, INT_PTR Id) {
    HWND Control = ::CreateWindowExW(ExStyle, Class, Text, Style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Parent,
                                     reinterpret_cast<HMENU>(Id), ::GetModuleHandleW(nullptr), nullptr);
    if (Control == nullptr) throw std::runtime_error("cannot create the window's controls");
    return Control;
}

void SetFont(HWND Control, HFONT Font) { ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE); }

}  // namespace

TForm1::TForm1() {
    static const ATOM Atom = [] {
        WNDCLASSEXW Class{};
        Class.cbSize = sizeof Class;
        Class.lpfnWndProc = &TForm1::WindowProc;
        Class.hInstance = ::GetModuleHandleW(nullptr);
        Class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        Class.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        // The colour of button faces.
        Class.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR{COLOR_BTNFACE + 1});
        Class.lpszClassName = ClassName;
        return ::RegisterClassExW(&Class);
    }();
    if (Atom == 0) throw std::runtime_error("cannot register the window class");

    FFont.reset(MakeFont(L"ＭＳ Ｐゴシック", FontPixelSize, VARIABLE_PITCH | FF_SWISS));
    FMemoFont.reset(MakeFont(L"ＭＳ ゴシック", MemoFontPixelSize, FIXED_PITCH | FF_MODERN));
    FProbe = TWindowProbe::FromEnvironment();

    // The outer size that gives the client area its design size with this system's frame.
    constexpr DWORD Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT Outer{0, 0, DesignClientWidth, DesignClientHeight};
    ::AdjustWindowRectEx(&Outer, Style, FALSE, 0);
    Handle = ::CreateWindowExW(0, ClassName, L"Form1", Style, DesignLeft, DesignTop, Outer.right - Outer.left,
                               Outer.bottom - Outer.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (Handle == nullptr) throw std::runtime_error("cannot create the window");
    SetFont(Handle, FFont.get());
    CreateControls();
    RECT Client{};
    ::GetClientRect(Handle, &Client);
    LayOut(Client.right, Client.bottom);

    FormCreate();
}

TForm1::~TForm1() {
    FormDestroy();
    if (Handle != nullptr) ::DestroyWindow(Handle);  // and with it every control
}

void TForm1::CreateControls() {
    // Memo1: wraps at its right edge (no ES_AUTOHSCROLL), no scroll bars, editable; Enter starts
    // a new line.
    Memo1 = MakeControl(WS_EX_CLIENTEDGE, L"EDIT", L"",
                        WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL, Handle, Memo1Id);
    SetFont(Memo1, FMemoFont.get());
    // No limit but the control's own: the log only grows.
    ::SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowSubclass(Memo1, &MemoProc, 0, 0);

    // GroupBox1 holds the buttons; WS_EX_CONTROLPARENT lets Tab go on into them.
    GroupBox1 = MakeControl(WS_EX_CONTROLPARENT, L"BUTTON", L"操作", BS_GROUPBOX, Handle, GroupBox1Id);
    SetFont(GroupBox1, FFont.get());
    ::SetWindowSubclass(GroupBox1, &GroupBoxProc, 0, 0);

    HWND* const Buttons[] = {&Button1, &Button2, &Button3, &Button4};
    for (std::size_t I = 0; I < std::size(ButtonPlaces); ++I) {
        const TButtonPlace& Place = ButtonPlaces[I];
        *Buttons[I] = MakeControl(0, L"BUTTON", Place.Caption, WS_TABSTOP | BS_PUSHBUTTON, GroupBox1, Place.Id);
        SetFont(*Buttons[I], FFont.get());
        ::MoveWindow(*Buttons[I], Place.Left, Place.Top, ButtonWidth, ButtonHeight, FALSE);
    }
}

void TForm1::LayOut(int ClientWidth, int ClientHeight) {
    const int MemoHeight = ClientHeight > GroupBoxHeight ? ClientHeight - GroupBoxHeight : 0;
    ::MoveWindow(Memo1, 0, 0, ClientWidth, MemoHeight, TRUE);
    ::MoveWindow(GroupBox1, 0, ClientHeight - GroupBoxHeight, ClientWidth, GroupBoxHeight, TRUE);
}

void TForm1::Show() {
    ::ShowWindow(Handle, SW_SHOWNORMAL);
    ::UpdateWindow(Handle);
    if (FProbe) FProbe->Layout(*this, "shown");
}

void TForm1::FormCreate() {
    timeBeginPeriod(1);
    Randomize();
    FCache = std::make_unique<TBitmapCache>();
    FCache->SetMaxSize(TBenchmarkCommands::CacheLimit);
    FCommands = std::make_unique<TBenchmarkCommands>(*FCache, [this](const std::string& Line) { AppendLine(Line); });
}

void TForm1::FormDestroy() {
    if (!FCache) return;  // already run
    FCommands.reset();
    FCache.reset();  // frees every cached bitmap
    timeEndPeriod(1);
    if (FProbe) FProbe->Destroyed(ActiveTimePeriods());
}

void TForm1::AppendLine(const std::string& Line) {
    // The log is a list of lines, each ending with a line break, so the first line appended to an
    // empty log (also an empty one) becomes its first line. Text typed after the last break is
    // ended first, so that Line starts a line of its own.
    const int Length = ::GetWindowTextLengthW(Memo1);
    std::wstring Text = sys::win::Wide(Line) + L"\r\n";
    if (Length > 0) {
        std::wstring Log(static_cast<std::size_t>(Length) + 1, L'\0');
        Log.resize(static_cast<std::size_t>(::GetWindowTextW(Memo1, Log.data(), Length + 1)));
        if (!Log.ends_with(L"\r\n")) Text.insert(0, L"\r\n");
    }
    ::SendMessageW(Memo1, EM_SETSEL, static_cast<WPARAM>(Length), static_cast<LPARAM>(Length));
    ::SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Text.c_str()));
    ::SendMessageW(Memo1, EM_SCROLLCARET, 0, 0);
}

void TForm1::RunCommand(const char* Name, const std::function<void(TBenchmarkCommands&)>& Command) {
    // Windows must not be unwound by exceptions, so errors stop at this boundary.
    try {
        Command(*FCommands);
    } catch (const std::exception& Error) {
        if (FProbe) FProbe->ErrorBox(Error.what());
        HandleException(Error);
    }
    if (FProbe) FProbe->Command(*this, Name);
}

void TForm1::Button1Click() {
    RunCommand("Button1", [](TBenchmarkCommands& Commands) { Commands.NormalRead(); });
}

void TForm1::Button2Click() {
    RunCommand("Button2", [](TBenchmarkCommands& Commands) { Commands.CacheRead(); });
}

void TForm1::Button3Click() {
    RunCommand("Button3", [](TBenchmarkCommands& Commands) { Commands.ShowCacheContents(); });
}

void TForm1::Button4Click() {
    RunCommand("Button4", [](TBenchmarkCommands& Commands) { Commands.ClearCache(); });
}

LRESULT CALLBACK TForm1::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_NCCREATE) {
        const auto* Create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    // Before the constructor has the handle, and after the window is gone, Windows handles it.
    if (Form == nullptr || Form->Handle != Window) return ::DefWindowProcW(Window, Message, WParam, LParam);
    try {
        return Form->Dispatch(Message, WParam, LParam);
    } catch (const std::exception& Error) {
        HandleException(Error);
        return 0;
    }
}

LRESULT TForm1::Dispatch(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_COMMAND:
        if (HIWORD(WParam) == BN_CLICKED) {
            switch (LOWORD(WParam)) {
            case Button1Id:
                Button1Click();
                return 0;
            case Button2Id:
                Button2Click();
                return 0;
            case Button3Id:
                Button3Click();
                return 0;
            case Button4Id:
                Button4Click();
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_SIZE:
        LayOut(LOWORD(LParam), HIWORD(LParam));
        if (FProbe && ::IsWindowVisible(Handle) != 0) FProbe->Layout(*this, "resized");
        return 0;
    case WM_ACTIVATE:
        // The focus comes back to the control that had it, at first to Memo1 (tab order 0).
        if (LOWORD(WParam) == WA_INACTIVE) {
            FFocus = ::GetFocus();
        } else {
            ::SetFocus(FFocus != nullptr && ::IsChild(Handle, FFocus) != 0 ? FFocus : Memo1);
        }
        return 0;
    case WM_CLOSE:
        // Closing ends the message loop; the program entry then destroys the window.
        ::ShowWindow(Handle, SW_HIDE);
        ::PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND Window = Handle;
        Handle = nullptr;  // the window is gone: later messages are not the form's
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    }
    default:
        break;
    }
    return ::DefWindowProcW(Handle, Message, WParam, LParam);
}

}  // namespace bcd
