// The GTK boxes; a size group gives their stretchy children equal heights (widths).
#include "ui/gtk/uipriv.h"

namespace {

// The padding of libui's GTK port.
constexpr int kPadding = 6;

uiBox* newBox(GtkOrientation o) {
    auto* b = new uiBox{};
    b->widget = gtk_box_new(o, 0);
    b->stretchy = gtk_size_group_new(o == GTK_ORIENTATION_VERTICAL ? GTK_SIZE_GROUP_VERTICAL
                                                                   : GTK_SIZE_GROUP_HORIZONTAL);
    gtk_widget_show(b->widget);
    // Released with the box's last reference, after its children have left the group.
    g_object_set_data_full(G_OBJECT(b->widget), "tu-stretchy", b->stretchy, g_object_unref);
    uipriv::freeOnDestroy(b);
    return b;
}

}  // namespace

uiBox* uiNewVerticalBox(void) {
    return newBox(GTK_ORIENTATION_VERTICAL);
}

uiBox* uiNewHorizontalBox(void) {
    return newBox(GTK_ORIENTATION_HORIZONTAL);
}

void uiBoxAppend(uiBox* b, uiControl* child, int stretchy) {
    gtk_box_pack_start(GTK_BOX(b->widget), child->widget, stretchy != 0, TRUE, 0);
    if (stretchy != 0) gtk_size_group_add_widget(b->stretchy, child->widget);
}

void uiBoxSetPadded(uiBox* b, int padded) {
    gtk_box_set_spacing(GTK_BOX(b->widget), padded ? kPadding : 0);
}
