/*
 * Reads XML files into pugixml trees and answers questions about their nodes through untyped
 * handles. A load opens the file, takes its identity from the open descriptor and asks the shared
 * cache for a tree parsed from that same identity; only on a miss are the bytes read, parsed,
 * checked for a single root and offered to the cache. Trees are const and held by shared pointers,
 * so several documents and the cache can use one tree at once, and the cache's own state sits
 * behind its mutex. A failed load puts an empty tree in place, so queries always have a document
 * to work on. ListItemCount parses text in memory and uses neither the cache nor a file.
 */
#include "src/platform/pugixml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <unordered_map>

#include <string>
#include <utility>

#include "src/frame/mutex.h"
#include "src/frame/text.h"
#include "src/frame/thread_annotations.h"
#include "src/platform/posix_file_system.h"
#include "src/platform/unique_fd.h"

namespace vantiquery {
namespace {

// What names a file's content: the same identity, the same bytes (a replaced file is a
// new inode, a file written in place has a new modification time).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  // The status-change time moves even when a writer sets the modification time back, so such a
  // rewrite is still seen as a different file.
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct ParsedFile {
  FileIdentity identity;
  std::shared_ptr<const pugi::xml_document> document;
};

}  // namespace

// A least-recently-used cache keyed by path. Each path stands once in recent_, and its entry in
// entries_ holds the iterator to that place; the two containers must change together under mutex_,
// or an iterator would dangle.
class ParsedDocumentCache {
 public:
  ParsedDocumentCache(size_t max_documents, size_t max_file_bytes)
      : max_documents_(max_documents), max_file_bytes_(max_file_bytes) {}

  size_t max_file_bytes() const { return max_file_bytes_; }
  size_t hits() const {
    MutexLock lock(mutex_);
    return hits_;
  }

  // Returns null both for an unknown path and for a path whose file has changed. The outdated
  // entry stays where it is until Keep overwrites it or it is evicted, and only a real match
  // counts as a hit or renews its place.
  std::shared_ptr<const pugi::xml_document> Find(const std::string& path,
                                                 const FileIdentity& identity) {
    MutexLock lock(mutex_);
    const auto found = entries_.find(path);
    if (found == entries_.end()) return nullptr;
    if (!(found->second.file.identity == identity)) return nullptr;
    // splice relinks the list node without copying it, so the stored iterator stays valid.
    recent_.splice(recent_.begin(), recent_, found->second.place);
    ++hits_;
    return found->second.file.document;
  }

  void Keep(const std::string& path, ParsedFile file) {
    // Without this return, a limit of zero would reach the eviction below with an empty list,
    // where back() is undefined.
    if (max_documents_ == 0) return;
    MutexLock lock(mutex_);
    const auto found = entries_.find(path);
    // The path is already present when its file changed, or when two threads missed together and
    // both parsed it. The later tree wins and the entry count does not grow.
    if (found != entries_.end()) {
      found->second.file = std::move(file);
      recent_.splice(recent_.begin(), recent_, found->second.place);
      return;
    }
    // With a limit of 2, keeping a and b, finding a and then keeping c evicts b. The map entry
    // goes first because its key is read from the list's last element. Documents still using the
    // evicted tree keep it alive through their own pointers.
    if (entries_.size() >= max_documents_) {
      entries_.erase(recent_.back());
      recent_.pop_back();
    }
    recent_.push_front(path);
    entries_.emplace(path, Entry{std::move(file), recent_.begin()});
  }

 private:
  struct Entry {
    ParsedFile file;
    std::list<std::string>::iterator place;
  };

  // The limits never change after construction, so they are read without the lock.
  const size_t max_documents_;
  const size_t max_file_bytes_;
  mutable Mutex mutex_;
  size_t hits_ GUARDED_BY(mutex_) = 0;
  std::list<std::string> recent_ GUARDED_BY(mutex_);  // most recent first
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
};

namespace {

class PugixmlDocument final : public XmlDocument {
 public:
  explicit PugixmlDocument(std::shared_ptr<ParsedDocumentCache> cache)
      : cache_(std::move(cache)), document_(EmptyDocument()) {}

  std::u16string_view ClassName() const override { return u"Microsoft.XMLDOM"; }

  // Returns true with the new tree in place, or false with the reason in load_error_ and an empty
  // tree. Handles from an earlier load must not be used after either outcome, since the tree they
  // point into may be gone.
  bool Load(std::string_view path) override {
    path_ = PosixPath(path);
    load_error_.clear();
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(std::string("cannot open the file: ") + std::strerror(errno));
    const UniqueFd file(fd);
    struct stat info {};
    // The status comes from the descriptor, not the path, so a rename over the path after the open
    // cannot pair one file's identity with another file's bytes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Fail("not a file");
    // Joins both parts into one number: 2 s and 5 ns become 2000000005.
    const auto nanoseconds = [](const timespec& time) {
      return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    const FileIdentity identity{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                                nanoseconds(info.st_ctim)};
    if (cache_ != nullptr) {
      if (std::shared_ptr<const pugi::xml_document> parsed = cache_->Find(path_, identity)) {
        document_ = std::move(parsed);
        return true;
      }
    }
    std::string bytes;
    // The size is only a hint for the allocation; the loop below reads until end of file, whatever
    // the length turns out to be.
    bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[64 * 1024];
    while (true) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        return Fail(std::string("cannot read the file: ") + std::strerror(errno));
      }
      if (got == 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
    }
    // parse_default keeps no white-space-only text (parse_ws_pcdata is off), decodes
    // references and keeps CDATA; encoding_auto honours the byte-order mark before the
    // declaration, which is what lets encoding="unicode" through.
    auto parsed = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result =
        parsed->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      return Fail(std::string(result.description()) + " at offset " +
                  std::to_string(static_cast<long long>(result.offset)));
    }
    // pugixml parses fragments too; a document has exactly one root element and no text
    // beside it.
    size_t elements = 0;
    for (const pugi::xml_node node : parsed->children()) {
      if (node.type() == pugi::node_element) ++elements;
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        return Fail("text outside the root element");
      }
    }
    if (elements != 1) return Fail("more than one root element");
    // Only trees that passed every check are kept, so a failing file is tried again on each load.
    // The limit applies to the bytes actually read, and a file of exactly that size is still kept.
    if (cache_ != nullptr && bytes.size() <= cache_->max_file_bytes()) {
      cache_->Keep(path_, ParsedFile{identity, parsed});
    }
    document_ = std::move(parsed);
    return true;
  }

