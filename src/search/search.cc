#include "src/search/search.h"

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/shared_methods.h"
#include "src/frame/site_files.h"
#include "src/frame/sql_services.h"
#include "src/frame/text.h"
#include "src/search/keyword_store.h"
#include "src/search/search_decision.h"

namespace vantiquery {
namespace {

// How long opening the store may take.
constexpr int kConnectionTimeoutSeconds = 25;

// Text of a value joined into a connection string: null joins as nothing.
std::u16string JoinedText(const ScriptValue& value) {
  return value.is_null() ? std::u16string() : value.ToText();
}

class Search : public Component {
 public:
  using Component::Component;

  void SQLConn(const ScriptValue& server_name, const ScriptValue& user_name,
               const ScriptValue& password, const ScriptValue& database_name) {
    ReleaseConnection();
    const std::u16string server = JoinedText(server_name);
    const std::u16string user = JoinedText(user_name);
    const std::u16string secret = JoinedText(password);
    const std::u16string connection_string =
        SqlConnString(server, user, secret, JoinedText(database_name));
    try {
      if (services().sql == nullptr) {
        throw MakeError(kProviderError, Where(u"SQLConn"), "the site has no keyword store");
      }
      connection_ = services().sql->Open(connection_string, kConnectionTimeoutSeconds);
    } catch (const ScriptError&) {
      // The page learns only the fixed message; the page stops here. The page is needed
      // only for that message, so an object without one can still open the store.
      connection_.reset();
      Response& response = this->response(u"SQLConn");
      response.Write(StoreFailureMessage());
      response.End();
    }
  }

  void RunSearch(const ScriptValue& keyword, const ScriptValue& anew,
                 const ScriptValue& engine_count, const ScriptValue& index_folder,
                 const ScriptValue& update_day) {
    Response& response = this->response(u"Search");
    Server& server = this->server(u"Search");
    const std::u16string keyword_text = keyword.ToText();
    SqlConnection& store = Connection(u"Search");
    const DateTime now = services().clock->Now();
    const SearchDecision decision = DecideSearch(store, keyword_text, anew, update_day, now);
    RecordSearch(store, decision, keyword_text, now);
    if (decision.kind == SearchDecision::Kind::kHarvest) DownloadPage(keyword, engine_count);
    ReleaseConnection();
    if (decision.kind == SearchDecision::Kind::kHarvest) return;

    const std::optional<size_t> item_count =
        CachedItemCount(server, index_folder.ToText(), decision.code);
    if (!item_count) {
      // Sends the browser back to the search page with the order to harvest anew; the page
      // ends here.
      response.Write(HarvestAnewScript(server.URLEncode(keyword_text)));
      response.End();
      return;
    }
    response.Write(ResultsPageScript(EnKeyword(keyword_text), *item_count));
  }

  void DownloadPage(const ScriptValue& keyword, const ScriptValue& engine_count) {
    Response& response = this->response(u"DownloadPage");
    Server& server = this->server(u"DownloadPage");
    const int64_t last = LastEngineNumber(engine_count, Where(u"DownloadPage"));
    // With no engine to ask, nothing is written and the keyword is not encoded.
    if (last < 1) return;
    const std::u16string encoded = server.URLEncode(keyword.ToText());
    for (int64_t i = 1; i <= last; ++i) {
      // Each frame makes the browser request download.asp on its own, with the engine's number as
      // id. A last number of 3 writes three frames, with ids 1, 2 and 3.
      response.Write(
          u"<iframe name=\"download\" frameborder=\"0\" width=\"0\" height=\"0\" scrolling=\"no\" "
          u"src=\"download.asp?id=" +
          DecimalText(i) + u"&keyword=" + encoded + u"\"></iframe>");
    }
  }

  void KeywordAdd(const ScriptValue& keyword, const ScriptValue& keyword_code) {
    // An empty code returns before the connection is asked for, so this case passes quietly even
    // when no store is open.
    if (keyword_code.is_empty_text()) return;
    SqlConnection& connection = Connection(u"KeywordAdd");
    AddKeyword(connection, keyword.ToText(), keyword_code.ToText(), services().clock->Now());
  }

