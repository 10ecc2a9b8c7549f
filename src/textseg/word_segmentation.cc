/*
 * Exposes the segmentation and character routines to page script as a table of named methods and
 * creates the component that carries it. An entry reads its argument through one shared helper,
 * runs a routine on the text and wraps the result as a script value; routines that need nothing
 * but the text share a template. The two dictionary methods ask for the word list on each call,
 * passing the component itself. A missing result becomes either the empty value or a script error,
 * depending on the method.
 */
#include "src/textseg/word_segmentation.h"

#include <optional>
#include <string>
#include <string_view>

#include "src/frame/script_error.h"
#include "src/textseg/character_utilities.h"
#include "src/textseg/dictionary.h"
#include "src/textseg/segmentation.h"

namespace vantiquery {
namespace {

class WordSegmentation : public Component {
 public:
  using Component::Component;
};

// The text of an argument, without copying a text argument. `storage` holds a converted
// value. Throws 94 for null and 13 for what has no text form.
std::u16string_view TextOf(const ScriptValue& value, std::u16string& storage) {
  // The view points into `value` or into `storage`, so both must outlive its use; the callers keep
  // `storage` as a local of the same lambda.
  if (value.is_text()) return value.text();
  storage = value.ToText();
  return storage;
}

// A method of one text argument whose result is a text routine of it.
template <std::u16string (*Routine)(std::u16string_view)>
MethodInfo TextMethod(std::u16string_view name) {
  return {name, {{u"Text"}}, true, [](Component&, std::span<ScriptValue> args) {
            std::u16string storage;
            return ScriptValue(Routine(TextOf(args[0], storage)));
          }};
}

MethodInfo WordSegmentationMethod() {
  return {u"WordSegmentation", {{u"Text"}}, true, [](Component& self, std::span<ScriptValue> args) {
            // Null is answered before TextOf, which would throw for it, and before the dictionary
            // is asked for.
            if (args[0].is_null()) return ScriptValue();
            std::u16string storage;
            const std::u16string_view text = TextOf(args[0], storage);
            // Holding the shared pointer keeps the dictionary alive while SegmentWords reads it by
            // reference.
            const std::shared_ptr<const DictionaryIndex> dictionary =
                LoadedDictionary(self, u"WordSegmentation");
            return ScriptValue(SegmentWords(text, *dictionary));
          }};
}

MethodInfo WordAnalysisMethod() {
  return {u"WordAnalysis", {{u"Text"}}, true, [](Component& self, std::span<ScriptValue> args) {
            // The dictionary is loaded before the list is read, so a null list still
            // loads it before failing.
            const std::shared_ptr<const DictionaryIndex> dictionary =
                LoadedDictionary(self, u"WordAnalysis");
            std::u16string storage;
            return ScriptValue(FindWordPairs(TextOf(args[0], storage), *dictionary));
          }};
}

MethodInfo GetPinYinMethod() {
  return {u"GetPinYin", {{u"Char"}}, true, [](Component& self, std::span<ScriptValue> args) {
            std::u16string storage;
            const std::u16string_view text = TextOf(args[0], storage);
            // front() on an empty view is undefined, so this check has to come first.
            if (text.empty()) {
              throw MakeError(kInvalidProcedureCall, self.Where(u"GetPinYin"),
                              "Char is the empty text: it has no first character");
            }
            const char16_t initial = PinyinInitial(text.front());
            // A character without an initial gives the empty value, not an empty text.
            if (initial == 0) return ScriptValue();
            return ScriptValue(std::u16string(1, initial));
          }};
}

MethodInfo BigramSegmentationMethod() {
  return {
      u"BigramSegmentation", {{u"Text"}}, true, [](Component& self, std::span<ScriptValue> args) {
        std::u16string storage;
        std::optional<std::u16string> pairs = BigramSegmentation(TextOf(args[0], storage));
        if (!pairs) {
          throw MakeError(kInvalidProcedureCall, self.Where(u"BigramSegmentation"),
                          "the text holds no double-byte character, so there is no pair "
                          "list to shorten");
        }
        return ScriptValue(std::move(*pairs));
      }};
}

}  // namespace

const ClassInfo& WordSegmentationClassInfo() {
  // Built once, on the first call, and never destroyed before program exit, so components may keep
  // the reference. The order of the entries is the slot order.
  static const ClassInfo info{
      u"Vantiquery.WordSegmentation",
      u"_WordSegmentation",
      "{9FE668F1-8240-40D0-A954-57C7A989C49F}",
      "{F2C9722F-D674-4940-BD9C-F8BAA9F7F228}",
      {OnStartPageMethod(), OnEndPageMethod(), WordSegmentationMethod(),
       TextMethod<FiltrationText>(u"FiltrationText"), TextMethod<FormatBlank>(u"FormatBlank"),
       GetPinYinMethod(), TextMethod<DistillCN>(u"DistillCN"), BigramSegmentationMethod(),
       WordAnalysisMethod()}};
  return info;
}

std::shared_ptr<Component> MakeWordSegmentation(std::shared_ptr<const Services> services) {
  return std::make_shared<WordSegmentation>(WordSegmentationClassInfo(), std::move(services));
}

}  // namespace vantiquery
