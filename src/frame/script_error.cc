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

ErrorKind DefaultErrorKind(int32_t number) {
  switch (number) {
    case kFileNotFound:
    case kPathNotFound:
      return ErrorKind::kNotFound;
    case kDeviceIoError:
    case kDiskFull:
    case kPermissionDenied:
      return ErrorKind::kSiteFault;
    default:
      return ErrorKind::kGeneral;
  }
}

std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kGeneral:
      return "general";
    case ErrorKind::kNotFound:
      return "not found";
    case ErrorKind::kSiteFault:
      return "site fault";
    case ErrorKind::kStoreBusy:
      return "store busy";
    case ErrorKind::kStoreUnavailable:
      return "store unavailable";
    case ErrorKind::kRouteFault:
      return "route fault";
  }
  return "general";
}

ScriptError::ScriptError(int32_t number, std::string description, std::string where,
                         std::string detail)
    : ScriptError(number, std::move(description), std::move(where), std::move(detail),
                  DefaultErrorKind(number)) {}

ScriptError::ScriptError(int32_t number, std::string description, std::string where,
                         std::string detail, ErrorKind kind)
    : number_(number),
      description_(std::move(description)),
      where_(std::move(where)),
      detail_(std::move(detail)),
      kind_(kind) {
  what_ = where_.empty() ? description_ : where_ + ": " + description_;
  what_ += " (error " + std::to_string(number_) + ")";
}

ScriptError MakeError(int32_t number, std::string_view where, std::string_view detail) {
  return MakeError(number, DefaultErrorKind(number), where, detail);
}

ScriptError MakeError(int32_t number, ErrorKind kind, std::string_view where,
                      std::string_view detail) {
  std::string description(StandardDescription(number));
  if (!detail.empty()) {
    description += ": ";
    description += detail;
  }
  return ScriptError(number, std::move(description), std::string(where), std::string(detail), kind);
}

}  // namespace vantiquery
