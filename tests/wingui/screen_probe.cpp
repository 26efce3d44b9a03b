// Looks at the windows on the desktop from outside, as the window tests need them.
//   inspect TEXT [SECONDS]
//     waits up to SECONDS (default 30) until a visible top-level window shows TEXT, as
//     its title or as the text of one of its controls (a TEXT ending in * stands for
//     any text that begins with what comes before the *), then prints every visible
//     top-level window and its controls, one per line, in screen coordinates:
//       window LEFT TOP RIGHT BOTTOM CLIENT-LEFT CLIENT-TOP CLIENT-WIDTH CLIENT-HEIGHT
//              MENUBAR MENU-ITEMS TITLE
//       control CLASS LEFT TOP RIGHT BOTTOM TEXT
//     (an edit control's TEXT is what it holds now)
//     where a progress bar's TEXT is "position N" (0 to 100), or "marquee" for an
//     indeterminate one, and a list box's TEXT is "items N", followed by its first
//     twenty items, one per line, each as "item TEXT"; a list view (report mode) is
//     "control SysListView32 LEFT TOP RIGHT BOTTOM items N", then "headings H1|H2|..."
//     and its first twenty lines, each as "item CELL|CELL|...".
//     MENUBAR is 1 when the window has a menu bar, else 0; MENU-ITEMS is -1 where the
//     bar's items cannot be counted (Wine keeps a menu in the process that made it).
//     Exits 1 when nothing showed TEXT in time.
//   inspect --owner TITLE
//     prints the title of the window that owns the top-level window TITLE (an empty
//     line when nothing owns it). Exits 1 when there is no such window.
//   inspect --resize TITLE WIDTH HEIGHT
//     gives the window TITLE this outer size, as a user dragging its frame does. Exits
//     1 when there is no such window.
//   inspect --end-session TITLE
//     does to the program that owns the window TITLE what the system does at log-off:
//     asks each of its top-level windows with WM_QUERYENDSESSION, printing
//     "query-end-session TRUE|FALSE" per window, and when all agreed sends them
//     WM_ENDSESSION. Exits 1 when there is no such window.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"

namespace {

void printListView(HWND list, const RECT& r);

// The window's text as the window itself tells it (WM_GETTEXT, which the system carries
// between processes): for an edit control what was typed in it, where GetWindowText
// gives only the text it was made with. A window that does not answer within a second
// has none.
std::wstring textOf(HWND hwnd) {
    wchar_t buf[512];
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                             1000, &n)) {
        n = 0;
    }
    std::wstring text(buf, std::min<size_t>(n, 511));
    // A button's text as it reads: its access key's mark ("&Upload") left out, "&&" one "&".
    wchar_t cls[16];
    if (GetClassNameW(hwnd, cls, 16) > 0 && std::wstring_view(cls) == L"Button") {
        std::wstring shown;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'&' && i + 1 < text.size()) ++i;
            shown += text[i];
        }
        text = shown;
    }
    return text;
}

std::string classOf(HWND hwnd) {
    wchar_t buf[256];
    int n = GetClassNameW(hwnd, buf, 256);
    return tu::toUtf8(std::wstring_view(buf, static_cast<size_t>(n > 0 ? n : 0)));
}

template <class F>
void forEach(HWND parent, F f) {
    auto call = [](HWND hwnd, LPARAM p) -> BOOL {
        (*reinterpret_cast<F*>(p))(hwnd);
        return TRUE;
    };
    if (parent == nullptr) {
        EnumWindows(call, reinterpret_cast<LPARAM>(&f));
    } else {
        EnumChildWindows(parent, call, reinterpret_cast<LPARAM>(&f));
    }
}

bool matches(const std::wstring& got, const std::wstring& text) {
    if (!text.empty() && text.back() == L'*') {
        return got.starts_with(std::wstring_view(text).substr(0, text.size() - 1));
    }
    return got == text;
}

bool shows(const std::wstring& text) {
    bool found = false;
    forEach(nullptr, [&](HWND w) {
        if (!IsWindowVisible(w)) return;
        if (matches(textOf(w), text)) found = true;
        forEach(w,
                [&](HWND c) { found = found || (IsWindowVisible(c) && matches(textOf(c), text)); });
    });
    return found;
}

