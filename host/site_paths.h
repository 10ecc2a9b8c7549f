// Mapping site paths to file paths, confined to the site's folder.
//
// A site path uses "\" or "/" between parts. One that begins with a separator starts at
// the site's root; any other is relative to the current page's folder. "." and ".."
// parts are resolved; a path that would climb above the site's root is refused, as is a
// path holding a NUL or a drive letter ("C:").
//
// Thread-safety: pure function.

#ifndef VANTIQUERY_HOST_SITE_PATHS_H_
#define VANTIQUERY_HOST_SITE_PATHS_H_

#include <string>
#include <string_view>

namespace vantiquery {

// site_root: the site's folder in the file system (no trailing "/" needed).
// page_folder: the current page's folder relative to the root ("" for the root, or
// "admin", "a/b"). Returns site_root joined with the resolved parts, "/"-separated.
// Throws ScriptError 5 (where "Server.MapPath") naming the path when it would leave the
// site or holds a forbidden character.
std::string MapSitePath(std::string_view site_root, std::string_view page_folder,
                        std::u16string_view site_path);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_PATHS_H_
