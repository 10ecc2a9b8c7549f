#include "src/frame/host_services.h"

#include "src/frame/script_error.h"

namespace vantiquery {

const XmlTree& XmlNode::Require() const {
  if (handle_ == nullptr) {
    // Scripts reach a node only through the document, so the document's path (and why
    // it failed to load, if it did) is what tells the reader which file lacked the node.
    throw MakeError(
        kObjectRequired, "Microsoft.XMLDOM",
        tree_ == nullptr ? "the node is nothing" : "the node is nothing in " + tree_->Describe());
  }
  return *tree_;
}

XmlNode XmlNode::SelectSingleNode(std::u16string_view name) const {
  const XmlTree& tree = Require();
  // A missing child is a nothing that still knows its document, for the error it raises.
  return XmlNode(&tree, tree.SelectChildElement(handle_, name));
}

size_t XmlNode::ChildCount() const { return Require().ChildNodes(handle_).size(); }

std::vector<XmlNode> XmlNode::Children() const {
  const XmlTree& tree = Require();
  std::vector<XmlNode> children;
  for (const void* child : tree.ChildNodes(handle_)) children.emplace_back(&tree, child);
  return children;
}

std::u16string XmlNode::Text() const { return Require().TextContent(handle_); }

std::vector<RegexMatch> Regex::Execute(std::u16string_view text) const {
  std::vector<RegexMatch> matches;
  ForEachMatch(text, [&matches](const RegexMatch& match) {
    matches.push_back(match);
    return true;
  });
  return matches;
}

bool Regex::Finds(std::u16string_view text) const {
  bool found = false;
  ForEachMatch(text, [&found](const RegexMatch&) {
    found = true;
    return false;
  });
  return found;
}

}  // namespace vantiquery
