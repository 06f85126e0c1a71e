// The toolkit's accessible objects of windows that are gone. A window's
// accessible can outlive the window: the accessibility bridge reaches it again
// while a screen reader (or a test reading the accessibility tree) holds it,
// for each file chooser, select list and context menu that was seen and then
// closed. GTK 3 answers such an accessible's state set with none and walks its
// children through the missing window, and the bridge then reports
// "atk_state_set_contains_state", "gtk_container_forall" and "g_object_unref"
// criticals on every later read of the tree. A gone window here answers as
// every other gone widget does: it is defunct and has no children.
#include <gtk/gtk-a11y.h>

#include "gtk_shell_impl.h"

namespace tavik::shell {

namespace {

AtkStateSet* (*window_state_set)(AtkObject*) = nullptr;
gint (*window_child_count)(AtkObject*) = nullptr;
AtkObject* (*window_child)(AtkObject*, gint) = nullptr;

bool gone(AtkObject* accessible) {
  return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr;
}

AtkStateSet* state_set(AtkObject* accessible) {
  if (!gone(accessible)) return window_state_set(accessible);
  AtkStateSet* set = atk_state_set_new();
  atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
  return set;
}

gint child_count(AtkObject* accessible) {
  return gone(accessible) ? 0 : window_child_count(accessible);
}

AtkObject* child(AtkObject* accessible, gint index) {
  return gone(accessible) ? nullptr : window_child(accessible, index);
}

}  // namespace

void mend_window_accessibles() {
  if (window_state_set) return;
  // Kept for the whole run: the class's functions are replaced once.
  auto* window_class = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_WINDOW_ACCESSIBLE));
  window_state_set = window_class->ref_state_set;
  window_child_count = window_class->get_n_children;
  window_child = window_class->ref_child;
  window_class->ref_state_set = state_set;
  window_class->get_n_children = child_count;
  window_class->ref_child = child;
}

}  // namespace tavik::shell
