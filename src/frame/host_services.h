// Interfaces of the host services the components call: the file system, the XML
// document reader and the regular-expression engine.
//
// The file system and the XML reader are script objects, created by name through the
// host ("Scripting.FileSystemObject", "Microsoft.XMLDOM"), so that a page or a test can
// make their creation fail. The regular-expression engine is reached through Services
// (services.h), since pure text routines use it on objects that are not attached to a
// page. The Linux implementations live in src/platform/; fakes in tests/fakes/.
//
// Paths given to the file system are full file paths as Server.MapPath returns them;
// "\" and "/" both separate folders.

#ifndef VANTIQUERY_FRAME_HOST_SERVICES_H_
#define VANTIQUERY_FRAME_HOST_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/script_object.h"

namespace vantiquery {

// A text file being written. The text reaches the file's name only at Close(): it is
// written to a temporary file in the same folder and renamed over the old one, so that
// a concurrent reader sees the old file or the new one, never half of one. Destroying
// an unclosed writer discards what was written and leaves the old file in place.
//
// Thread-safety: one writer, one thread.
class TextWriter {
 public:
  virtual ~TextWriter() = default;
  // Appends text unchanged; no line ending is added. Throws ScriptError on a write error.
  virtual void Write(std::u16string_view text) = 0;
  // Makes the file appear under its name. Throws ScriptError (70 permission denied,
  // 76 path not found, ...) when that fails; the old file then stays.
  virtual void Close() = 0;
};

// The file-system service ("Scripting.FileSystemObject").
//
// Errors are ScriptErrors: 53 file not found, 70 permission denied, 76 path not found,
// each naming the path.
//
// Thread-safety: implementations are safe to share between threads.
class FileSystem : public ScriptObject {
 public:
  // True only for an existing regular file.
  virtual bool FileExists(std::string_view path) = 0;
  // Length of the file in bytes. Throws 53 when it does not exist.
  virtual int64_t FileSize(std::string_view path) = 0;
  // Removes the file. Throws 53 when missing, 70 when the file is read-only or the folder
  // may not be written (a read-only file is not forced).
  virtual void DeleteFile(std::string_view path) = 0;
  // Starts replacing (or creating) the file with UTF-16LE text that begins with the
  // byte-order mark FF FE. Throws 76 when the folder does not exist, 70 when it cannot
  // be written.
  virtual std::unique_ptr<TextWriter> CreateTextFile(std::string_view path) = 0;
  // All of the file read as text of the server's ANSI code page (936, GBK). Throws 53
  // when the file does not exist.
  virtual std::u16string ReadAnsiTextFile(std::string_view path) = 0;
  // GetSpecialFolder(0): the folder that stands for the system's Windows folder, with no
  // separator at its end. Throws 5 for any other number.
  virtual std::string GetSpecialFolder(int32_t folder) = 0;
};

class XmlTree;

// A node of a loaded XML document: a cheap handle that stays valid while its document
// lives. A default-constructed node is "nothing"; asking it for anything throws 424
// (object required).
class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(const XmlTree* tree, const void* handle) : tree_(tree), handle_(handle) {}

  bool is_nothing() const { return handle_ == nullptr; }

  // The first child element with that name, or nothing.
  XmlNode SelectSingleNode(std::u16string_view name) const;
  // The number of child nodes. White-space-only text is not kept when a document is
  // loaded, so between elements only the elements count.
  size_t ChildCount() const;
  // The child nodes in document order.
  std::vector<XmlNode> Children() const;
  // The text content of the node and all its descendants, joined, references decoded.
  std::u16string Text() const;

 private:
  const XmlTree& Require() const;

  const XmlTree* tree_ = nullptr;
  const void* handle_ = nullptr;
};

// What an XML document implementation provides to XmlNode.
class XmlTree {
 public:
  virtual ~XmlTree() = default;
  virtual const void* SelectChildElement(const void* node, std::u16string_view name) const = 0;
  virtual std::vector<const void*> ChildNodes(const void* node) const = 0;
  virtual std::u16string TextContent(const void* node) const = 0;
  // What the document is ("C:/site/Temp/1_947181.xml" and, after a failed load, why),
  // for the message of an error raised on one of its nodes.
  virtual std::string Describe() const = 0;
};

// The XML document reader ("Microsoft.XMLDOM").
//
// Thread-safety: one document, one thread.
class XmlDocument : public ScriptObject, public XmlTree {
 public:
  // Reads and parses the whole file before returning. A document in UTF-16 with a
  // byte-order mark, declared encoding="unicode", loads. Returns false when the file
  // cannot be read or is not well-formed; the document is then empty and
  // DocumentElement() is nothing. Never throws for a bad file.
  virtual bool Load(std::string_view path) = 0;
  // The root element, or nothing when no document is loaded.
  virtual XmlNode DocumentElement() const = 0;
  // Why the last Load failed ("" after a good load), for error messages.
  virtual std::string LoadError() const = 0;
};

// One match of a regular expression: offset and length in UTF-16 code units, from 0.
struct RegexMatch {
  size_t offset = 0;
  size_t length = 0;
};

// A compiled pattern used the one way the library uses patterns: global (all matches,
// left to right, not overlapping) and case-insensitive.
//
// Patterns are ECMAScript-style: classes with \s \S \w \d (ASCII, as the library's
// patterns expect), ranges with \uhhhh, lazy quantifiers, counted repetition, groups.
//
// Thread-safety: a compiled pattern may be used from several threads at once.
class Regex {
 public:
  virtual ~Regex() = default;
  // Calls `on_match` for each match, left to right, until it returns false. After an
  // empty match the next search first looks for a non-empty match at the same place,
  // then moves one unit further on.
  virtual void ForEachMatch(std::u16string_view text,
                            const std::function<bool(const RegexMatch&)>& on_match) const = 0;
  // Every match replaced by `replacement`, taken literally.
  virtual std::u16string Replace(std::u16string_view text,
                                 std::u16string_view replacement) const = 0;
  // All matches.
  std::vector<RegexMatch> Execute(std::u16string_view text) const;
  // Whether there is a match somewhere in `text`.
  bool Finds(std::u16string_view text) const;
};

class RegexEngine {
 public:
  virtual ~RegexEngine() = default;
  // Compiles a pattern. Throws ScriptError 5 naming the pattern and the position of the
  // fault when it is not a valid pattern. The same pattern text may be compiled once and
  // shared; callers must not rely on getting a distinct object.
  virtual std::shared_ptr<const Regex> Compile(std::u16string_view pattern) const = 0;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_HOST_SERVICES_H_
