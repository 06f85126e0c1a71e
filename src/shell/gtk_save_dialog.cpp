// The save dialog a page asks for: the file chooser, and the path it grants
// the page's next write.
#include <cctype>

#include "gtk_shell_impl.h"

namespace tavik::shell {

namespace {

// "png" -> "*.[pP][nN][gG]": file choosers match patterns case-sensitively.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      p += '[';
      p += static_cast<char>(std::tolower(u));
      p += static_cast<char>(std::toupper(u));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

void answer(JSCContext* context, WebKitScriptMessageReply* reply, const Json& result) {
  reply_with(context, reply, ok_envelope(result));
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

}  // namespace

void GtkWindowImpl::SaveDialog::Pending::answer_with(const Json& result) {
  answer(context, reply, result);
  context = nullptr;
  reply = nullptr;
}

GtkWindowImpl::SaveDialog::~SaveDialog() {
  // The window and its page go with the run: an open ask is let go unanswered.
  if (pending) {
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
  }
  if (chooser) {
    g_signal_handlers_disconnect_by_data(chooser, this);
    g_object_unref(chooser);
  }
}

void GtkWindowImpl::SaveDialog::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<SaveDialog*>(data);
  if (!self->pending) return;
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      result = std::string(file);
      self->grants->grant(file);
      g_free(file);
    }
  }
  auto pending = std::move(*self->pending);
  self->pending.reset();
  pending.answer_with(result);
}

// One file chooser per window, made at its first use and kept for the run:
// a chooser that goes would leave its widgets' accessible objects to the
// accessibility bridge, which reports criticals for each of them on every
// later read of the tree.
void GtkWindowImpl::open_save_dialog(const SaveDialogRequest& request, JSCContext* context,
                                     WebKitScriptMessageReply* reply) {
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  if (save_dialog_.pending) {
    // The chooser is modal: a second ask while it is open is answered as cancelled.
    answer(context, reply, nullptr);
    return;
  }
  if (!save_dialog_.chooser) {
    save_dialog_.chooser = gtk_file_chooser_native_new(
        "Save", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    save_dialog_.grants = &shell_->save_grants;
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(save_dialog_.chooser), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(save_dialog_.chooser), TRUE);
    g_signal_connect(save_dialog_.chooser, "response", G_CALLBACK(&SaveDialog::on_response),
                     &save_dialog_);
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(save_dialog_.chooser);
  // What an earlier ask chose stays out of this one.
  GSList* old_filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* l = old_filters; l; l = l->next)
    gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(l->data));
  g_slist_free(old_filters);
  gtk_file_chooser_set_current_name(chooser, "");
  // A bare file name starts in the user's pictures folder, not in the
  // program's working directory.
  std::optional<std::filesystem::path> pictures;
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) pictures = dir;
  gtk_file_chooser_set_current_folder(
      chooser, save_dialog_folder(request, pictures, g_get_home_dir()).c_str());
  if (request.default_path && !request.default_path->empty()) {
    std::filesystem::path p(*request.default_path);
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  save_dialog_.pending = SaveDialog::Pending{context, reply};
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(save_dialog_.chooser));
}

bool GtkShell::take_save_dialog_path(const std::string& path) {
  return impl_->save_grants.take(path);
}

}  // namespace tavik::shell
