// The pages' messages: each arrives as JSON text through WebKit's script
// message handler, is routed to a command or a listener, and is answered
// with its envelope.
#include <malloc.h>

#include <cstring>
#include <iostream>

#include "gtk_shell_impl.h"

namespace tavik::shell {

namespace {

// Messages from this size on carry an image's bytes.
constexpr std::size_t kLargeMessage = 1 << 20;

// Large answers leave freed memory in the allocator's heap; it is handed back
// to the system once the bridge has been quiet for a moment.
void trim_soon() {
  static guint source = 0;
  if (source) g_source_remove(source);
  source = g_timeout_add(
      1000,
      [](gpointer) -> gboolean {
        source = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

// The envelope goes to the page as its JSON text, which the page parses: a
// string crosses to the web process as it is, where a parsed value would be
// built here and copied across piece by piece.
void reply_with(JSCContext* context, WebKitScriptMessageReply* reply, const Json& envelope) {
  const std::string text = dump_json(envelope);
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  trim_soon();
}

gboolean GtkWindowImpl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  JSCContext* context = jsc_value_get_context(value);
  try {
    if (!is_own_uri(webkit_web_view_get_uri(w->view_))) {
      reply_with(context, reply, err_envelope("messages are accepted only from tavik's own pages"));
      return TRUE;
    }
    // The pages send their messages as JSON text, which crosses from the web
    // process far faster than a structured value of the same size; a message
    // sent as a value is read as JSON too.
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    const std::size_t size = text ? std::strlen(text) : 0;
    {
      Json message = text ? parse_message(text) : Json();
      g_free(text);
      auto routed = route_message(message, w->label_, w->listeners_, w->shell_->command_handler);
      if (auto* envelope = std::get_if<Json>(&routed)) {
        reply_with(context, reply, *envelope);
      } else if (auto* drawn = std::get_if<DrawnBoxes>(&routed)) {
        w->take_drawn_boxes(std::move(drawn->boxes));
        reply_with(context, reply, ok_envelope(Json(nullptr)));
      } else {
        w->open_save_dialog(std::get<SaveDialogRequest>(routed), context, reply);
      }
    }
    if (size >= kLargeMessage) w->shell_->release_after_large_message();
  } catch (const std::exception& e) {
    std::cerr << "Script bridge failed: " << e.what() << "\n";
    reply_with(context, reply, err_envelope(Json{{"message", e.what()}}));
  }
  return TRUE;
}

void GtkShell::Impl::release_after_large_message() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace tavik::shell
