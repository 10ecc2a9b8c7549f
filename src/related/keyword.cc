#include "src/related/keyword.h"

#include "src/fetch/fetch_methods.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/shared_methods.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/related/keyword_harvest.h"
#include "src/related/keyword_links.h"
#include "src/related/related_keyword_file.h"

namespace vantiquery {
namespace {

std::vector<ParamInfo> KeywordSourceParams() {
  return {{u"Keyword"}, {u"Url"}, {u"Charset"}, {u"KeywordStart"}, {u"KeywordEnd"}};
}

// The keyword's text; null fails as a text operation on null does.
std::u16string KeywordText(const ScriptValue& keyword, const std::string& where) {
  if (keyword.is_null()) throw MakeError(kInvalidUseOfNull, where, "a null keyword");
  return keyword.ToText();
}

// KeywordGather: harvests the source for the keyword (as given) and replaces the
// keyword's file with the words found.
void GatherRelatedKeywords(Component& self, const ScriptValue& keyword,
                           const KeywordSource& source) {
  const std::vector<std::u16string> words =
      HarvestRelatedKeywords(self, u"KeywordGather", keyword, source);
  Server& server = self.server(u"KeywordGather");
  const std::string path = server.MapPath(RelatedKeywordFilePath(
      KeywordEncode(KeywordText(keyword, self.Where(u"KeywordGather"))), u'/'));
  WriteUnicodeFile(*CreateFileSystem(server), path, RelatedKeywordFileText(words));
}

// KeywordList: the list fragment from the keyword's file, harvesting first when there is
// none. A file under 1000 bytes is deleted and, like a missing one, ends the response.
MethodInfo KeywordListMethod() {
  return {
      u"KeywordList", KeywordSourceParams(), true,
      [](Component& self, std::span<ScriptValue> args) {
        const std::string where = self.Where(u"KeywordList");
        Server& server = self.server(u"KeywordList");
        Response& response = self.response(u"KeywordList");
        const ScriptValue keyword(AsciiLower(KeywordText(args[0], where)));
        const std::string path =
            server.MapPath(RelatedKeywordFilePath(KeywordEncode(keyword.text()), u'\\'));
        const std::shared_ptr<FileSystem> files = CreateFileSystem(server);
        if (!files->FileExists(path)) {
          GatherRelatedKeywords(self, keyword, KeywordSource{args[1], args[2], args[3], args[4]});
        }
        bool too_small = false;
        if (files->FileExists(path) && files->FileSize(path) < kSmallestReadableFile) {
          files->DeleteFile(path);
          too_small = true;
        }
        if (too_small || !files->FileExists(path)) {
          response.End();
          return ScriptValue();
        }
        const std::shared_ptr<XmlDocument> document = CreateXmlDocument(server);
        const XmlNode list = LoadList(*document, path);
        std::u16string fragment;
        for (const XmlNode& item : list.Children()) {
          // The text of the item's first child, its keyword element; an item with
          // no child has nothing to ask for its text.
          const std::vector<XmlNode> fields = item.Children();
          fragment += KeywordListItem(fields.empty() ? XmlNode(document.get(), nullptr).Text()
                                                     : fields[0].Text());
        }
        return fragment.empty() ? ScriptValue() : ScriptValue(std::move(fragment));
      }};
}

MethodInfo KeywordGatherMethod() {
  return {u"KeywordGather", KeywordSourceParams(), false,
          [](Component& self, std::span<ScriptValue> args) {
            GatherRelatedKeywords(self, args[0], KeywordSource{args[1], args[2], args[3], args[4]});
            return ScriptValue();
          }};
}

class Keyword : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& KeywordClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Keyword",
      u"_Keyword",
      "{589D11C8-ECE6-47F8-96A3-7F8D664F4EB0}",
      "{9F901B20-74AF-4E76-BA5C-C84066819170}",
      {OnStartPageMethod(), OnEndPageMethod(), KeywordListMethod(), GetHttpPageMethod(false),
       BytesToBstrMethod(), KeywordEncodeMethod(), KeywordGatherMethod()}};
  return info;
}

std::shared_ptr<Component> MakeKeyword(std::shared_ptr<const Services> services) {
  return std::make_shared<Keyword>(KeywordClassInfo(), std::move(services));
}

}  // namespace vantiquery
