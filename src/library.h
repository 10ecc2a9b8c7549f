// The Vantiquery library as a whole: its type library and its eight classes.

#ifndef VANTIQUERY_SRC_LIBRARY_H_
#define VANTIQUERY_SRC_LIBRARY_H_

#include <memory>
#include <string_view>
#include <vector>

#include "src/frame/class_registry.h"
#include "src/frame/component.h"

namespace vantiquery {

// The type library: name, version and fixed identifier.
inline constexpr std::u16string_view kTypeLibraryName = u"Vantiquery";
inline constexpr int kTypeLibraryMajorVersion = 1;
inline constexpr int kTypeLibraryMinorVersion = 0;
inline constexpr std::string_view kTypeLibraryId = "{5C080697-D6F0-41A2-9E26-2715DAEA9E1D}";

// How the classes are threaded: an object is created and called on one thread.
inline constexpr std::string_view kThreadingModel = "Apartment";

// A class of the library: its description and how to make an object of it.
struct LibraryClass {
  const ClassInfo* info;
  std::shared_ptr<Component> (*make)(std::shared_ptr<const Services> services);
};

// The eight classes, in a fixed order: Search, Polymerizer, Keyword, EngineTest,
// KeywordTest, WordSegmentation, Download, Browse.
const std::vector<LibraryClass>& LibraryClasses();

// The class with that ProgID (ignoring ASCII case) or class id, or nullptr.
const LibraryClass* FindLibraryClass(std::u16string_view prog_id_or_class_id);

// Registers every class under its ProgID; each object is made with `services`.
void RegisterLibraryClasses(ClassRegistry& registry,
                            const std::shared_ptr<const Services>& services);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_LIBRARY_H_
