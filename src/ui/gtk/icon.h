// The window's icon on GTK: PNG images of the program's icon in several sizes,
// compiled into the program (cmake/embed-icons.cmake writes the table).
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

namespace ui {

struct EmbeddedPng {
    const unsigned char* data;
    size_t size;
};
extern const EmbeddedPng kWindowIcons[];
extern const size_t kWindowIconCount;

// Gives the window the program's icon in every size there is, for the window
// manager's title bar, task list and switcher.
void setWindowIcon(GtkWindow* window);

}  // namespace ui
