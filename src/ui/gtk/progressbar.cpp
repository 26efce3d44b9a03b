// The GTK progress bar; an indeterminate bar pulses on a timer.
#include <algorithm>

#include "ui/gtk/uipriv.h"

uiProgressBar* uiNewProgressBar(void) {
    auto* p = new uiProgressBar{};
    p->widget = gtk_progress_bar_new();
    gtk_widget_set_valign(p->widget, GTK_ALIGN_CENTER);
    gtk_widget_show(p->widget);
    // Handlers run in the order connected, so this one must come before freeOnDestroy: it still
    // reads the struct, and a timer left running would pulse a destroyed widget.
    g_signal_connect_swapped(p->widget, "destroy", G_CALLBACK(+[](uiProgressBar* bar) {
                                 if (bar->pulser != 0) g_source_remove(bar->pulser);
                                 bar->pulser = 0;
                             }),
                             p);
    uipriv::freeOnDestroy(p);
    return p;
}

void uiProgressBarSetValue(uiProgressBar* p, int value) {
    GtkProgressBar* bar = GTK_PROGRESS_BAR(p->widget);
    // Repeated negative values keep the one running timer.
    if (value < 0) {
        // GTK moves an indeterminate bar one step per pulse.
        if (p->pulser == 0) {
            // The timer first fires after 100 ms, so this pulse shows activity at once.
            gtk_progress_bar_pulse(bar);
            p->pulser = g_timeout_add(
                100,
                +[](gpointer data) -> gboolean {
                    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(data));
                    return G_SOURCE_CONTINUE;
                },
                bar);
        }
        return;
    }
    if (p->pulser != 0) {
        g_source_remove(p->pulser);
        p->pulser = 0;
    }
    // Setting a fraction also ends GTK's pulse mode. 45 gives 0.45; 150 is capped to 1.0.
    gtk_progress_bar_set_fraction(bar, std::min(value, 100) / 100.0);
}
