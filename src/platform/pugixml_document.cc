#include "src/platform/pugixml_document.h"

#include <pugixml.hpp>

#include <string>
#include <utility>

#include "src/frame/text.h"
#include "src/platform/posix_file_system.h"

namespace vantiquery {
namespace {

class PugixmlDocument final : public XmlDocument {
 public:
  std::u16string_view ClassName() const override { return u"Microsoft.XMLDOM"; }

  bool Load(std::string_view path) override {
    path_ = PosixPath(path);
    load_error_.clear();
    // parse_default keeps no white-space-only text (parse_ws_pcdata is off), decodes
    // references and keeps CDATA; encoding_auto honours the byte-order mark before the
    // declaration, which is what lets encoding="unicode" through.
    const pugi::xml_parse_result result =
        document_.load_file(path_.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      return Fail(std::string(result.description()) + " at offset " +
                  std::to_string(static_cast<long long>(result.offset)));
    }
    // pugixml parses fragments too; a document has exactly one root element and no text
    // beside it.
    size_t elements = 0;
    for (const pugi::xml_node node : document_.children()) {
      if (node.type() == pugi::node_element) ++elements;
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        return Fail("text outside the root element");
      }
    }
    if (elements != 1) return Fail("more than one root element");
    return true;
  }

  XmlNode DocumentElement() const override {
    return XmlNode(this, document_.document_element().internal_object());
  }

  std::string LoadError() const override { return load_error_; }

  const void* SelectChildElement(const void* node, std::u16string_view name) const override {
    const std::string wanted = Utf16ToUtf8(name);
    for (const pugi::xml_node child : Node(node).children()) {
      if (child.type() == pugi::node_element && wanted == child.name()) {
        return child.internal_object();
      }
    }
    return nullptr;
  }

  std::vector<const void*> ChildNodes(const void* node) const override {
    std::vector<const void*> children;
    for (const pugi::xml_node child : Node(node).children()) {
      children.push_back(child.internal_object());
    }
    return children;
  }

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
      if (current != top) current = current.next_sibling();
    }
    if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata) utf8 = top.value();
    return Utf8ToUtf16(utf8);
  }

  std::string Describe() const override {
    std::string description = path_.empty() ? "an XML document never loaded" : "\"" + path_ + "\"";
    if (!load_error_.empty()) description += " (not loaded: " + load_error_ + ")";
    return description;
  }

 private:
  bool Fail(std::string why) {
    document_.reset();
    load_error_ = std::move(why);
    return false;
  }

  static pugi::xml_node Node(const void* handle) {
    // The handles are pugixml's own node pointers, handed out above; XmlNode keeps them
    // const only because it never changes a document.
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(handle)));
  }

  pugi::xml_document document_;
  std::string path_;
  std::string load_error_;
};

}  // namespace

std::shared_ptr<XmlDocument> MakePugixmlDocument() { return std::make_shared<PugixmlDocument>(); }

}  // namespace vantiquery
