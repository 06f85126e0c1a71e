// What the shell's two URI schemes serve, as plain logic: the page policy, content
// types, and the checks of the asset protocol.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tavik::shell {

// The policy text with a script-src directive of 'self' and the script hashes.
std::string page_policy(std::string_view base, std::span<const std::string_view> script_hashes);

// The MIME type for a file name's extension ("application/octet-stream" if unknown).
std::string_view content_type_for(std::string_view path);

// Resolves the path part of an asset URL ("/%2Fhome%2F...", still percent-encoded)
// to the real path of a regular file with one link below images/original or
// images/thumb of the data directory. Every other request is refused with a reason.
std::expected<std::filesystem::path, std::string> resolve_asset_path(
    std::string_view encoded_path, const std::filesystem::path& data_dir);

}  // namespace tavik::shell
