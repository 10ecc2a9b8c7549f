#include "src/aggregate/polymerizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "src/aggregate/item_table.h"
#include "src/fetch/fetch_methods.h"
#include "src/fetch/marker_text.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/shared_methods.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/harvest/engine_result_file.h"

namespace vantiquery {
namespace {

// The number of table slots a step may look at for an item count given by the caller:
// never past the last filled slot, never past the table.
size_t SlotsFor(const ScriptValue& item_count) {
  const double count = std::floor(item_count.ToDouble());
  if (!(count > 0)) return 0;
  return static_cast<size_t>(std::min(count, static_cast<double>(kItemTableSlots)));
}

ScriptValue WholeNumber(double value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return ScriptValue(static_cast<int32_t>(value));
  return ScriptValue(value);
}

class Polymerizer : public Component {
 public:
  using Component::Component;

  void PageExtraction(const ScriptValue& keyword, const ScriptValue& engine_count,
                      const ScriptValue& index_folder, const ScriptValue& source_show) {
    const std::string where = Where(u"PageExtraction");
    Server& server = this->server(u"PageExtraction");
    // A new aggregation starts from an empty table, so that nothing of an earlier one on
    // the same object takes part in the ordering.
    table_.Clear();
    size_t filled = 0;
    const std::u16string code = KeywordEncode(keyword.ToText());
    const int64_t last_engine = LastEngineNumber(engine_count, where);
    std::shared_ptr<FileSystem> files;
    for (int64_t engine = 1; engine <= last_engine; ++engine) {
      if (filled > kItemTableSlots - 1) break;
      if (files == nullptr) files = CreateFileSystem(server);
      const std::string path = server.MapPath(EngineResultPath(DecimalText(engine), code));
      if (files->FileExists(path) && files->FileSize(path) >= kSmallestReadableFile) {
        std::shared_ptr<XmlDocument> document = CreateXmlDocument(server);
        const XmlNode list = LoadList(*document, path);
        for (const XmlNode& item : list.Children()) {
          // A file can bring more items than the table has slots left; the rest are not
          // taken.
          if (filled >= kItemTableSlots) break;
          ReadItem(item, filled, path, where);
          ++filled;
        }
      }
      if (files->FileExists(path)) files->DeleteFile(path);
    }
    const ScriptValue count = WholeNumber(static_cast<double>(filled));
    if (Compare(source_show, ScriptValue(0)) == 0) {
      OutputDB(keyword, count, index_folder);
    } else {
      RepeatPage(keyword, count, index_folder);
    }
  }

  void RepeatPage(const ScriptValue& keyword, const ScriptValue& item_count,
                  const ScriptValue& index_folder) {
    // Every slot gets the source list of its address, as QueryRepeatPage gives it; the
    // lists are built in one pass over the slots instead of one pass per slot.
    const size_t slots = SlotsFor(item_count);
    std::map<std::u16string, std::u16string> lists;
    for (size_t j = 0; j < slots; ++j) {
      std::u16string& list = lists[table_.url[j].ToText()];
      AppendSourceEntry(list, j);
    }
    for (size_t i = 0; i < slots; ++i) {
      std::u16string list = lists[table_.url[i].ToText()];
      list.pop_back();  // the last separator
      table_.source[i] = ScriptValue(std::move(list));
    }
    OutputDB(keyword, item_count, index_folder);
  }

  std::u16string QueryRepeatPage(const ScriptValue& item_count, const ScriptValue& url) {
    const std::u16string wanted = url.ToText();
    std::u16string list;
    const size_t slots = SlotsFor(item_count);
    for (size_t j = 0; j < slots; ++j) {
      if (table_.url[j].is_text() ? table_.url[j].text() != wanted
                                  : table_.url[j].ToText() != wanted) {
        continue;
      }
      AppendSourceEntry(list, j);
    }
    if (list.empty()) {
      throw MakeError(kInvalidProcedureCall, Where(u"QueryRepeatPage"),
                      "no item has the address '" + Utf16ToUtf8(wanted) + "'");
    }
    list.pop_back();  // the last separator
    return list;
  }

  void OutputDB(const ScriptValue& keyword, const ScriptValue& item_count,
                const ScriptValue& index_folder) {
    Server& server = this->server(u"OutputDB");
    Response& response = this->response(u"OutputDB");
    const std::vector<std::u16string> items = SelectIndexItems(SlotsFor(item_count));
    const std::u16string code = KeywordEncode(keyword.ToText());
    const std::string path = server.MapPath(KeywordIndexPath(index_folder.ToText(), code));
    WriteUnicodeFile(*CreateFileSystem(server), path,
                     ListFileText(ItemLine(items, kItemTableSlots)));
    // The count sent to the results page is read back from the file on disk.
    std::shared_ptr<XmlDocument> document = CreateXmlDocument(server);
    const XmlNode list = LoadList(*document, path);
    written_.item_count = list.ChildCount();
    written_.items = keep_items_ ? IndexItemsOf(list) : std::vector<vantiquery::IndexItem>();
    response.Write(ResultsPageScript(EnKeyword(keyword.ToText()), written_.item_count));
  }

