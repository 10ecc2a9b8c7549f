// The class Browse ("Vantiquery.Browse"): the live page snapshot with charset detection and keyword
// highlighting.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_SNAPSHOT_BROWSE_H_
#define VANTIQUERY_SRC_SNAPSHOT_BROWSE_H_

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

#include "src/frame/component.h"
#include "src/snapshot/keyword_tag.h"

namespace vantiquery {

// What Browse writes when the page cannot be fetched or holds no text.
inline constexpr std::u16string_view kSnapshotFailedMessage = u"网络故障或数据错误！";

// No bound on the markings of a snapshot.
inline constexpr size_t kEveryMarking = std::numeric_limits<size_t>::max();

// What Browse writes of a page's ContentText `text`: the "<" that could open a tag written
// as text, and at most `max_markings` markings of the words of `keyword`
// (KeywordTagAtMost).
MarkedText MarkSnapshotText(std::u16string_view text, std::u16string_view keyword,
                            size_t max_markings);

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& BrowseClassInfo();

std::shared_ptr<Component> MakeBrowse(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_BROWSE_H_
