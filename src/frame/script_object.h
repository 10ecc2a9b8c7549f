// ScriptObject: anything a ScriptValue can refer to as an object.
//
// The library's components, the page context handed to OnStartPage and the host's
// services (file system, XML reader, HTTP client, character-set stream) are all script
// objects: the host creates them by name and passes them around in ScriptValues. Callers
// that need a particular service test for its interface with dynamic_cast.
//
// Thread-safety: as the concrete class says.

#ifndef VANTIQUERY_FRAME_SCRIPT_OBJECT_H_
#define VANTIQUERY_FRAME_SCRIPT_OBJECT_H_

#include <string_view>

namespace vantiquery {

class ScriptObject {
 public:
  virtual ~ScriptObject() = default;

  // The name the object was created by ("Vantiquery.Search", "Microsoft.XMLDOM"), or a
  // descriptive name for objects the host makes itself ("ScriptingContext").
  virtual std::u16string_view ClassName() const = 0;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SCRIPT_OBJECT_H_