  const ItemTable& table() const { return table_; }

  // The aggregation of `args`, with what it wrote.
  Aggregation Aggregate(std::span<ScriptValue> args) {
    keep_items_ = true;
    written_ = Aggregation{};
    try {
      PageExtraction(args[0], args[1], args[2], args[3]);
    } catch (...) {
      keep_items_ = false;
      throw;
    }
    keep_items_ = false;
    return std::move(written_);
  }

 private:
  static constexpr size_t kMaxIndexItems = 50;

  // The index items in output order: the table sorted by rank (descending, over all 501
  // slots) and read backwards, which is ascending rank; at most 50, each address once, the
  // items of the first `filled` slots only.
  std::vector<std::u16string> SelectIndexItems(size_t filled) {
    QuickSortDescending(table_.sn, table_.item_no, 0, kItemTableSlots - 1);
    const std::vector<std::u16string> order = SlotOrder();
    std::vector<std::u16string> written;
    std::u16string taken;  // "[url]" of every address written, joined by single spaces
    for (size_t i = filled; i-- > 0;) {
      if (written.size() >= kMaxIndexItems || i >= order.size() || order[i].empty()) break;
      const std::optional<double> number = ParseNumber(order[i]);
      // Only filled slots are read; a token of another slot is passed over.
      if (!number || *number < 0 || *number >= static_cast<double>(filled)) continue;
      const size_t k = static_cast<size_t>(*number);
      const std::u16string url = table_.url[k].ToText();
      const std::u16string marked = u"[" + url + u"]";
      if (taken.find(marked) != std::u16string::npos) continue;
      const std::u16string title = table_.title[k].ToText();
      const std::u16string content = table_.content[k].ToText();
      // An incomplete item is not written, and its address is not counted as taken: a
      // later complete item with the same address still has its place in the list.
      if (url.empty() || title.empty() || content.empty()) continue;
      written.push_back(IndexItem(table_.source[k].ToText(), url, title, content));
      if (!taken.empty()) taken += u' ';
      taken += marked;
    }
    return written;
  }

  // "<engine> <rank>，" of a slot.
  void AppendSourceEntry(std::u16string& list, size_t slot) const {
    list += table_.engine[slot].ToText();
    list += u' ';
    list += table_.sn[slot].ToText();
    list += u'，';
  }

  void ReadItem(const XmlNode& item, size_t slot, const std::string& path,
                const std::string& where) {
    const std::vector<XmlNode> fields = item.Children();
    if (fields.size() < 5) {
      throw MakeError(kObjectRequired, where,
                      "an item of " + path + " has " + std::to_string(fields.size()) +
                          " child nodes, not five");
    }
    const std::u16string rank_text = fields[1].Text();
    const std::optional<double> rank = ParseNumber(rank_text);
    if (!rank) {
      throw MakeError(kTypeMismatch, where,
                      "the rank '" + Utf16ToUtf8(rank_text) + "' in " + path + " is not a number");
    }
    table_.item_no[slot] = WholeNumber(static_cast<double>(slot));
    table_.engine[slot] = ScriptValue(fields[0].Text());
    table_.source[slot] = ScriptValue(u"");
    table_.sn[slot] = WholeNumber(std::floor(*rank));
    table_.url[slot] = ScriptValue(fields[2].Text());
    table_.title[slot] = ScriptValue(fields[3].Text());
    table_.content[slot] = ScriptValue(fields[4].Text());
  }

  // The slot numbers in sorted order: the ItemNo column joined by single spaces, trimmed
  // of spaces at both ends and split at every single space.
  std::vector<std::u16string> SlotOrder() const {
    std::u16string joined;
    for (size_t slot = 0; slot < kItemTableSlots; ++slot) {
      if (slot > 0) joined += u' ';
      joined += table_.item_no[slot].ToText();
    }
    const size_t first = joined.find_first_not_of(u' ');
    std::vector<std::u16string> pieces;
    if (first == std::u16string::npos) return pieces;
    const size_t last = joined.find_last_not_of(u' ');
    std::u16string_view trimmed = std::u16string_view(joined).substr(first, last - first + 1);
    while (true) {
      const size_t space = trimmed.find(u' ');
      pieces.emplace_back(trimmed.substr(0, space));
      if (space == std::u16string_view::npos) break;
      trimmed.remove_prefix(space + 1);
    }
    return pieces;
  }

