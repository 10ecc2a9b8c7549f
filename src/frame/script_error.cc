/*
 * Builds error texts and takes them apart again. MakeError puts the standard text of a number
 * before the detail, and ErrorDetail removes that same prefix, so both depend on
 * StandardDescription and on the ": " between the parts. The constructor composes the full message
 * once, which lets what() return a pointer into the object.
 */
#include "src/frame/script_error.h"

#include <utility>

namespace vantiquery {

std::string_view StandardDescription(int32_t number) {
  switch (number) {
    case kInvalidProcedureCall:
      return "Invalid procedure call or argument";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kSubscriptOutOfRange:
      return "Subscript out of range";
    case kTypeMismatch:
      return "Type mismatch";
    case kInternalError:
      return "Internal error";
    case kFileNotFound:
      return "File not found";
    case kDeviceIoError:
      return "Device I/O error";
    case kDiskFull:
      return "Disk full";
    case kPermissionDenied:
      return "Permission denied";
    case kPathNotFound:
      return "Path not found";
    case kInvalidUseOfNull:
      return "Invalid use of Null";
    case kObjectRequired:
      return "Object required";
    case kCannotCreateObject:
      return "ActiveX component can't create object";
    case kUnknownMember:
      return "Object doesn't support this property or method";
    case kActionNotSupported:
      return "Object doesn't support this action";
    case kWrongArgumentCount:
      return "Wrong number of arguments or invalid property assignment";
    case kConnectionClosed:
      return "Operation is not allowed when the object is closed";
    case kProviderError:
      return "Unspecified error";
    default:
      // Unlisted numbers get a text too, so MakeError and ErrorDetail work for them as well.
      return "Unknown runtime error";
  }
}

ScriptError::ScriptError(int32_t number, std::string description, std::string where)
    : number_(number), description_(std::move(description)), where_(std::move(where)) {
  // An empty place drops its colon. "Server.MapPath" with 76 gives "Server.MapPath: Path not found
  // (error 76)".
  what_ = where_.empty() ? description_ : where_ + ": " + description_;
  what_ += " (error " + std::to_string(number_) + ")";
}

ScriptError MakeError(int32_t number, std::string_view where, std::string_view detail) {
  std::string description(StandardDescription(number));
  if (!detail.empty()) {
    description += ": ";
    description += detail;
  }
  return ScriptError(number, std::move(description), std::string(where));
}

std::string ErrorDetail(const ScriptError& error) {
  const std::string& description = error.description();
  // The separator belongs to the prefix: a bare "Type mismatch", made without detail, does not
  // match and comes back whole.
  const std::string standard = std::string(StandardDescription(error.number())) + ": ";
  if (description.starts_with(standard)) return description.substr(standard.size());
  return description;
}

}  // namespace vantiquery
