/*
 * Turns a harvest's outcome into words: a short English name, or a Chinese phrase to which the
 * record's detail can be added. The functions keep no state, and both switches list the same
 * outcomes, so a new one needs a case in each.
 */
#include "host/engines/harvest_record.h"

#include "src/frame/text.h"

namespace vantiquery {

const char* OutcomeName(HarvestOutcome outcome) {
  switch (outcome) {
    case HarvestOutcome::kItems:
      return "items";
    case HarvestOutcome::kNoItems:
      return "no items";
    case HarvestOutcome::kFetchFailed:
      return "fetch failed";
    case HarvestOutcome::kHttpStatus:
      return "status";
    case HarvestOutcome::kBlocked:
      return "blocked";
    case HarvestOutcome::kErrorPage:
      return "error page";
    case HarvestOutcome::kFault:
      return "fault";
    case HarvestOutcome::kSuspended:
      return "suspended";
    case HarvestOutcome::kThrottled:
      return "throttled";
    case HarvestOutcome::kSiteFault:
      return "site fault";
    case HarvestOutcome::kRouteFault:
      return "route fault";
  }
  // Neither switch has a default label, which lets a compiler warn about an outcome left out. A
  // value outside the enumerators ends here, so the result is never null.
  return "?";
}

std::u16string OutcomeText(HarvestOutcome outcome) {
  switch (outcome) {
    case HarvestOutcome::kItems:
      return u"找到结果";
    case HarvestOutcome::kNoItems:
      return u"页面上没有可截取的结果";
    case HarvestOutcome::kFetchFailed:
      return u"没有取得页面";
    case HarvestOutcome::kHttpStatus:
      return u"搜索引擎返回了错误状态";
    case HarvestOutcome::kBlocked:
      return u"被搜索引擎拒绝";
    case HarvestOutcome::kErrorPage:
      return u"搜索引擎返回了出错页面";
    case HarvestOutcome::kFault:
      return u"截取结果时出错";
    case HarvestOutcome::kSuspended:
      return u"暂停使用中";
    case HarvestOutcome::kThrottled:
      return u"请求太多，没有轮到";
    case HarvestOutcome::kSiteFault:
      return u"本站故障";
    case HarvestOutcome::kRouteFault:
      return u"出口故障";
  }
  return u"?";
}

std::u16string FailureText(const HarvestRecord& record) {
  std::u16string text = OutcomeText(record.outcome);
  // The detail is UTF-8 and goes in full-width brackets: kHttpStatus with "status 503" gives
  // 搜索引擎返回了错误状态（status 503）. An empty detail adds no brackets.
  if (!record.detail.empty()) text += u"（" + Utf8ToUtf16(record.detail) + u"）";
  return text;
}

}  // namespace vantiquery
