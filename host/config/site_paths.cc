/*
 * Turns site paths and configured folders into file paths by text alone, without looking at the
 * file system. MapSitePath refuses bad forms first, then applies the page's folder and the site
 * path to one list of parts, and joins what is left to the root. The list starts empty at the
 * site's root, so a climb above the site shows as a ".." with nothing left to remove.
 */
#include "host/config/site_paths.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Splits at "/" and "\" and applies the parts to `parts`; false when ".." climbs above
// the root.
bool ApplyParts(std::string_view path, std::vector<std::string>& parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string MapSitePath(std::string_view site_root, std::string_view page_folder,
                        std::u16string_view site_path) {
  const std::string path = Utf16ToUtf8(site_path);
  const auto refuse = [&](std::string_view why) {
    return MakeError(kInvalidProcedureCall, "Server.MapPath", "'" + path + "' " + std::string(why));
  };
  // An empty root would put the site at the file system's root.
  if (site_root.empty()) throw refuse("cannot be mapped: the site has no folder");
  if (path.find('\0') != std::string::npos) throw refuse("holds a NUL character");
  if (path.size() >= 2 && path[1] == ':') throw refuse("names a drive");

  std::vector<std::string> parts;
  const bool from_root = !path.empty() && (path[0] == '/' || path[0] == '\\');
  // A path from the root leaves the page's folder out. With folder "admin" and path
  // "../img/a.gif", parts goes from [admin] to [] to [img, a.gif]; a second ".." would fail.
  if (!from_root && !ApplyParts(page_folder, parts)) throw refuse("starts outside the site");
  if (!ApplyParts(path, parts)) throw refuse("leaves the site's folder");

  std::string mapped(site_root);
  while (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
  for (const std::string& part : parts) {
    mapped += '/';
    mapped += part;
  }
  return mapped;
}

std::string SiteFilePath(const SiteConfig& config, std::u16string_view site_path) {
  return MapSitePath(config.site_folder, "", site_path);
}

// Folding "." and ".." is lexical, so the path need not exist and symbolic links are not followed.
std::string SitePath(const SiteConfig& config, const std::string& path) {
  std::filesystem::path resolved(path);
  if (resolved.is_relative()) resolved = std::filesystem::path(config.site_folder) / resolved;
  return resolved.lexically_normal().string();
}

std::string WordListFolder(const SiteConfig& config) {
  if (config.dictionary.folder.empty()) return "";
  return SitePath(config, config.dictionary.folder);
}

// A variable set to an empty text still counts as set, and that empty text is returned.
std::string SystemFolder(const std::string& site_folder) {
  if (const char* configured = std::getenv("VANTIQUERY_SYSTEM_FOLDER")) return configured;
  return site_folder + "/system";
}

}  // namespace vantiquery
