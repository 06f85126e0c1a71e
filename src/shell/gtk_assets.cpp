// The shell's two schemes: tavik: serves the embedded pages, asset: the
// image files of the data folder, read on a small pool of threads so that a
// large image never holds the main loop.
#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <expected>

#include "gtk_shell_impl.h"
#include "shell/content.h"

namespace tavik::shell {

namespace {

constexpr std::string_view kOrigin = "tavik://localhost";
constexpr std::string_view kAssetPrefix = "asset://localhost/";

// The part of a URI after prefix, up to any query or fragment.
std::string_view uri_path(std::string_view uri, std::string_view prefix) {
  std::string_view rest = uri.substr(prefix.size() - 1);  // keep the leading '/'
  auto end = rest.find_first_of("?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view mime,
                  const std::vector<std::pair<const char*, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them.
  soup_message_headers_set_content_type(h, std::string(mime).c_str(), nullptr);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void GtkShell::Impl::serve_schemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"tavik", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      context, "tavik",
      +[](WebKitURISchemeRequest* r, gpointer self) {
        static_cast<GtkShell::Impl*>(self)->serve_app(r);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context, "asset",
      +[](WebKitURISchemeRequest* r, gpointer self) {
        static_cast<GtkShell::Impl*>(self)->serve_asset(r);
      },
      this, nullptr);

  asset_readers = g_thread_pool_new(&GtkShell::Impl::read_asset, this, 2, FALSE, nullptr);
}

void GtkShell::Impl::serve_app(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(kOwnPrefix) || !owner_of(webkit_uri_scheme_request_get_web_view(request))) {
    finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "refused");
    return;
  }
  std::string path(uri_path(uri, kOwnPrefix));
  if (path == "/") path = "/index.html";
  const manifest::Asset* asset = assets->find(path);
  if (!asset) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, path + " is not part of tavik");
    return;
  }
  auto data = manifest::decompress(*asset);
  if (!data) {
    finish_error(request, G_IO_ERROR_FAILED, data.error());
    return;
  }
  GBytes* bytes = g_bytes_new(data->data(), data->size());
  std::vector<std::pair<const char*, std::string>> headers;
  if (path.ends_with(".html"))
    headers.emplace_back("Content-Security-Policy",
                         page_policy(manifest::content_security_policy(), assets->script_hashes));
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  finish_bytes(request, bytes, content_type_for(path), headers);
  g_bytes_unref(bytes);
}

namespace {

// One asset request on its way through a reader thread and back to the main
// loop, which alone finishes it.
struct AssetJob {
  std::shared_ptr<WebKitURISchemeRequest> request;
  std::filesystem::path file;
};

std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return {request, [](WebKitURISchemeRequest* r) { g_object_unref(r); }};
}

void refuse_asset(WebKitURISchemeRequest* request, const std::string& why) {
  finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset refused: " + why);
}

// The file's bytes, or why it cannot be served.
std::expected<std::string, std::string> read_asset_file(const std::filesystem::path& file) {
  // The path was resolved; open it without following a link swapped in since,
  // and without waiting on anything that is no regular file or has another name.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot open the file");
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t r = ::read(fd, data.data() + got, data.size() - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (got != data.size()) return std::unexpected("cannot read the file");
  return data;
}

}  // namespace

void GtkShell::Impl::serve_asset(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(kAssetPrefix) || !owner_of(webkit_uri_scheme_request_get_web_view(request)))
    return refuse_asset(request, "not an asset URL of tavik");
  auto dir = resolve_data_dir(env("XDG_DATA_HOME"), env("HOME"));
  if (!dir) return refuse_asset(request, dir.error().message());
  auto file = resolve_asset_path(uri_path(uri, kAssetPrefix), *dir);
  if (!file) return refuse_asset(request, file.error());
  // Reading a large image must not hold the main loop.
  auto* job = new AssetJob{hold(request), std::move(*file)};
  if (!g_thread_pool_push(asset_readers, job, nullptr)) {
    delete job;
    refuse_asset(request, "cannot read the file");
  }
}

void GtkShell::Impl::read_asset(gpointer data, gpointer impl) {
  std::unique_ptr<AssetJob> job(static_cast<AssetJob*>(data));
  auto* self = static_cast<Impl*>(impl);
  auto read = std::make_shared<std::expected<std::string, std::string>>(read_asset_file(job->file));
  auto mime = std::string(content_type_for(job->file.native()));
  // The reference moves to the main loop, so WebKit's request is let go there
  // and never on this thread; a job posted after the loop has ended is kept
  // until the shell goes.
  (void)self->post([request = std::move(job->request), read, mime] {
    if (!*read) return refuse_asset(request.get(), read->error());
    GBytes* bytes = g_bytes_new((*read)->data(), (*read)->size());
    // The annotate canvas exports what it draws, so the page may read these pixels.
    finish_bytes(request.get(), bytes, mime,
                 {{"Access-Control-Allow-Origin", std::string(kOrigin)},
                  {"X-Content-Type-Options", "nosniff"}});
    g_bytes_unref(bytes);
  });
}

}  // namespace tavik::shell
