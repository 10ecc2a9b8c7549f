// The class WordSegmentation ("Vantiquery.WordSegmentation"): dictionary segmentation and the
// character utilities.
//
// Its methods are thin entries over segmentation.h (WordSegmentation, WordAnalysis),
// dictionary.h (the word lists cached in the page's application store) and
// character_utilities.h (FiltrationText, FormatBlank, GetPinYin, DistillCN,
// BigramSegmentation). WordSegmentation and WordAnalysis need an attached object, for the
// application store and the file service; the character utilities work on any object.
// GetPinYin of the empty text and BigramSegmentation of a text without a double-byte
// character fail with 5; a null argument fails with 94, except that WordSegmentation of
// null is the empty value.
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
