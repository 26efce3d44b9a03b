// Our thin GUI layer: the libui functions the tool uses, with libui's names and
// C-style signatures, so the window code reads like any libui program. Each OS has its
// backend in a folder (gtk/, win32/); this header must stay free of OS headers.
//
// Controls are opaque. A control appended to a box, or set as a window's child, is
// owned by its parent from then on and destroyed with it. Every call must be made on
// the thread that called uiInit, except uiQueueMain, which any thread may call.
#pragma once

#include <cstddef>

struct uiInitOptions {
    size_t Size;
};

// Brings up the GUI. Returns NULL on success, or an error text that the caller shows
// with uiShowInitError and releases with uiFreeInitError.
const char* uiInit(uiInitOptions* options);
void uiFreeInitError(const char* err);
// Tells the user why uiInit failed, where that can be told: on Windows on standard error
// and in a message box (the system's boxes need none of what uiInit brings up). With
// GTK nothing: its one failure is a missing display, and a run without one ends silently.
void uiShowInitError(const char* err);

// Runs the main loop until uiQuit, or until the should-quit handler agrees to a
// log-off or shut-down (on Linux: SIGTERM or SIGHUP).
void uiMain(void);
// Requests the end of the main loop; the loop ends when it reaches the request.
void uiQuit(void);
// Runs f(data) on the GUI thread as a task of the main loop, in the order queued. May
// be called from any thread. A task that has not run when the loop ends never runs;
// its data stays the caller's to free.
void uiQueueMain(void (*f)(void* data), void* data);
// f is asked when the platform wants the program to end; nonzero lets it end.
void uiOnShouldQuit(int (*f)(void* data), void* data);

struct uiControl;
struct uiWindow;
struct uiBox;
struct uiButton;
struct uiLabel;
struct uiProgressBar;
struct uiListView;
struct uiCombobox;

// The control of a window, box, button, label or progress bar (libui's uiControl(x)
// cast).
uiControl* uiControlOf(uiWindow* w);
uiControl* uiControlOf(uiBox* b);
uiControl* uiControlOf(uiButton* b);
uiControl* uiControlOf(uiLabel* l);
uiControl* uiControlOf(uiProgressBar* p);
uiControl* uiControlOf(uiListView* l);
uiControl* uiControlOf(uiCombobox* c);
#define uiControl(x) uiControlOf(x)

// A hidden control takes no room in its box: the others are laid out as if it were
// not there.
void uiControlShow(uiControl* c);
void uiControlHide(uiControl* c);
// A disabled control is greyed and takes no input.
void uiControlEnable(uiControl* c);
void uiControlDisable(uiControl* c);
// Destroys the control and everything it holds. A control in a box leaves the box,
// and the box lays out the others again.
void uiControlDestroy(uiControl* c);

// width and height are those of the content area; the frame and the menu bar come on
// top. A menu bar is requested with hasMenubar nonzero; no menus are ever added to it.
uiWindow* uiNewWindow(const char* title, int width, int height, int hasMenubar);
// f is called when the user asks to close the window; nonzero lets it close, and the
// window is destroyed then.
void uiWindowOnClosing(uiWindow* w, int (*f)(uiWindow* w, void* data), void* data);
void uiWindowSetChild(uiWindow* w, uiControl* child);
void uiWindowSetMargined(uiWindow* w, int margined);
// Our addition: `w` belongs to `owner`, in front of which it stays (after the boxes of
// either too), and is placed beside it: to its right, else to its left where the
// owner's screen has no room there, at its top. Call it before `w` is first shown.
void uiWindowSetBeside(uiWindow* w, uiWindow* owner);

uiBox* uiNewVerticalBox(void);
// Children side by side, left to right.
uiBox* uiNewHorizontalBox(void);
// Stretchy children share the free height (a horizontal box: width) equally.
void uiBoxAppend(uiBox* b, uiControl* child, int stretchy);
void uiBoxSetPadded(uiBox* b, int padded);

uiButton* uiNewButton(const char* text);
void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data);
// Our addition: Alt and `key`, the first letter of the button's text that is `key`
// without regard to case, press the button; the platform underlines that letter. A
// text without it gets no key.
void uiButtonSetMnemonic(uiButton* b, char key);
// Our addition: the button takes the keyboard focus, and Escape in its window presses
// it (while it is enabled) until the button is destroyed. Call it once the button is
// in its window.
void uiButtonSetEscape(uiButton* b);

