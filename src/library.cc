/*
 * Keeps one table that pairs each class description with its factory function. Lookup and
 * registration both walk that table, so a class added to it is found and registered without
 * further changes.
 */
#include "src/library.h"

#include "src/aggregate/polymerizer.h"
#include "src/frame/text.h"
#include "src/harvest/download.h"
#include "src/harvest/engine_test_page.h"
#include "src/related/keyword.h"
#include "src/related/keyword_test_page.h"
#include "src/search/search.h"
#include "src/snapshot/browse.h"
#include "src/textseg/word_segmentation.h"

namespace vantiquery {

const std::vector<LibraryClass>& LibraryClasses() {
  // Built on the first call and kept until the program ends, so the entry pointers that
  // FindLibraryClass returns stay valid.
  static const std::vector<LibraryClass> classes = {
      {&SearchClassInfo(), &MakeSearch},
      {&PolymerizerClassInfo(), &MakePolymerizer},
      {&KeywordClassInfo(), &MakeKeyword},
      {&EngineTestClassInfo(), &MakeEngineTest},
      {&KeywordTestClassInfo(), &MakeKeywordTest},
      {&WordSegmentationClassInfo(), &MakeWordSegmentation},
      {&DownloadClassInfo(), &MakeDownload},
      {&BrowseClassInfo(), &MakeBrowse},
  };
  return classes;
}

const LibraryClass* FindLibraryClass(std::u16string_view prog_id_or_class_id) {
  for (const LibraryClass& entry : LibraryClasses()) {
    const std::u16string class_id = Utf8ToUtf16(entry.info->class_id);
    if (EqualsIgnoringAsciiCase(entry.info->prog_id, prog_id_or_class_id) ||
        EqualsIgnoringAsciiCase(class_id, prog_id_or_class_id)) {
      return &entry;
    }
  }
  return nullptr;
}

void RegisterLibraryClasses(ClassRegistry& registry,
                            const std::shared_ptr<const Services>& services) {
  for (const LibraryClass& entry : LibraryClasses()) {
    // The factory captures copies of the function pointer and of the shared pointer, so the
    // services stay alive for as long as the registry keeps the factory.
    registry.Register(entry.info->prog_id, [make = entry.make, services] {
      return std::shared_ptr<ScriptObject>(make(services));
    });
  }
}

}  // namespace vantiquery
