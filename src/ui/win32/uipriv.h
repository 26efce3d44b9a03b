// What the files of the Win32 backend share: the controls behind ui.h's opaque types,
// the window classes, the message font and its dialog units, and the hidden utility
// window.
//
// Controls are created as children of a hidden utility window and move to their real
// parent when they are appended. The utility window is an ordinary top-level window,
// not a message-only one, because only top-level windows are asked about log-off and
// shut-down (WM_QUERYENDSESSION); it also runs the tasks of uiQueueMain.
#pragma once

#include <windows.h>
// The common controls header needs the types of windows.h first.
#include <commctrl.h>

#include <string>
#include <vector>

#include "ui/boxlayout.h"
#include "ui/ui.h"

struct uiControl {
    HWND hwnd = nullptr;
    uiControl* parent = nullptr;

// ui.h's uiControl(x) macro would take the destructor's name for a call.
#pragma push_macro("uiControl")
#undef uiControl
    virtual ~uiControl() = default;
#pragma pop_macro("uiControl")
    // The smallest size at which the control still shows all of itself.
    virtual SIZE minimum() = 0;
    // Moves the control to r, in its parent's client coordinates.
    virtual void place(const RECT& r) {
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    // A WM_COMMAND notification the control sent to its parent.
    virtual void command(WORD) {}
    // A WM_NOTIFY notification the control sent to its parent; true when handled.
    virtual bool notify(NMHDR*) {
        return false;
    }
    // Destroys the window and everything in it, then this object.
    virtual void destroy() {
        DestroyWindow(hwnd);
        delete this;
    }
    // The parent's layout is stale (a child was added or removed).
    void relayout();
};

struct uiWindow : uiControl {
    uiControl* child = nullptr;
    bool margined = false;
    HWND lastFocus = nullptr;  // given back when the window is activated again
    HWND escape = nullptr;     // the button Escape presses (uiButtonSetEscape), if still there
    int (*onClosing)(uiWindow* w, void* data) = nullptr;
    void* onClosingData = nullptr;

    ~uiWindow() override { delete child; }
    SIZE minimum() override;
    // The object goes with its window, at WM_NCDESTROY.
    void destroy() override { DestroyWindow(hwnd); }
    void layout();
};

struct uiBox : uiControl {
    struct Child {
        uiControl* control;
        bool stretchy;
    };
    std::vector<Child> children;
    bool padded = false;
    bool vertical = true;  // else its children side by side

    ~uiBox() override {
        for (Child& c : children) delete c.control;
    }
    SIZE minimum() override;
    void place(const RECT& r) override;

  private:
    // Each child's minimum size along the box (its height in a vertical box) and
    // stretchiness, in order; when asked for, the largest minimum across it goes to
    // *across.
    std::vector<ui::BoxItem> items(LONG* across = nullptr);
    // The space between neighbouring children.
    int padding() const;
};

struct uiButton : uiControl {
    void (*onClicked)(uiButton* b, void* data) = nullptr;
    void* onClickedData = nullptr;

    SIZE minimum() override;
    void command(WORD code) override {
        if (code == BN_CLICKED && onClicked != nullptr) onClicked(this, onClickedData);
    }
};

struct uiLabel : uiControl {
    SIZE minimum() override;
    // Its one line at the bottom of the room it is given.
    void place(const RECT& r) override;
};

struct uiProgressBar : uiControl {
    SIZE minimum() override;
};

// A list view in report mode, one line selected at a time.
struct uiListView : uiControl {
    int columns = 0;
    bool setting = false;  // the program changes the lines or the selection
    void (*onChanged)(uiListView* l, void* data) = nullptr;
    void* onChangedData = nullptr;

    SIZE minimum() override;
    void place(const RECT& r) override;
    bool notify(NMHDR* h) override;
};

// A drop-down list (CBS_DROPDOWNLIST).
struct uiCombobox : uiControl {
    void (*onSelected)(uiCombobox* c, void* data) = nullptr;
    void* onSelectedData = nullptr;

    SIZE minimum() override;
    // The height given is that of its field; the list drops below it.
    void place(const RECT& r) override;
    void command(WORD code) override {
        if (code == CBN_SELCHANGE && onSelected != nullptr) onSelected(this, onSelectedData);
    }
};

namespace uipriv {

inline constexpr wchar_t kWindowClass[] = L"TalvenUnitWindow";
inline constexpr wchar_t kContainerClass[] = L"TalvenUnitContainer";

// libui's Windows spacing, in dialog units of the message font.
inline constexpr int kMarginDlu = 7;
inline constexpr int kPaddingDlu = 4;
inline constexpr int kButtonHeightDlu = 14;
inline constexpr int kButtonMinWidthDlu = 50;
inline constexpr int kLabelHeightDlu = 8;
inline constexpr int kProgressBarHeightDlu = 8;

extern HINSTANCE instance;
extern HWND utility;  // the hidden window of the main loop (main.cpp)
extern HFONT messageFont;
extern SIZE baseUnits;  // the dialog base units of messageFont

// The height of `text` at the message font when its lines are broken at `width` pixels.
int textHeight(HWND hwnd, const std::wstring& text, int width);

// Runs a modal dialog of `parent` (none: of no window) with this style whose controls
// `proc` makes in code (WM_INITDIALOG, with `data`): what EndDialog gave.
INT_PTR codeDialog(uiWindow* parent, DWORD style, DLGPROC proc, LPARAM data);

// Set once the program has agreed to end: no dialog is shown any more, so a handler
// that would show one returns to the main loop, which then ends.
extern bool quitting;

int dluToX(int dlu);
int dluToY(int dlu);

// Makes the message font of the system, as dialogs use it, and measures its dialog base
// units; at `dpi` when given, else at the system's DPI. Where the font cannot be made
// the first time, the stock GUI font; where it cannot be made later, the font in use
// stays (and false is returned): the caller deletes the one before only on true.
bool loadMessageFont(int dpi = 0);
// The DPI a window is drawn at: its monitor's where the system tells (Windows 10 1607
// and later), else the system's.
int windowDpi(HWND hwnd);

// A control's notifications arrive at its parent window; every window of ours passes
// them on to the control.
bool forwardCommand(WPARAM wParam, LPARAM lParam);
// The same for WM_NOTIFY: true when the control handled it.
bool forwardNotify(LPARAM lParam);

// A new child control waits in the utility window until it gets its parent.
HWND newChild(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle,
              uiControl* c);
// The control goes last among its siblings, so that the Tab key visits the controls
// in the order they were added.
void adopt(uiControl* parent, uiControl* child);

// The window procedures of the window classes, registered by uiInit.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK containerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace uipriv
