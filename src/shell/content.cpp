/*
 * Builds the page policy, maps file extensions to MIME types and decides which files an asset URL
 * may reach. resolve_asset_path does the last in a fixed order: decode, check the text, resolve
 * links, then compare the real path with the real image folders.
 */
#include "shell/content.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tavik::shell {

// The hashes are added as given, so each must already be a full source expression with its quotes.
// The base must hold no script-src of its own, because a policy's first directive of a name wins
// and later ones are ignored.
std::string page_policy(std::string_view base, std::span<const std::string_view> script_hashes) {
  std::string policy(base);
  policy += "; script-src 'self'";
  for (auto h : script_hashes) {
    policy += ' ';
    policy += h;
  }
  return policy;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".webp", "image/webp"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},  {".gif", "image/gif"},         {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  };
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // The dot must come after the last slash: in "a.d/file" it belongs to the folder, and the name
  // has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& t : kTypes)
      if (t.ext == ext) return t.mime;
  }
  return "application/octet-stream";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // "%2F" gives 2 * 16 + 15 = 47, a slash. An escape cut off by the end of the text counts as
    // malformed. Decoding happens once, so "%252F" becomes the text "%2F".
    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::unexpected("malformed percent escape");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::expected<std::filesystem::path, std::string> real_path(const std::filesystem::path& p) {
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
  char* resolved = ::realpath(p.c_str(), nullptr);
  if (!resolved) return std::unexpected("no such file");
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

bool is_below(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const std::string& f = file.native();
  const std::string& d = dir.native();
  // The slash test keeps "/d/thumbs/a" from counting as below "/d/thumb", and the size test asks
  // for a name after the slash.
  return f.size() > d.size() + 1 && f.compare(0, d.size(), d) == 0 && f[d.size()] == '/';
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_asset_path(
    std::string_view encoded_path, const std::filesystem::path& data_dir) {
  // The URL path is "/" followed by the encoded absolute path.
  if (encoded_path.empty() || encoded_path.front() != '/') return std::unexpected("not a path");
  auto decoded = percent_decode(encoded_path.substr(1));
  if (!decoded) return std::unexpected(decoded.error());
  const std::string& path = *decoded;
  if (path.empty() || path.front() != '/') return std::unexpected("not an absolute path");
  // System calls take C strings and would stop at the NUL, seeing a shorter path than the one
  // checked here.
  if (path.find('\0') != std::string::npos) return std::unexpected("path holds a NUL byte");
  // Refuse "." and ".." segments before anything touches the file system.
  std::size_t start = 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view seg(path.data() + start, end - start);
    if (seg == "." || seg == "..") return std::unexpected("path holds a dot segment");
    start = end + 1;
  }
  auto file = real_path(path);
  if (!file) return std::unexpected(file.error());
  bool inside = false;
  for (const char* sub : {"original", "thumb"}) {
    // Both sides are resolved, so a data directory reached through a symbolic link still matches,
    // while a link inside the folders that leads elsewhere does not. A folder that does not exist
    // is passed over.
    auto dir = real_path(data_dir / "images" / sub);
    if (dir && is_below(*file, *dir)) inside = true;
  }
  if (!inside) return std::unexpected("outside the asset scope");
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected("not a regular file");
  // A second name elsewhere (a hard link to a file outside the folders) is
  // no image of ours: every file the program writes has one name.
  if (st.st_nlink != 1) return std::unexpected("a file with more than one name");
  return *file;
}

}  // namespace tavik::shell
