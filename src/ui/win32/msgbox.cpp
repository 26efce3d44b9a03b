// The Win32 message boxes: task dialogs, or plain message boxes where there are none.
#include <string>

#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs come with version 6 of the common controls, which the program's
// manifest asks for; without them the plain message box stands in.
TaskDialogIndirectFn taskDialog() {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    if (comctl == nullptr) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFn>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")));
}

enum class BoxKind { info, error, question };

// Returns the button pressed: IDOK, IDYES, IDNO or IDCANCEL.
int msgBox(uiWindow* parent, const char* title, const char* description, BoxKind kind) {
    if (quitting) return IDCANCEL;
    HWND owner = parent != nullptr ? parent->hwnd : nullptr;
    std::wstring heading = tu::toWide(title != nullptr ? title : "");
    std::wstring body = tu::toWide(description != nullptr ? description : "");

    if (TaskDialogIndirectFn td = taskDialog()) {
        TASKDIALOGCONFIG tdc{};
        tdc.cbSize = sizeof tdc;
        tdc.hwndParent = owner;
        tdc.hInstance = instance;
        tdc.dwCommonButtons =
            kind == BoxKind::question ? TDCBF_YES_BUTTON | TDCBF_NO_BUTTON : TDCBF_OK_BUTTON;
        // A question's safe answer is the one Enter gives: No, as on GTK.
        if (kind == BoxKind::question) tdc.nDefaultButton = IDNO;
        if (kind == BoxKind::error) tdc.pszMainIcon = TD_ERROR_ICON;
        tdc.pszMainInstruction = heading.empty() ? nullptr : heading.c_str();
        tdc.pszContent = body.c_str();
        int button = 0;
        if (SUCCEEDED(td(&tdc, &button, nullptr, nullptr))) return button;
        // A log-off destroys the window that owns the box: no second box then.
        if (quitting) return IDCANCEL;
    }
    std::wstring text = heading.empty() ? body : heading + L"\n\n" + body;
    UINT type = kind == BoxKind::question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
    if (kind == BoxKind::error) type |= MB_ICONERROR;
    return MessageBoxW(owner, text.c_str(), nullptr, type | MB_APPLMODAL);
}

}  // namespace

void uiMsgBox(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::info);
}

void uiMsgBoxError(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::error);
}

int uiMsgBoxQuestion(uiWindow* parent, const char* title, const char* description) {
    return msgBox(parent, title, description, BoxKind::question) == IDYES;
}
