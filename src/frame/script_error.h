// ScriptError: the one failure type raised inside the components.
//
// A failure carries a classic runtime error number (the numbers scripts test for), a
// description that says what failed and with what input, and where it was raised
// ("Vantiquery.Search.KeywordHot", "Server.MapPath", ...). Errors of the platform
// libraries are translated into it in one adapter each, so a page or the command line
// sees the same shape of error whatever failed underneath.
//
// Thread-safety: a value type; immutable after construction.

#ifndef VANTIQUERY_FRAME_SCRIPT_ERROR_H_
#define VANTIQUERY_FRAME_SCRIPT_ERROR_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace vantiquery {

// The runtime error numbers the library raises.
enum ErrorNumber : int32_t {
  kInvalidProcedureCall = 5,     // "Invalid procedure call or argument"
  kOverflow = 6,                 // "Overflow"
  kOutOfMemory = 7,              // "Out of memory"
  kSubscriptOutOfRange = 9,      // "Subscript out of range"
  kTypeMismatch = 13,            // "Type mismatch"
  kInternalError = 51,           // "Internal error": a fault of the program itself
  kFileNotFound = 53,            // "File not found"
  kDeviceIoError = 57,           // "Device I/O error"
  kDiskFull = 61,                // "Disk full"
  kPermissionDenied = 70,        // "Permission denied"
  kPathNotFound = 76,            // "Path not found"
  kInvalidUseOfNull = 94,        // "Invalid use of Null"
  kObjectRequired = 424,         // "Object required"
  kCannotCreateObject = 429,     // "ActiveX component can't create object"
  kUnknownMember = 438,          // "Object doesn't support this property or method"
  kActionNotSupported = 445,     // "Object doesn't support this action"
  kWrongArgumentCount = 450,     // "Wrong number of arguments or invalid property assignment"
  kConnectionClosed = 3704,      // "Operation is not allowed when the object is closed"
  kProviderError = -2147467259,  // 0x80004005, an unspecified failure of a data provider
};

// What kind of failure an error is, for the callers that handle kinds apart (the host
// serves a busy store later, counts a fault of the site's own as the site's). The number
// stays what scripts see; the kind travels beside it.
enum class ErrorKind {
  kGeneral,           // a failure of the call itself: its arguments, its input, a peer
  kNotFound,          // a file or folder that is not there (53, 76 by default)
  kSiteFault,         // the site's own files: denied, a full disk, an I/O error (57, 61, 70)
  kStoreBusy,         // the keyword store is held by another writer: it may work soon
  kStoreUnavailable,  // the keyword store cannot be opened or reached
  kRouteFault,        // the way out failed: a proxy, or a source address that cannot be bound
};

// The kind an error of `number` has unless its raiser says otherwise.
ErrorKind DefaultErrorKind(int32_t number);

// "general", "not found", "site fault", "store busy", "store unavailable", "route fault".
std::string_view ErrorKindName(ErrorKind kind);

// The classic text of a runtime error number ("Type mismatch" for 13), or "Unknown
// runtime error" for a number not listed above.
std::string_view StandardDescription(int32_t number);

class ScriptError : public std::exception {
 public:
  // description: full text shown to the caller, UTF-8. where: the method or service that
  // failed. detail: what is wrong in particular ("" when the description says no more
  // than the number's standard text). Use MakeError() to get the classic text with a
  // detail appended.
  ScriptError(int32_t number, std::string description, std::string where, std::string detail = {});
  ScriptError(int32_t number, std::string description, std::string where, std::string detail,
              ErrorKind kind);

  int32_t number() const { return number_; }
  const std::string& description() const { return description_; }
  const std::string& where() const { return where_; }
  // What is wrong in particular, without the number's standard text; the whole
  // description when none was given apart.
  const std::string& detail() const { return detail_.empty() ? description_ : detail_; }
  ErrorKind kind() const { return kind_; }
  // Whether the error is a fault of the site's own files (kSiteFault or kNotFound): the
  // site's fault when a harvest or an aggregation meets it, never an engine's.
  bool IsSiteFault() const {
    return kind_ == ErrorKind::kSiteFault || kind_ == ErrorKind::kNotFound;
  }

  // "where: description (error N)".
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  std::string description_;
  std::string where_;
  std::string detail_;
  ErrorKind kind_;
  std::string what_;
};

// A ScriptError with the standard description of `number`, followed by ": " and
// `detail` when detail is not empty, of `number`'s default kind. Detail and where are
// UTF-8.
ScriptError MakeError(int32_t number, std::string_view where, std::string_view detail = {});
// The same, of `kind`.
ScriptError MakeError(int32_t number, ErrorKind kind, std::string_view where,
                      std::string_view detail = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SCRIPT_ERROR_H_
