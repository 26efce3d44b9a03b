// What the files of the GTK backend share: the controls behind ui.h's opaque types
// and the state of the main loop that the dialogs look at.
#pragma once

#include <gtk/gtk.h>

#include "ui/ui.h"

// Each control's struct starts with its uiControl, so a pointer to the struct and a
// pointer to that first member are interchangeable (all of them stay standard-layout).
struct uiControl {
    GtkWidget* widget;
};

struct uiWindow {
    uiControl c;
    GtkWidget* holder;  // holds the child below the menu bar; carries the margin
    int width, height;  // of the content area, as created
    GtkWidget* child;
    int (*onClosing)(uiWindow* w, void* data);
    void* onClosingData;
};

struct uiBox {
    uiControl c;
    GtkSizeGroup* stretchy;  // stretchy children get equal heights
};

struct uiButton {
    uiControl c;
    void (*onClicked)(uiButton* b, void* data);
    void* onClickedData;
};

struct uiLabel {
    uiControl c;
};

struct uiProgressBar {
    uiControl c;
    guint pulser;  // the timer that moves an indeterminate bar; 0 for none
};

namespace uipriv {

// Set once the program has agreed to end: dialogs still open are closed, and no new
// one is shown, so that a handler waiting in one returns to the loop, which then ends.
extern bool quitting;

// Runs a modal dialog, unless the program is ending; the dialog is closed when the
// program agrees to end while it is open.
gint runDialog(GtkDialog* d);

// The control's struct is freed with its widget.
template <class T>
void freeOnDestroy(T* control) {
    g_signal_connect_swapped(control->c.widget, "destroy", G_CALLBACK(+[](T* t) { delete t; }),
                             control);
}

}  // namespace uipriv