  // The empty document has no root element, so the handle is then null.
  XmlNode DocumentElement() const override {
    return XmlNode(this, document_->document_element().internal_object());
  }

  std::string LoadError() const override { return load_error_; }

  // Looks at direct children only and returns the first match in document order, or null. Names
  // are compared byte for byte in UTF-8, so case matters.
  const void* SelectChildElement(const void* node, std::u16string_view name) const override {
    const std::string wanted = Utf16ToUtf8(name);
    for (const pugi::xml_node child : Node(node).children()) {
      if (child.type() == pugi::node_element && wanted == child.name()) {
        return child.internal_object();
      }
    }
    return nullptr;
  }

  // Text and CDATA children are included along with elements, in document order.
  std::vector<const void*> ChildNodes(const void* node) const override {
    std::vector<const void*> children;
    for (const pugi::xml_node child : Node(node).children()) {
      children.push_back(child.internal_object());
    }
    return children;
  }

  // For <a>x<b>y</b>z</a> the walk takes x, goes down into b for y, climbs back to b, steps to z,
  // then climbs to a and stops with "xyz".
  std::u16string TextContent(const void* node) const override {
    // pugixml's text() is only the first text child; the content of a node is all the
    // character data below it, in document order. Walked without recursion, so a deeply
    // nested file cannot exhaust the stack.
    std::string utf8;
    const pugi::xml_node top = Node(node);
    pugi::xml_node current = top.first_child();
    while (current && current != top) {
      if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) {
        utf8 += current.value();
      }
      if (current.first_child()) {
        current = current.first_child();
        continue;
      }
      while (current != top && !current.next_sibling()) current = current.parent();
      // Having climbed back to the top, the walk must end here; stepping on would collect text
      // from the top node's own siblings.
      if (current != top) current = current.next_sibling();
    }
    // A text node has no children, so the walk found nothing and the node's own value is the
    // answer.
    if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata) utf8 = top.value();
    return Utf8ToUtf16(utf8);
  }

  std::string Describe() const override {
    std::string description = path_.empty() ? "an XML document never loaded" : "\"" + path_ + "\"";
    if (!load_error_.empty()) description += " (not loaded: " + load_error_ + ")";
    return description;
  }

 private:
  // Drops the tree of any earlier load, so a failed load cannot be mistaken for the previous
  // file's content. It returns false so that Load can return its result directly.
  bool Fail(std::string why) {
    document_ = EmptyDocument();
    load_error_ = std::move(why);
    return false;
  }

  // One immutable empty tree serves every document in the process; the language makes the first
  // initialisation of a local static thread-safe.
  static std::shared_ptr<const pugi::xml_document> EmptyDocument() {
    static const std::shared_ptr<const pugi::xml_document> empty =
        std::make_shared<pugi::xml_document>();
    return empty;
  }

  static pugi::xml_node Node(const void* handle) {
    // The handles are pugixml's own node pointers, handed out above; XmlNode keeps them
    // const only because it never changes a document.
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(handle)));
  }

  // Null when the document was made without a cache; each load then parses the file.
  std::shared_ptr<ParsedDocumentCache> cache_;
  // A parsed file: read-only once made, so the cache may hand it to several documents.
  std::shared_ptr<const pugi::xml_document> document_;
  std::string path_;
  std::string load_error_;
};

}  // namespace

std::shared_ptr<ParsedDocumentCache> MakeParsedDocumentCache(size_t max_documents,
                                                             size_t max_file_bytes) {
  return std::make_shared<ParsedDocumentCache>(max_documents, max_file_bytes);
}

size_t CacheHits(const ParsedDocumentCache& cache) { return cache.hits(); }

std::shared_ptr<XmlDocument> MakePugixmlDocument(std::shared_ptr<ParsedDocumentCache> cache) {
  return std::make_shared<PugixmlDocument>(std::move(cache));
}

// An empty "list" element gives 0, which is distinct from the missing result for text that is
// malformed or has no such element.
std::optional<size_t> ListItemCount(std::u16string_view document) {
  pugi::xml_document parsed;
  // The text is UTF-16 in memory, whatever its declaration names.
  if (!parsed.load_buffer(document.data(), document.size() * sizeof(char16_t), pugi::parse_default,
                          pugi::encoding_utf16_le)) {
    return std::nullopt;
  }
  size_t roots = 0;
  for (const pugi::xml_node node : parsed.children()) {
    if (node.type() == pugi::node_element) ++roots;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return std::nullopt;
  }
  if (roots != 1) return std::nullopt;
  const pugi::xml_node list = parsed.document_element().child("list");
  if (!list) return std::nullopt;
  // Counts nodes of every kind that parsing kept, not just elements: <list><i/>t<i/></list> gives
  // 3.
  return static_cast<size_t>(std::distance(list.begin(), list.end()));
}

}  // namespace vantiquery
