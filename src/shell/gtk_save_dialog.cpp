// The save dialog a page asks for: the file chooser, and the path it grants
// the page's next write.
#include <cctype>

#include "gtk_shell_impl.h"

namespace tavik::shell {

namespace {

struct PendingSave {
  JSCContext* context;
  WebKitScriptMessageReply* reply;
  SaveDialogGrants* grants;
};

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

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      result = std::string(file);
      pending->grants->grant(file);
      g_free(file);
    }
  }
  reply_with(pending->context, pending->reply, ok_envelope(result));
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
  g_object_unref(dialog);
}

}  // namespace

void GtkWindowImpl::open_save_dialog(const SaveDialogRequest& request, JSCContext* context,
                                     WebKitScriptMessageReply* reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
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
  auto* pending = new PendingSave{JSC_CONTEXT(g_object_ref(context)),
                                  webkit_script_message_reply_ref(reply), &shell_->save_grants};
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

bool GtkShell::take_save_dialog_path(const std::string& path) {
  return impl_->save_grants.take(path);
}

}  // namespace tavik::shell