  static std::u16string IndexItem(std::u16string_view source, std::u16string_view url,
                                  std::u16string_view title, std::u16string_view content) {
    std::u16string item = u"<item><source>";
    item += FormatXMLCode(source);
    item += u"</source><url>";
    item += EscapeAddress(url);
    item += u"</url><title>";
    item += FormatXMLCode(title);
    item += u"</title><content>";
    item += FormatXMLCode(content);
    item += u"</content></item>";
    return item;
  }

  ItemTable table_;
  // What the last index file written holds; its items only when a caller asked for them.
  Aggregation written_;
  bool keep_items_ = false;
};

Polymerizer& Self(Component& component) { return static_cast<Polymerizer&>(component); }

// Polymerizer and PageExtraction: the entry point passes its four arguments on to
// PageExtraction and does nothing else, so both run the same aggregation.
MethodInfo AggregationMethod(std::u16string_view name) {
  return {name,
          {{u"Keyword"}, {u"EngineCount"}, {u"IndexFolder"}, {u"SourceShow"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).PageExtraction(args[0], args[1], args[2], args[3]);
            return ScriptValue();
          }};
}

MethodInfo RepeatPageMethod() {
  return {u"RepeatPage",
          {{u"Keyword"}, {u"P"}, {u"IndexFolder"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).RepeatPage(args[0], args[1], args[2]);
            return ScriptValue();
          }};
}

MethodInfo QueryRepeatPageMethod() {
  return {u"QueryRepeatPage",
          {{u"P"}, {u"Url"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            return ScriptValue(Self(self).QueryRepeatPage(args[0], args[1]));
          }};
}

MethodInfo QuickSortMethod() {
  return {u"QuickSort",
          {{u"InputData", true}, {u"ArraySN", true}, {u"Low"}, {u"High"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            if (!args[0].is_array()) return ScriptValue();
            // High and Low compare as any two values do: two texts as text.
            if (Compare(args[3], args[2]) <= 0) return ScriptValue();
            if (!args[1].is_array()) {
              throw MakeError(kTypeMismatch, self.Where(u"QuickSort"), "ArraySN is not an array");
            }
            QuickSortDescending(args[0].array(), args[1].array(), args[2].ToInt32(),
                                args[3].ToInt32());
            return ScriptValue();
          }};
}

// WordSegmentation(Str): what Vantiquery.WordSegmentation's WordSegmentation gives for
// Str, through an object made by the page's Server (so that it has the page's application
// store). Never fails: any script error on the way gives the empty value.
MethodInfo WordSegmentationMethod() {
  return {u"WordSegmentation", {{u"Str"}}, true, [](Component& self, std::span<ScriptValue> args) {
            if (args[0].is_empty_text()) return ScriptValue();
            try {
              const std::shared_ptr<ScriptObject> object =
                  self.server(u"WordSegmentation").CreateObject(u"Vantiquery.WordSegmentation");
              const auto segmentation = std::dynamic_pointer_cast<Component>(object);
              if (segmentation == nullptr) return ScriptValue();
              std::vector<ScriptValue> call_args = {args[0]};
              return segmentation->InvokeByName(u"WordSegmentation", call_args);
            } catch (const ScriptError&) {
              return ScriptValue();
            }
          }};
}

MethodInfo OutputDBMethod() {
  return {u"OutputDB",
          {{u"Keyword"}, {u"P"}, {u"IndexFolder"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).OutputDB(args[0], args[1], args[2]);
            return ScriptValue();
          }};
}

}  // namespace

const ClassInfo& PolymerizerClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Polymerizer",
      u"_Polymerizer",
      "{499C6495-66AF-403E-8676-ED08F993B5F5}",
      "{E0C6C84F-376C-4A4E-B7B8-0F63DD7B6B99}",
      {OnStartPageMethod(), OnEndPageMethod(), AggregationMethod(u"Polymerizer"),
       FiltrationKeywordMethod(), FormatXMLCodeMethod(), EnKeywordMethod(), KeywordEncodeMethod(),
       WordSegmentationMethod(), AggregationMethod(u"PageExtraction"), RepeatPageMethod(),
       QueryRepeatPageMethod(), QuickSortMethod(), OutputDBMethod()}};
  return info;
}

Aggregation AggregateWith(Component& polymerizer, std::span<ScriptValue> args) {
  return Self(polymerizer).Aggregate(args);
}

std::shared_ptr<Component> MakePolymerizer(std::shared_ptr<const Services> services) {
  return std::make_shared<Polymerizer>(PolymerizerClassInfo(), std::move(services));
}

}  // namespace vantiquery