void printAll() {
    forEach(nullptr, [](HWND w) {
        if (!IsWindowVisible(w)) return;
        RECT r, c;
        GetWindowRect(w, &r);
        GetClientRect(w, &c);
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        // A top-level window's menu bar is in its ID field.
        auto menu = reinterpret_cast<HMENU>(GetWindowLongPtrW(w, GWLP_ID));
        std::printf("window %ld %ld %ld %ld %ld %ld %ld %ld %d %d %s\n", r.left, r.top, r.right,
                    r.bottom, origin.x, origin.y, c.right, c.bottom, menu != nullptr ? 1 : 0,
                    menu != nullptr ? GetMenuItemCount(menu) : -1, tu::toUtf8(textOf(w)).c_str());
        forEach(w, [](HWND ctl) {
            if (!IsWindowVisible(ctl)) return;
            RECT cr;
            GetWindowRect(ctl, &cr);
            std::string text = tu::toUtf8(textOf(ctl));
            if (classOf(ctl) == "msctls_progress32") {
                const bool marquee = (GetWindowLongW(ctl, GWL_STYLE) & PBS_MARQUEE) != 0;
                text = marquee ? std::string("marquee")
                               : "position " + std::to_string(SendMessageW(ctl, PBM_GETPOS, 0, 0));
            }
            const bool list = classOf(ctl) == "ListBox";
            const LRESULT items = list ? SendMessageW(ctl, LB_GETCOUNT, 0, 0) : 0;
            if (list) {
                // The chosen line (-1: none) and whether the list has its thread's focus.
                GUITHREADINFO gui{};
                gui.cbSize = sizeof gui;
                const bool focused =
                    GetGUIThreadInfo(GetWindowThreadProcessId(ctl, nullptr), &gui) &&
                    gui.hwndFocus == ctl;
                text = "items " + std::to_string(items) + " selected " +
                       std::to_string(SendMessageW(ctl, LB_GETCURSEL, 0, 0)) +
                       (focused ? " focused" : "");
            }
            if (classOf(ctl) == "SysListView32") {
                printListView(ctl, cr);
                return;
            }
            std::printf("control %s %ld %ld %ld %ld %s\n", classOf(ctl).c_str(), cr.left, cr.top,
                        cr.right, cr.bottom, text.c_str());
            // The system copies an item's text across processes for LB_GETTEXT (for a
            // list box that holds its strings).
            for (LRESULT i = 0; i < std::min<LRESULT>(items, 20); ++i) {
                wchar_t buf[512];
                if (SendMessageW(ctl, LB_GETTEXTLEN, i, 0) >= 512) continue;
                LRESULT n = SendMessageW(ctl, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
                if (n < 0) continue;
                std::printf("item %s\n",
                            tu::toUtf8(std::wstring_view(buf, static_cast<size_t>(n))).c_str());
            }
        });
    });
}

// A list view in report mode: "items N", then its headings and its first twenty lines,
// each as "item CELL|CELL|...". Its texts live in the program that shows it (and a
// virtual one asks that program for each), so they are read through a buffer in that
// process.
void printListView(HWND list, const RECT& r) {
    const LRESULT items = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    std::printf("control SysListView32 %ld %ld %ld %ld items %ld\n", r.left, r.top, r.right,
                r.bottom, static_cast<long>(items));
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return;
    constexpr size_t kChars = 512;
    const size_t size = sizeof(LVITEMW) + sizeof(HDITEMW) + kChars * sizeof(wchar_t);
    auto* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (remote == nullptr) {
        CloseHandle(process);
        return;
    }
    auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW) + sizeof(HDITEMW));
    auto readText = [&](LRESULT n) {
        wchar_t buf[kChars] = {};
        SIZE_T got = 0;
        ReadProcessMemory(process, remoteText, buf, sizeof buf - sizeof(wchar_t), &got);
        n = std::clamp<LRESULT>(n, 0, kChars - 1);
        return tu::toUtf8(std::wstring_view(buf, static_cast<size_t>(n)));
    };
    std::string headings;
    for (int c = 0; c < columns; ++c) {
        HDITEMW hd{};
        hd.mask = HDI_TEXT;
        hd.pszText = remoteText;
        hd.cchTextMax = kChars;
        WriteProcessMemory(process, remote + sizeof(LVITEMW), &hd, sizeof hd, nullptr);
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(remote + sizeof(LVITEMW)));
        wchar_t buf[kChars] = {};
        ReadProcessMemory(process, remoteText, buf, sizeof buf - sizeof(wchar_t), nullptr);
        if (c > 0) headings += '|';
        headings += tu::toUtf8(buf);
    }
    std::printf("headings %s\n", headings.c_str());
    for (LRESULT i = 0; i < std::min<LRESULT>(items, 20); ++i) {
        std::string line;
        for (int c = 0; c < std::max(columns, 1); ++c) {
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = remoteText;
            item.cchTextMax = kChars;
            WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
            LRESULT n = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                                     reinterpret_cast<LPARAM>(remote));
            if (c > 0) line += '|';
            line += readText(n);
        }
        std::printf("item %s\n", line.c_str());
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
}

