#include "src/textseg/word_segmentation.h"

namespace vantiquery {
namespace {

class WordSegmentation : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& WordSegmentationClassInfo() {
  static const ClassInfo info{u"Vantiquery.WordSegmentation",
                              u"_WordSegmentation",
                              "{9FE668F1-8240-40D0-A954-57C7A989C49F}",
                              "{F2C9722F-D674-4940-BD9C-F8BAA9F7F228}",
                              {OnStartPageMethod(), OnEndPageMethod(),
                               UnavailableMethod(u"WordSegmentation", {{u"Text"}}, true),
                               UnavailableMethod(u"FiltrationText", {{u"Text"}}, true),
                               UnavailableMethod(u"FormatBlank", {{u"Text"}}, true),
                               UnavailableMethod(u"GetPinYin", {{u"Char"}}, true),
                               UnavailableMethod(u"DistillCN", {{u"Text"}}, true),
                               UnavailableMethod(u"BigramSegmentation", {{u"Text"}}, true),
                               UnavailableMethod(u"WordAnalysis", {{u"Text"}}, true)}};
  return info;
}

std::shared_ptr<Component> MakeWordSegmentation(std::shared_ptr<const Services> services) {
  return std::make_shared<WordSegmentation>(WordSegmentationClassInfo(), std::move(services));
}

}  // namespace vantiquery
