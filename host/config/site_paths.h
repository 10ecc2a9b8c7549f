// Where the site's files are: site paths mapped to file paths confined to the site's
// folder, and the folders the configuration names.
//
// A site path uses "\" or "/" between parts. One that begins with a separator starts at
// the site's root; any other is relative to the current page's folder. "." and ".."
// parts are resolved; a path that would climb above the site's root is refused, as is a
// path holding a NUL or a drive letter ("C:").
//
// Thread-safety: pure functions (SystemFolder reads the environment).

#ifndef VANTIQUERY_HOST_CONFIG_SITE_PATHS_H_
#define VANTIQUERY_HOST_CONFIG_SITE_PATHS_H_

#include <string>
#include <string_view>

#include "host/config/site_config.h"

namespace vantiquery {

// site_root: the site's folder in the file system (no trailing "/" needed).
// page_folder: the current page's folder relative to the root ("" for the root, or
// "admin", "a/b"). Returns site_root joined with the resolved parts, "/"-separated.
// Throws ScriptError 5 (where "Server.MapPath") naming the path when it would leave the
// site or holds a forbidden character.
std::string MapSitePath(std::string_view site_root, std::string_view page_folder,
                        std::u16string_view site_path);

// The file of a site path as a page at the site's root maps it: how the host finds the
// cache files the library names (EngineResultPath, KeywordIndexPath,
// RelatedKeywordFilePath). Throws as MapSitePath does.
std::string SiteFilePath(const SiteConfig& config, std::u16string_view site_path);

// `path` taken relative to the site folder unless it is absolute.
std::string SitePath(const SiteConfig& config, const std::string& path);

// The folder the word lists are read from (Services::word_list_folder): dictionary.folder,
// taken from the site folder when relative; "" when dictionary.folder is "".
std::string WordListFolder(const SiteConfig& config);

// The folder that stands for the system's Windows folder: $VANTIQUERY_SYSTEM_FOLDER, or
// the folder "system" of the site.
std::string SystemFolder(const std::string& site_folder);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_CONFIG_SITE_PATHS_H_