// One line of text. Given more height than its line (stretchy in a box), the line
// sits at the bottom of its room.
uiLabel* uiNewLabel(const char* text);
void uiLabelSetText(uiLabel* l, const char* text);

// value from 0 to 100, or -1 for an indeterminate bar (one that shows activity only).
uiProgressBar* uiNewProgressBar(void);
void uiProgressBarSetValue(uiProgressBar* p, int value);

// Our addition: a read-only table of text cells under `columns` headings, one line
// selected at a time, which scrolls and is reached with Tab (the arrow keys move the
// selection). `name` names it for the accessibility tools.
uiListView* uiNewListView(const char* name, int columns, const char* const* headings);
// Replaces the lines: `rows` lines of the view's columns of cells (`cells`, line by line,
// copied). Nothing is selected then.
void uiListViewSetRows(uiListView* l, int rows, const char* const* cells);
// The selected line, from 0; -1 for none.
int uiListViewSelected(uiListView* l);
void uiListViewSetSelected(uiListView* l, int row);
// f is called when the user selects another line (or none), not for uiListViewSetRows
// nor uiListViewSetSelected.
void uiListViewOnSelectionChanged(uiListView* l, void (*f)(uiListView* l, void* data), void* data);

// A drop-down list of texts to choose one of (libui's combobox).
uiCombobox* uiNewCombobox(void);
void uiComboboxAppend(uiCombobox* c, const char* text);
void uiComboboxClear(uiCombobox* c);
// The chosen item, from 0; -1 for none.
int uiComboboxSelected(uiCombobox* c);
void uiComboboxSetSelected(uiCombobox* c, int item);
// f is called when the user chooses an item, not for uiComboboxSetSelected.
void uiComboboxOnSelected(uiCombobox* c, void (*f)(uiCombobox* c, void* data), void* data);

// Modal message boxes with one OK button. The title is the heading (none when empty),
// the description the body. uiMsgBoxError adds the platform's error icon.
void uiMsgBox(uiWindow* parent, const char* title, const char* description);
void uiMsgBoxError(uiWindow* parent, const char* title, const char* description);
// Our addition: a modal yes/no question. Returns nonzero for yes. No is the default
// button: Enter answers no.
int uiMsgBoxQuestion(uiWindow* parent, const char* title, const char* description);
// Our addition: a modal question before an operation that cannot be undone. The title
// names the window, the summary (a line or two) says what is asked, and below it, when
// `rows` is not 0, a read-only table of `rows` lines of `columns` cells (`cells`, line by
// line) under the column `headings`; it scrolls, takes thousands of lines, and grows
// with the dialog, which may be resized and opens at a size that fits its screen. A cell
// that holds a change from one value to another ("10 → 12") is shown bold where the
// toolkit allows; its text says it in any case.
// When `entry` is not NULL, a one-line text field labelled `entry` comes under the table,
// holding `initial` (empty for NULL or ""), reached with Tab and named by its label for
// the accessibility tools. When `yes` is NULL the box only shows: no yes button and no
// field, and `no` closes it (it returns 0).
// Tab goes from the buttons to the table, the field and back.
// Returns nonzero when the user presses the button `yes`; then, when `entered` is not
// NULL, *entered is the field's text (UTF-8, "" without a field), which the caller
// frees with uiFreeText; on no *entered is NULL. The button `no` is the default and has
// the focus: Enter on it or on the table, Escape and closing the window answer no. Enter
// in the field answers nothing: a reason typed and Enter pressed is not lost.
int uiMsgBoxConfirm(uiWindow* parent, const char* title, const char* summary, int columns,
                    const char* const* headings, int rows, const char* const* cells,
                    const char* yes, const char* no, const char* entry, const char* initial,
                    char** entered);
// Our addition: a modal choice of one of `n` lines (`choices`, UTF-8) under the
// description, in a list that scrolls, with the buttons `ok` and `cancel`. No line is
// chosen when it opens; the arrow keys choose one, Enter or `ok` answers with it
// (a double click too). `cancel`, Escape and closing the window answer none; `ok` does
// nothing while no line is chosen. The list is named by the title for the
// accessibility tools, each line by its text. Returns the chosen line's index, or -1.
// A `chosen` line (0 to n - 1) is chosen as it opens, the list has the focus and `ok`
// is the default; -1 chooses none.
int uiMsgBoxChoose(uiWindow* parent, const char* title, const char* description, int n,
                   const char* const* choices, const char* ok, const char* cancel, int chosen = -1);
// Frees a text the GUI layer handed out.
void uiFreeText(char* text);