  void KeywordUpdate(const ScriptValue& id) {
    // The ID is converted before the connection is requested, so a value that is no number fails
    // without reaching the store.
    const int32_t number = id.ToInt32();
    UpdateKeyword(Connection(u"KeywordUpdate"), number, services().clock->Now());
  }

  void KeywordHot(const ScriptValue& id) {
    const int32_t number = id.ToInt32();
    CountKeywordHit(Connection(u"KeywordHot"), number);
  }

 protected:
  void ReleaseConnection() override {
    // May be called repeatedly: after the first call the pointer is null and there is nothing left
    // to close.
    if (connection_ != nullptr) connection_->Close();
    connection_.reset();
  }

 private:
  SqlConnection& Connection(std::u16string_view method) {
    // Holding a connection object is not enough, as it may have been closed since it was opened;
    // both cases raise the same error under the calling method's name.
    if (connection_ == nullptr || !connection_->is_open()) {
      throw MakeError(kConnectionClosed, Where(method),
                      "the keyword store is not open (SQLConn was not called or failed)");
    }
    return *connection_;
  }

  // Owned by this object; null before SQLConn succeeds and again after ReleaseConnection.
  std::unique_ptr<SqlConnection> connection_;
};

// The cast is unchecked. It holds because these methods are listed in the table that MakeSearch
// gives to Search objects.
Search& Self(Component& component) { return static_cast<Search&>(component); }

MethodInfo SQLConnMethod() {
  return {u"SQLConn",
          {{u"SQLServerName", true},
           {u"SQLDBUserName", true},
           {u"SQLDBPassword", true},
           {u"SQLDBName", true}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).SQLConn(args[0], args[1], args[2], args[3]);
            return ScriptValue();
          }};
}

MethodInfo SearchMethod() {
  return {u"Search",
          {{u"Keyword"}, {u"Anew"}, {u"EngineCount"}, {u"IndexFolder"}, {u"UpdateDay"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).RunSearch(args[0], args[1], args[2], args[3], args[4]);
            return ScriptValue();
          }};
}

MethodInfo DownloadPageMethod() {
  return {u"DownloadPage",
          {{u"Keyword"}, {u"EngineCount"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).DownloadPage(args[0], args[1]);
            return ScriptValue();
          }};
}

MethodInfo KeywordAddMethod() {
  return {u"KeywordAdd",
          {{u"Keyword"}, {u"KeywordCode"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Self(self).KeywordAdd(args[0], args[1]);
            return ScriptValue();
          }};
}

MethodInfo KeywordUpdateMethod() {
  return {u"KeywordUpdate", {{u"ID"}}, false, [](Component& self, std::span<ScriptValue> args) {
            Self(self).KeywordUpdate(args[0]);
            return ScriptValue();
          }};
}

MethodInfo KeywordHotMethod() {
  return {u"KeywordHot", {{u"ID"}}, false, [](Component& self, std::span<ScriptValue> args) {
            Self(self).KeywordHot(args[0]);
            return ScriptValue();
          }};
}

}  // namespace

const ClassInfo& SearchClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Search",
      u"_Search",
      "{34905C6A-A7C5-4423-8F32-076444C389EF}",
      "{0EDB63B1-AD6B-4FF7-B928-E45F38E3C14D}",
      {OnStartPageMethod(), OnEndPageMethod(), SQLConnMethod(), FiltrationKeywordMethod(),
       SearchMethod(), DownloadPageMethod(), EnKeywordMethod(), KeywordEncodeMethod(),
       KeywordAddMethod(), KeywordUpdateMethod(), KeywordHotMethod()}};
  return info;
}

std::shared_ptr<Component> MakeSearch(std::shared_ptr<const Services> services) {
  return std::make_shared<Search>(SearchClassInfo(), std::move(services));
}

}  // namespace vantiquery
