/*
 * Turns what the system reports about the live window into JSON text, one object per line,
 * appended to a file. The helpers in the unnamed namespace give names and ready JSON fragments;
 * each event method joins them into one object, whose "event" key tells its kind, and passes it to
 * Write, through which all output goes. A probe comes only from FromEnvironment, which may give
 * nullptr. Layout and Command query the form's windows as they are at that moment, so both need
 * the form and its controls to exist.
 */
#include "app/win32/WindowProbe.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/win32/Unit1.h"

namespace bcd {
namespace {

using sys::win::Utf8;

// Text as a JSON string, quotes included. Bytes from 0x80 up pass through unchanged, so UTF-8
// stays UTF-8.
std::string Quoted(const std::string& Text) {
    std::string Result = "\"";
    for (const char C : Text) {
        // Where char is signed, a UTF-8 byte such as 0xE6 would be negative and pass for a control
        // character below.
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Result += '\\';
            Result += C;
        } else if (Byte < 0x20) {
            std::array<char, 8> Escape{};
            std::snprintf(Escape.data(), Escape.size(), "\\u%04x", static_cast<unsigned>(Byte));
            Result += Escape.data();
        } else {
            Result += C;
        }
    }
    return Result + "\"";
}

std::string WindowText(HWND Window) {
    const int Length = ::GetWindowTextLengthW(Window);
    // One more than the length, for the terminator that GetWindowTextW writes too.
    std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
    // The length asked for first may exceed the real one, so the string is cut to the count
    // actually copied, which leaves out the terminator.
    Text.resize(static_cast<std::size_t>(::GetWindowTextW(Window, Text.data(), Length + 1)));
    return Utf8(Text);
}

// Left, top, width and height, not the four edges: edges 10, 20, 110, 50 give [10,20,100,30].
std::string Rect(const RECT& R) {
    return "[" + std::to_string(R.left) + "," + std::to_string(R.top) + "," + std::to_string(R.right - R.left) + "," +
           std::to_string(R.bottom - R.top) + "]";
}

// The font the control draws with, as the system made it: its face, em height (character height
// without internal leading), character set, whether it has a fixed pitch, and the advances of
// the characters whose widths line up the columns of the contents report.
std::string FontOf(HWND Control) {
    HDC Dc = ::GetDC(Control);
    const auto Font = reinterpret_cast<HFONT>(::SendMessageW(Control, WM_GETFONT, 0, 0));
    // A DC from GetDC does not carry the control's font, so it is selected here for the
    // measurements and the old one put back before the release.
    HGDIOBJ Old = ::SelectObject(Dc, Font);
    std::array<wchar_t, LF_FACESIZE> Face{};
    ::GetTextFaceW(Dc, static_cast<int>(Face.size()), Face.data());
    TEXTMETRICW Metrics{};
    ::GetTextMetricsW(Dc, &Metrics);
    std::string Advances;
    for (const wchar_t* Sample : {L"0", L"i", L"W", L"漢", L"：", L"キャッシュメモリ"}) {
        SIZE Size{};
        ::GetTextExtentPoint32W(Dc, Sample, static_cast<int>(std::wstring(Sample).size()), &Size);
        Advances += (Advances.empty() ? "" : ",") + Quoted(Utf8(Sample)) + ":" + std::to_string(Size.cx);
    }
    const int Charset = ::GetTextCharset(Dc);
    ::SelectObject(Dc, Old);
    ::ReleaseDC(Control, Dc);
    // TMPF_FIXED_PITCH set means a variable pitch.
    const bool Fixed = (Metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
    // A height of 15 with an internal leading of 3 gives an em of 12, comparable to the pixel
    // sizes in TForm1.
    return "{\"face\":" + Quoted(Utf8(Face.data())) +
           ",\"em\":" + std::to_string(Metrics.tmHeight - Metrics.tmInternalLeading) +
           ",\"charset\":" + std::to_string(Charset) + ",\"fixed\":" + (Fixed ? "true" : "false") + ",\"advances\":{" +
           Advances + "}}";
}

// The order here is the order of the controls in the layout object; the names are its keys.
std::vector<std::pair<const char*, HWND>> Controls(const TForm1& Form) {
    return {{"Memo1", Form.Memo1},     {"GroupBox1", Form.GroupBox1}, {"Button1", Form.Button1},
            {"Button2", Form.Button2}, {"Button3", Form.Button3},     {"Button4", Form.Button4}};
}

// The form itself is not in the list and would come out as "other", which is why Layout tests for
// it first.
const char* NameOf(const TForm1& Form, HWND Window) {
    for (const auto& [Name, Control] : Controls(Form)) {
        if (Control == Window) return Name;
    }
    return Window == nullptr ? "none" : "other";
}

}  // namespace

std::unique_ptr<TWindowProbe> TWindowProbe::FromEnvironment() {
    std::array<wchar_t, MAX_PATH> Path{};
    const DWORD Length = ::GetEnvironmentVariableW(L"BCD_WINDOW_PROBE", Path.data(), MAX_PATH);
    // 0 means unset or empty; a value too long for the buffer gives the size needed, at least
    // MAX_PATH, and leaves no usable path.
    if (Length == 0 || Length >= MAX_PATH) return nullptr;
    // Binary mode keeps the "\n" of each line as a single byte; appending keeps what earlier runs
    // wrote.
    std::FILE* File = ::_wfopen(Path.data(), L"ab");
    if (File == nullptr) return nullptr;
    // The constructor is private, out of reach of make_unique. From here the probe owns the file
    // and closes it.
    return std::unique_ptr<TWindowProbe>(new TWindowProbe(File));
}

void TWindowProbe::Write(const std::string& Object) {
    std::fputs((Object + "\n").c_str(), FFile.get());
    // Flushed after each object, so a reader sees it at once and a later crash does not lose it.
    std::fflush(FFile.get());
}

void TWindowProbe::Layout(const TForm1& Form, const char* When) {
    RECT Window{};
    ::GetWindowRect(Form.Handle, &Window);
    RECT Client{};
    ::GetClientRect(Form.Handle, &Client);
    std::string Object = std::string("{\"event\":\"layout\",\"when\":") + Quoted(When) +
                         ",\"form\":{\"window\":" + Rect(Window) + ",\"client\":" + Rect(Client) +
                         ",\"caption\":" + Quoted(WindowText(Form.Handle)) +
                         ",\"style\":" + std::to_string(::GetWindowLongW(Form.Handle, GWL_STYLE)) +
                         ",\"codepage\":" + std::to_string(::GetACP()) + "},\"controls\":{";
    bool First = true;
    for (const auto& [Name, Control] : Controls(Form)) {
        RECT Screen{};
        ::GetWindowRect(Control, &Screen);
        // A copy, since the screen position is reported as well. The two points of the rectangle
        // are mapped together into the parent's client coordinates.
        RECT InParent = Screen;
        ::MapWindowPoints(HWND_DESKTOP, ::GetParent(Control), reinterpret_cast<POINT*>(&InParent), 2);
        std::array<wchar_t, 64> Class{};
        ::GetClassNameW(Control, Class.data(), static_cast<int>(Class.size()));
        HWND Parent = ::GetParent(Control);
        Object += std::string(First ? "" : ",") + Quoted(Name) +
                  ":{\"parent\":" + Quoted(Parent == Form.Handle ? "Form1" : NameOf(Form, Parent)) +
                  ",\"class\":" + Quoted(Utf8(Class.data())) + ",\"rect\":" + Rect(InParent) +
                  ",\"screen\":" + Rect(Screen) + ",\"text\":" + Quoted(WindowText(Control)) +
                  ",\"style\":" + std::to_string(::GetWindowLongW(Control, GWL_STYLE)) +
                  ",\"exstyle\":" + std::to_string(::GetWindowLongW(Control, GWL_EXSTYLE)) +
                  ",\"font\":" + FontOf(Control) + "}";
        First = false;
    }
    // Tab order: from Memo1, the next control that Tab gives the focus to, five times.
    Object += "},\"tab\":[";
    // Six names come out, Memo1 first. With five tab stops the sixth shows where the order wraps
    // round.
    HWND Control = Form.Memo1;
    for (int I = 0; I < 6; ++I) {
        Object += std::string(I == 0 ? "" : ",") + Quoted(NameOf(Form, Control));
        Control = ::GetNextDlgTabItem(Form.Handle, Control, FALSE);
    }
    Write(Object + "]}");
}

void TWindowProbe::Command(const TForm1& Form, const char* Button) {
    // The log's lines as the control holds them; each ends with a line break.
    const std::string Text = WindowText(Form.Memo1);
    std::string Lines;
    std::size_t Start = 0;
    // "a\r\nb\r\n" gives "a" and "b": Start goes from 0 to 3 to 6, the end of the text, so the
    // last break adds no empty line. An empty log gives an empty array.
    for (;;) {
        const std::size_t Break = Text.find("\r\n", Start);
        if (Break == std::string::npos) {
            if (Start < Text.size()) Lines += (Lines.empty() ? "" : ",") + Quoted(Text.substr(Start));
            break;
        }
        Lines += (Start == 0 ? "" : ",") + Quoted(Text.substr(Start, Break - Start));
        Start = Break + 2;
    }
    Write(std::string("{\"event\":\"command\",\"button\":") + Quoted(Button) + ",\"log\":[" + Lines +
          "],\"focus\":" + Quoted(NameOf(Form, ::GetFocus())) + "}");
}

// Message must not be nullptr, as it becomes a std::string.
void TWindowProbe::ErrorBox(const char* Message) {
    Write(std::string("{\"event\":\"box\",\"text\":") + Quoted(Message) + "}");
}

void TWindowProbe::Destroyed(int ActivePeriods) {
    Write("{\"event\":\"destroyed\",\"periods\":" + std::to_string(ActivePeriods) + "}");
}

}  // namespace bcd