// The window titled `title`, or nullptr after saying on standard error that there is none.
HWND windowTitled(const wchar_t* title) {
    HWND w = FindWindowW(nullptr, title);
    if (w == nullptr)
        std::fprintf(stderr, "inspect: no window titled \"%s\"\n",
                     tu::toUtf8(std::wstring_view(title)).c_str());
    return w;
}

int endSession(const wchar_t* title) {
    HWND main = windowTitled(title);
    if (main == nullptr) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    std::vector<HWND> windows;
    forEach(nullptr, [&](HWND w) {
        DWORD p = 0;
        GetWindowThreadProcessId(w, &p);
        if (p == pid) windows.push_back(w);
    });
    bool all = true;
    for (HWND w : windows) {
        // An answer may destroy windows that have not been asked yet; they are skipped.
        if (!IsWindow(w)) continue;
        DWORD_PTR ok = FALSE;
        if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                 5000, &ok)) {
            if (!IsWindow(w)) continue;
            ok = FALSE;
        }
        std::printf("query-end-session %s\n", ok ? "TRUE" : "FALSE");
        all = all && ok;
    }
    for (HWND w : windows) {
        if (!IsWindow(w)) continue;
        SendMessageTimeoutW(w, WM_ENDSESSION, all, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                            nullptr);
    }
    return 0;
}

}  // namespace

int resize(const wchar_t* title, int width, int height) {
    HWND w = windowTitled(title);
    if (w == nullptr) return 1;
    SetWindowPos(w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// The owner of a window titled `title`, the first that has one where several are so
// titled (a box is titled as the main window is).
int owner(const wchar_t* title) {
    HWND w = windowTitled(title);
    if (w == nullptr) return 1;
    HWND o = GetWindow(w, GW_OWNER);
    forEach(nullptr, [&](HWND other) {
        if (o == nullptr && IsWindowVisible(other) && textOf(other) == title)
            o = GetWindow(other, GW_OWNER);
    });
    std::printf("%s\n", o != nullptr ? tu::toUtf8(textOf(o)).c_str() : "");
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 2 && std::wstring(argv[1]) == L"--owner") return owner(argv[2]);
    if (argc > 2 && std::wstring(argv[1]) == L"--end-session") return endSession(argv[2]);
    if (argc > 4 && std::wstring(argv[1]) == L"--resize")
        return resize(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: inspect TEXT [SECONDS] | --owner TITLE | --end-session "
                     "TITLE | --resize TITLE WIDTH HEIGHT\n");
        return 2;
    }
    const std::wstring text = argv[1];
    const int seconds = argc > 2 ? _wtoi(argv[2]) : 30;
    for (int waited = 0; !shows(text); waited += 100) {
        if (waited >= seconds * 1000) {
            // What the screen shows instead, on standard error with the reason.
            std::fprintf(stderr, "inspect: nothing shows \"%s\" after %d s; the screen:\n",
                         tu::toUtf8(text).c_str(), seconds);
            std::fflush(stdout);
            _dup2(_fileno(stderr), _fileno(stdout));
            printAll();
            return 1;
        }
        Sleep(100);
    }
    Sleep(300);  // let the window finish its first layout
    printAll();
    return 0;
}
