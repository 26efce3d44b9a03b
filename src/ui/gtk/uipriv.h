// What the files of the GTK backend share: the controls behind ui.h's opaque types
// and the state of the main loop that the dialogs look at.
#pragma once

#include <gtk/gtk.h>

#include "ui/ui.h"

// Each control derives from uiControl, as on Win32; GTK lays the widgets out itself, so
// here a control is a plain record of its widget and its handlers, without the Win32
// controls' virtual sizing and placing.
struct uiControl {
    GtkWidget* widget;
};

struct uiWindow : uiControl {
    GtkWidget* holder;  // holds the child below the menu bar; carries the margin
    int width, height;  // of the content area, as created
    GtkWidget* child;
    int (*onClosing)(uiWindow* w, void* data);
    void* onClosingData;
};

struct uiBox : uiControl {
    GtkSizeGroup* stretchy;  // stretchy children get equal heights
};

struct uiButton : uiControl {
    void (*onClicked)(uiButton* b, void* data);
    void* onClickedData;
};

struct uiLabel : uiControl {};

struct uiProgressBar : uiControl {
    guint pulser;  // the timer that moves an indeterminate bar; 0 for none
};

// widget: the scrolled window around the tree view.
struct uiListView : uiControl {
    GtkTreeView* view;
    GtkListStore* store;
    int columns;
    bool setting;  // the program changes the selection: no handler is called
    void (*onChanged)(uiListView* l, void* data);
    void* onChangedData;
};

struct uiCombobox : uiControl {
    bool setting;
    void (*onSelected)(uiCombobox* c, void* data);
    void* onSelectedData;
};

namespace uipriv {

// Set once the program has agreed to end: dialogs still open are closed, and no new
// one is shown, so that a handler waiting in one returns to the loop, which then ends.
extern bool quitting;

// A new modal dialog of `owner` (none: of no window), empty: a question to the user,
// named by its title for the accessibility tools, as the message boxes are.
GtkWidget* alertDialog(GtkWindow* owner, const char* title);

// Puts `text` first in the dialog's content area, which it gives a margin, its lines
// broken at about `widthChars` characters; gives the label.
GtkWidget* dialogText(GtkDialog* d, const char* text, int widthChars);

// Runs a modal dialog, unless the program is ending; the dialog is closed when the
// program agrees to end while it is open.
gint runDialog(GtkDialog* d);

// The control's struct is freed with its widget.
template <class T>
void freeOnDestroy(T* control) {
    g_signal_connect_swapped(control->widget, "destroy", G_CALLBACK(+[](T* t) { delete t; }),
                             control);
}

}  // namespace uipriv
