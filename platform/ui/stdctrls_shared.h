// Pieces the control families of stdctrls share (not for use outside platform/ui).
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/ui/props.h"

namespace ui::detail {

// Marks changes made by code, so that the change signals they cause reach no handler.
struct CodeChange {
    int &depth;
    explicit CodeChange(int &d) : depth(d) { ++depth; }
    ~CodeChange() { --depth; }
};

// The typing limit of an entry, from its "insert-text" handler: an insertion that would make the
// text longer than `max` characters (not bytes) is cut to what still fits (at a character
// boundary). The shortened insertion is made while `inserting` is set, so that the handler lets
// it pass.
void limit_insert(GtkEntry *entry, int max, bool &inserting, gchar *text, gint len, gint *pos);

inline GtkWidget *find_label(GtkWidget *w)
{
    if (!w) return nullptr;
    if (GTK_IS_LABEL(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = kids; l && !found; l = l->next) found = find_label(GTK_WIDGET(l->data));
    g_list_free(kids);
    return found;
}

inline std::vector<std::string> to_strings(const std::string &key, const nlohmann::json &v)
{
    if (!v.is_array()) throw LayoutError(key + ": list of texts expected");
    std::vector<std::string> out;
    for (auto &e : v) out.push_back(props::to_string(key, e));
    return out;
}

}  // namespace ui::detail
