// The class WordSegmentation ("Vantiquery.WordSegmentation"): dictionary segmentation and the
// character utilities.
//
// Thread-safety: none; an object serves one page (see src/frame/component.h).

#ifndef VANTIQUERY_SRC_TEXTSEG_WORD_SEGMENTATION_H_
#define VANTIQUERY_SRC_TEXTSEG_WORD_SEGMENTATION_H_

#include <memory>

#include "src/frame/component.h"

namespace vantiquery {

// The class's ProgID, identifiers and method table in slot order.
const ClassInfo& WordSegmentationClassInfo();

std::shared_ptr<Component> MakeWordSegmentation(std::shared_ptr<const Services> services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_TEXTSEG_WORD_SEGMENTATION_H_
