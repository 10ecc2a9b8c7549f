/*
 * Checks the descending quick sort and the merging of engine result files into one ranked index
 * file. An aggregation test writes UTF-16 engine files into a temporary folder, calls the
 * component by method name through the test host, then examines the index file, the script written
 * into the page and the engine files left behind. The sort tests compare against a plain nested
 * version of the same steps, including the companion array, because the order of equally ranked
 * items in the index follows from the exact exchanges the sort makes.
 */
#include "src/aggregate/polymerizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/aggregate/item_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/linux_platform.h"
#include "tests/fakes/list_file_reader.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// In the expected page scripts this keyword appears as 006100620063, four hex digits for each
// letter (a is 0061).
constexpr std::u16string_view kKeyword = u"abc";

// An item of an engine result file, its texts as they stand in the file.
struct FileItem {
  std::u16string engine;
  std::u16string sn;
  std::u16string url;
  std::u16string title;
  std::u16string content;
};

std::u16string Number(long long n) { return Utf8ToUtf16(std::to_string(n)); }

// Nothing is escaped here: a test that wants an ampersand in a field passes "&amp;" itself, and
// can therefore also write text that is already escaped twice.
std::u16string Fragment(const FileItem& item) {
  return u"<item><engine>" + item.engine + u"</engine><sn>" + item.sn + u"</sn><url>" + item.url +
         u"</url><title>" + item.title + u"</title><content>" + item.content + u"</content></item>";
}

// `count` complete items of one engine ranked 1 and on, with the addresses
// `prefix` + rank and the summaries "rank " + rank.
std::vector<FileItem> RankedItems(std::u16string engine, int count, std::u16string prefix) {
  std::vector<FileItem> items;
  for (int rank = 1; rank <= count; ++rank) {
    items.push_back({engine, Number(rank), prefix + Number(rank), engine + u" " + Number(rank),
                     u"rank " + Number(rank)});
  }
  return items;
}

// The rank an item of RankedItems carries in its summary.
int RankOf(const std::vector<std::u16string>& index_item) {
  // Field 3 is the summary, and "rank " is five units long, so "rank 12" gives 12.
  return std::stoi(Utf16ToUtf8(index_item.at(3).substr(5)));
}

// An index item holds source, url, title and content in that order, so the address is field 1.
std::vector<std::u16string> Urls(const std::vector<std::vector<std::u16string>>& index_items) {
  std::vector<std::u16string> urls;
  for (const auto& item : index_items) urls.push_back(item.at(1));
  return urls;
}

// The script the page should receive: `en_keyword` is the keyword in its encoded form and `count`
// the number of items written to the index, not the number read.
std::string ScriptFor(std::u16string_view en_keyword, int count) {
  return "<Script>location.replace('search.html?keyword=" + Utf16ToUtf8(en_keyword) +
         "&tn=" + std::to_string(count) + "');</Script>";
}

class PolymerizerTest : public ::testing::Test {
 protected:
  PolymerizerTest() {
    PlatformConfig config;
    config.system_folder = "/nonexistent";
    RegisterLinuxHostServices(host_.registry(), config);
    // Engine files are looked up in Temp; the index goes to the folder named by the third argument
    // of Polymerizer, which is "index" throughout these tests.
    std::filesystem::create_directory(folder_ / "Temp");
    std::filesystem::create_directory(folder_ / "index");
    polymerizer_ = host_.Create(u"Vantiquery.Polymerizer");
  }

  // The name joins the engine's number and the encoded keyword, so engine files of different
  // keywords do not collide.
  std::string EngineFile(int id, std::u16string_view keyword = kKeyword) const {
    return folder_ /
           ("Temp/" + std::to_string(id) + "_" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml");
  }
  std::string IndexFile(std::u16string_view keyword = kKeyword) const {
    return folder_ / ("index/" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml");
  }

  // `path` is absolute, as EngineFile and IndexFile give it, while WriteBytes gets it relative to
  // the test folder. FF FE is the byte order mark of little-endian UTF-16.
  void WriteText(const std::string& path, std::u16string_view text) const {
    folder_.WriteBytes(std::filesystem::relative(path, folder_.path()).string(),
                       "\xFF\xFE" + Utf16LeBytes(text));
  }

  // Writes the engine result file of engine `id`, its item line padded with spaces so that
  // the file has `bytes` bytes, or at least 1200 when `bytes` is 0. An odd size gets one
  // byte more than the text.
  void WriteEngineFile(int id, const std::vector<FileItem>& items, size_t bytes = 0) const {
    std::u16string line;
    for (const FileItem& item : items) {
      if (!line.empty()) line += u' ';
      line += Fragment(item);
    }
    const auto file_bytes = [&] {
      // Two bytes for the byte order mark and two for each UTF-16 unit.
      return 2 + 2 * (kListFileHead.size() + line.size() + kListFileTail.size());
    };
    // A space adds two bytes, so the loop can only meet an even target: 999 is padded to 998 and
    // gets its last byte below. The default of 1200 keeps a file above the 1000 bytes under which
    // the aggregation skips it.
    const size_t target = bytes == 0 ? 1200 : bytes - bytes % 2;
    while (file_bytes() < target) line += u' ';
    // Fails when the items alone already exceed the wanted size. The assertion leaves only this
    // helper; the calling test runs on.
    ASSERT_TRUE(bytes == 0 || file_bytes() == target) << "items too long for " << bytes;
    std::string content = "\xFF\xFE" + Utf16LeBytes(std::u16string(kListFileHead) + line +
                                                    std::u16string(kListFileTail));
    if (bytes % 2 == 1) content += ' ';
    folder_.WriteBytes(std::filesystem::relative(EngineFile(id), folder_.path()).string(), content);
  }

  // Calls Polymerizer and returns what it wrote into the page.
  std::string Aggregate(int engine_count, int source_show = 0,
                        std::u16string_view keyword = kKeyword) {
    // The response keeps growing over the calls of one page, so only what comes after this
    // position belongs to this call.
    const size_t before = host_.response().text().size();
    TestHost::Call(*polymerizer_, u"Polymerizer",
                   {ScriptValue(keyword), ScriptValue(engine_count), ScriptValue(u"index"),
                    ScriptValue(source_show)});
    return Utf16ToUtf8(host_.response().text().substr(before));
  }

  // The items of the keyword's index file: source, url, title, content.
  std::vector<std::vector<std::u16string>> IndexItems(std::u16string_view keyword = kKeyword) {
    return ReadListItems(IndexFile(keyword));
  }

  // Has to be declared before host_, whose initializer uses its path; members are built in
  // declaration order.
  TestFolder folder_;
  TestHost host_{folder_.path()};
  std::shared_ptr<Component> polymerizer_;
};

ScriptValue Numbers(std::initializer_list<int> values) {
  ScriptArray array;
  for (const int value : values) array.emplace_back(value);
  return ScriptValue(std::move(array));
}

std::vector<int> Ints(const ScriptValue& array) {
  std::vector<int> ints;
  for (const ScriptValue& value : array.array()) ints.push_back(value.ToInt32());
  return ints;
}

TEST_F(PolymerizerTest, QuickSortOrdersDescendingAndMovesTheCompanion) {
  // QuickSort changes the arrays inside `args`. The pivot is the middle key 1, and a single
  // exchange of slots 1 and 2 turns 3, 1, 2 into 3, 2, 1 and takes 11 and 12 along.
  std::vector<ScriptValue> args = {Numbers({3, 1, 2}), Numbers({10, 11, 12}), ScriptValue(0),
                                   ScriptValue(2)};
  EXPECT_TRUE(polymerizer_->InvokeByName(u"QuickSort", args).is_empty());
  EXPECT_EQ(Ints(args[0]), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Ints(args[1]), (std::vector<int>{10, 12, 11}));

  // The keys are in ascending order, the opposite of what the sort produces, so any work done on
  // an empty range would show.
  const struct {
    const char* what;
    int low, high;
  } empty_ranges[] = {{"low equal to high", 1, 1}, {"low above high", 2, 0}};
  for (const auto& c : empty_ranges) {
    SCOPED_TRACE(c.what);
    std::vector<ScriptValue> unsorted = {Numbers({1, 2, 3}), Numbers({10, 11, 12}),
                                         ScriptValue(c.low), ScriptValue(c.high)};
    polymerizer_->InvokeByName(u"QuickSort", unsorted);
    EXPECT_EQ(Ints(unsorted[0]), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Ints(unsorted[1]), (std::vector<int>{10, 11, 12}));
  }

  // A first argument that is not an array makes the call do nothing: no error is raised, and the
  // companion stays as it was.
  std::vector<ScriptValue> not_an_array = {ScriptValue(u"3,1,2"), Numbers({10, 11, 12}),
                                           ScriptValue(0), ScriptValue(2)};
  EXPECT_TRUE(polymerizer_->InvokeByName(u"QuickSort", not_an_array).is_empty());
  EXPECT_EQ(not_an_array[0].text(), u"3,1,2");
  EXPECT_EQ(Ints(not_an_array[1]), (std::vector<int>{10, 11, 12}));
}

// The bounds are compared as the step compares any two values: two texts as text, so
// "10" comes before "2" and the range is empty; a number on either side compares as numbers.
TEST_F(PolymerizerTest, QuickSortBoundsCompareAsValues) {
  std::vector<ScriptValue> texts = {Numbers({1, 2, 3}), Numbers({10, 11, 12}), ScriptValue(u"0"),
                                    ScriptValue(u"2")};
  polymerizer_->InvokeByName(u"QuickSort", texts);
  EXPECT_EQ(Ints(texts[0]), (std::vector<int>{3, 2, 1}));
  std::vector<ScriptValue> text_order = {Numbers({1, 2, 3}), Numbers({10, 11, 12}),
                                         ScriptValue(u"2"), ScriptValue(u"10")};
  polymerizer_->InvokeByName(u"QuickSort", text_order);
  EXPECT_EQ(Ints(text_order[0]), (std::vector<int>{1, 2, 3}));
  std::vector<ScriptValue> mixed = {Numbers({1, 2, 3}), Numbers({10, 11, 12}), ScriptValue(0),
                                    ScriptValue(u"2")};
  polymerizer_->InvokeByName(u"QuickSort", mixed);
  EXPECT_EQ(Ints(mixed[0]), (std::vector<int>{3, 2, 1}));
}

// The exchange sort as the steps state it, nesting into both parts; `depth` is the
// deepest nesting reached.
void NestedQuickSort(std::vector<int>& data, std::vector<int>& companion, int low, int high,
                     int level, int& depth) {
  depth = std::max(depth, level);
  if (high <= low) return;
  int i = low;
  int j = high;
  // The pivot is copied by value, because the exchanges below may move the middle element.
  const int pivot = data[(low + high) / 2];
  while (i <= j) {
    while (data[i] > pivot && i < high) ++i;
    while (pivot > data[j] && j > low) --j;
    // Equality matters: when i and j meet, the element is exchanged with itself and both indexes
    // move on; without that the loop would never end. The scans above stop at keys equal to the
    // pivot, so equal keys are exchanged too, which is how items of the same rank change their
    // order.
    if (i <= j) {
      std::swap(data[i], data[j]);
      std::swap(companion[i], companion[j]);
      ++i;
      --j;
    }
  }
  // Now j is below i: low..j holds keys not smaller than the pivot, i..high keys not larger, and
  // an element left between the two is already in its place.
  if (low < j) NestedQuickSort(data, companion, low, j, level + 1, depth);
  if (i < high) NestedQuickSort(data, companion, i, high, level + 1, depth);
}

// Keys that make every middle element the smallest of its range, so that each step
// splits off one element: the nesting of the plain steps is as deep as the array is long.
// Found by running the steps with keys given out as the pivots are chosen.
std::vector<int> DeepestKeys(int size) {
  std::vector<int> key(size, 0);  // 0: not given yet, larger than every given key
  // at[p] is the element now standing at position p, named by its starting position. Keys belong
  // to elements, not to positions.
  std::vector<int> at(size);
  for (int p = 0; p < size; ++p) at[p] = p;
  int next = 1;
  // An element without a key reads as the largest value, so the scans treat it as larger than
  // every pivot chosen so far.
  const auto value = [&](int id) { return key[id] == 0 ? INT32_MAX : key[id]; };
  int low = 0;
  int high = size - 1;
  while (high > low) {
    const int mid = (low + high) / 2;
    // Keys are given out in rising order and earlier ones have already been split off, so the new
    // key is the smallest in low..high. For size 3 the middle elements are 1 and then 0, and the
    // result is {2, 1, 3}, which the plain steps sort with a nesting of 2.
    if (key[at[mid]] == 0) key[at[mid]] = next++;
    const int pivot = key[at[mid]];
    int i = low;
    int j = high;
    while (i <= j) {
      while (value(at[i]) > pivot && i < high) ++i;
      while (pivot > value(at[j]) && j > low) --j;
      // Only the element names move; `key` stays indexed by starting position, which is the
      // arrangement the caller needs.
      if (i <= j) std::swap(at[i++], at[j--]);
    }
    // Every other key is larger, so the part i..high is the single smallest element.
    high = j;
  }
  // An element that was never a middle gets the next number, so the result is a permutation of 1
  // to `size` without equal keys.
  for (int& k : key) {
    if (k == 0) k = next++;
  }
  return key;
}

// A crafted array cannot exhaust the stack: with a thread stack far smaller than the
// plain steps' nesting would need, the sort finishes and gives what the steps give.
TEST_F(PolymerizerTest, QuickSortNestingStaysShallowForCraftedKeys) {
  constexpr int kSize = 5000;
  const std::vector<int> keys = DeepestKeys(kSize);
  std::vector<int> expected_keys = keys;
  std::vector<int> expected_companion(kSize);
  // The companion starts as the slot numbers, so after sorting it tells where each key came from.
  for (int n = 0; n < kSize; ++n) expected_companion[n] = n;
  int depth = 0;
  // The reference runs on the test's own thread, whose stack must hold its nearly 5000 nested
  // calls; only the sort under test gets the small stack.
  NestedQuickSort(expected_keys, expected_companion, 0, kSize - 1, 1, depth);
  EXPECT_GE(depth, kSize - 1);  // the keys do what they are made for

  std::vector<ScriptValue> data;
  std::vector<ScriptValue> companion;
  for (int n = 0; n < kSize; ++n) {
    data.emplace_back(keys[n]);
    companion.emplace_back(n);
  }
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 256 KiB is about 52 bytes for each of some 5000 nested calls, so a sort that nested that
  // deeply would overrun this stack.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  // The thread function receives a single pointer, so both arrays travel in one struct. It lives
  // in this test's frame, which the join below keeps in place until the thread has finished.
  struct Work {
    std::vector<ScriptValue>* data;
    std::vector<ScriptValue>* companion;
  } work{&data, &companion};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  auto* w = static_cast<Work*>(argument);
                  // kSize is constexpr and needs no capture; a lambda with captures could not be
                  // converted to the function pointer pthread_create takes.
                  QuickSortDescending(*w->data, *w->companion, 0, kSize - 1);
                  return nullptr;
                },
                &work),
            0);
  // The arrays may be read only after the join, which also makes the thread's writes visible here.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  for (int n = 0; n < kSize; ++n) {
    ASSERT_EQ(data[n].ToInt32(), expected_keys[n]) << n;
    ASSERT_EQ(companion[n].ToInt32(), expected_companion[n]) << n;
  }
}

// Sorting the larger part in a loop makes the same exchanges as nesting into both parts.
TEST_F(PolymerizerTest, QuickSortMakesTheStepsExchanges) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    // Sizes run from 1 to 60 and then start again at 1, so arrays of one element are included.
    const int size = 1 + round % 60;
    // Even rounds draw from only four keys and are full of equal ones; odd rounds draw from 0 to
    // 1000 and have few.
    std::uniform_int_distribution<int> key(0, round % 2 == 0 ? 3 : 1000);
    std::vector<int> keys(size);
    for (int& k : keys) k = key(random);
    std::vector<int> expected_keys = keys;
    std::vector<int> expected_companion(size);
    for (int n = 0; n < size; ++n) expected_companion[n] = n;
    int depth = 0;
    NestedQuickSort(expected_keys, expected_companion, 0, size - 1, 1, depth);
    std::vector<ScriptValue> data;
    std::vector<ScriptValue> companion;
    for (int n = 0; n < size; ++n) {
      data.emplace_back(keys[n]);
      companion.emplace_back(n);
    }
    QuickSortDescending(data, companion, 0, size - 1);
    for (int n = 0; n < size; ++n) {
      ASSERT_EQ(data[n].ToInt32(), expected_keys[n]) << round;
      // Equal keys look alike wherever they land, so only the companion reveals exchanges made in
      // a different order.
      ASSERT_EQ(companion[n].ToInt32(), expected_companion[n]) << round;
    }
  }
}

TEST_F(PolymerizerTest, QuickSortOfTheRankColumnOverAllSlots) {
  // Three engines of three items: ranks 1, 2, 3 in slots 0-8, the other slots empty.
  ScriptArray ranks(501);
  ScriptArray item_numbers(501);
  // Slots 0 to 8 get the ranks 1, 2, 3, 1, 2, 3, 1, 2, 3, as three engine files read one after the
  // other would give them.
  for (int slot = 0; slot < 9; ++slot) {
    ranks[slot] = ScriptValue(slot % 3 + 1);
    item_numbers[slot] = ScriptValue(slot);
  }
  std::vector<ScriptValue> args = {ScriptValue(std::move(ranks)),
                                   ScriptValue(std::move(item_numbers)), ScriptValue(0),
                                   ScriptValue(500)};
  polymerizer_->InvokeByName(u"QuickSort", args);

  const ScriptArray& sorted_numbers = args[1].array();
  ASSERT_EQ(sorted_numbers.size(), 501u);
  std::vector<int> first_nine;
  for (int slot = 0; slot < 9; ++slot) first_nine.push_back(sorted_numbers[slot].ToInt32());
  // Slots 2, 5, 8 have rank 3, slots 7, 4, 1 rank 2 and slots 0, 3, 6 rank 1. The order within a
  // rank is neither rising nor falling throughout; it is what the exchanges leave.
  EXPECT_EQ(first_nine, (std::vector<int>{2, 5, 8, 7, 4, 1, 0, 3, 6}));
  // An empty slot sorts below every rank, so the unused slots end up behind the nine items and
  // stay empty in both arrays.
  for (size_t slot = 9; slot < sorted_numbers.size(); ++slot) {
    EXPECT_TRUE(sorted_numbers[slot].is_empty()) << slot;
    EXPECT_TRUE(args[0].array()[slot].is_empty()) << slot;
  }
}

// The index starts with the best rank, which is the sort's result read from the back: 2, 5, 8, 7,
// 4, 1, 0, 3, 6 becomes the slot order below. Slot 6 is the first item of engine 3, so its address
// leads.
TEST_F(PolymerizerTest, ItemsOfEqualRankFollowTheSortArrangement) {
  for (int engine = 1; engine <= 3; ++engine) {
    WriteEngineFile(
        engine, RankedItems(u"E" + Number(engine), 3, u"http://e" + Number(engine) + u".example/"));
  }
  EXPECT_EQ(Aggregate(3), ScriptFor(u"006100620063", 9));
  // Slots 6, 3, 0, 1, 4, 7, 8, 5, 2.
  EXPECT_EQ(Urls(IndexItems()),
            (std::vector<std::u16string>{
                u"http://e3.example/1", u"http://e2.example/1", u"http://e1.example/1",
                u"http://e1.example/2", u"http://e2.example/2", u"http://e3.example/2",
                u"http://e3.example/3", u"http://e2.example/3", u"http://e1.example/3"}));
  // A successful aggregation deletes the engine files it has read.
  for (int engine = 1; engine <= 3; ++engine) {
    EXPECT_FALSE(std::filesystem::exists(EngineFile(engine))) << engine;
  }
}

TEST_F(PolymerizerTest, NoItemsWritesAnEmptyIndex) {
  const std::string expected =
      "\xFF\xFE" + Utf16LeBytes(std::u16string(kListFileHead) + std::u16string(500, u' ') +
                                std::u16string(kListFileTail));
  const std::u16string keyword = u"中文";
  const struct {
    const char* what;
    std::u16string method;
    std::vector<ScriptValue> args;
  } cases[] = {
      {"no engines",
       u"Polymerizer",
       {ScriptValue(keyword), ScriptValue(0), ScriptValue(u"index"), ScriptValue(0)}},
      {"no engines, source lists",
       u"Polymerizer",
       {ScriptValue(keyword), ScriptValue(0), ScriptValue(u"index"), ScriptValue(1)}},
      {"output of nothing",
       u"OutputDB",
       {ScriptValue(keyword), ScriptValue(0), ScriptValue(u"index")}},
      {"source lists of nothing",
       u"RepeatPage",
       {ScriptValue(keyword), ScriptValue(0), ScriptValue(u"index")}},
  };
  // An engine file of the keyword that no call here looks at.
  WriteEngineFile(1, RankedItems(u"E1", 3, u"http://e1/"));
  const std::string own_engine_file = EngineFile(1, keyword);
  // WriteEngineFile names its file after kKeyword only, so the file is renamed to the one this
  // keyword would use.
  std::filesystem::rename(EngineFile(1), own_engine_file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.NewPage();
    auto polymerizer = host_.Create(u"Vantiquery.Polymerizer");
    // Clears the index of the previous case, so that the file checked below was written by this
    // one. For the first case there is nothing to remove, which is not an error.
    std::filesystem::remove(IndexFile(keyword));
    TestHost::Call(*polymerizer, c.method, c.args);
    // 1150 bytes are 2 for the byte order mark and 574 units: the 500 spaces and 74 units of head
    // and tail.
    EXPECT_EQ(std::filesystem::file_size(IndexFile(keyword)), 1150u);
    EXPECT_EQ(ReadFileBytes(IndexFile(keyword)), expected);
    // A Chinese keyword appears as its GBK codes, D6D0 for 中 and CEC4 for 文, unlike the letters of
    // kKeyword.
    EXPECT_EQ(Utf16ToUtf8(host_.response().text()), ScriptFor(u"D6D0CEC4", 0));
    EXPECT_TRUE(std::filesystem::exists(own_engine_file));
  }
}

TEST_F(PolymerizerTest, FilesBelow1000BytesAreSkippedAndDeleted) {
  // The limit itself is read: 999 bytes is the largest size skipped, 1000 the smallest used.
  const struct {
    size_t bytes;
    int items_read;
  } cases[] = {{998, 0}, {999, 0}, {1000, 1}, {1002, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteEngineFile(1, RankedItems(u"E1", 1, u"http://e1.example/"), c.bytes);
    EXPECT_EQ(Aggregate(1), ScriptFor(u"006100620063", c.items_read));
    EXPECT_EQ(IndexItems().size(), static_cast<size_t>(c.items_read));
    // A file that was too short to be read is deleted just like one that was used, so each round
    // has to write it anew.
    EXPECT_FALSE(std::filesystem::exists(EngineFile(1)));
  }
}

// Engine 2 has no file. The 14 items, 10 and 4, show that the gap does not keep engine 3 from
// being read.
TEST_F(PolymerizerTest, MissingEngineFileIsPassedOver) {
  WriteEngineFile(1, RankedItems(u"E1", 10, u"http://e1.example/"));
  WriteEngineFile(3, RankedItems(u"E3", 4, u"http://e3.example/"));
  EXPECT_EQ(Aggregate(3), ScriptFor(u"006100620063", 14));

  const auto items = IndexItems();
  ASSERT_EQ(items.size(), 14u);
  // Both engines have ranks 1 to 4, and the order within a rank is not the subject here, so the
  // addresses are compared sorted.
  std::vector<std::u16string> urls = Urls(items);
  std::sort(urls.begin(), urls.end());
  std::vector<std::u16string> expected;
  for (int rank = 1; rank <= 10; ++rank) expected.push_back(u"http://e1.example/" + Number(rank));
  for (int rank = 1; rank <= 4; ++rank) expected.push_back(u"http://e3.example/" + Number(rank));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(urls, expected);
  for (size_t i = 1; i < items.size(); ++i) {
    EXPECT_LE(RankOf(items[i - 1]), RankOf(items[i])) << i;  // by rank, best first
  }
  EXPECT_FALSE(std::filesystem::exists(EngineFile(1)));
  EXPECT_FALSE(std::filesystem::exists(EngineFile(3)));
}

TEST_F(PolymerizerTest, AtMostFiftyBestRankedItemsAreWritten) {
  WriteEngineFile(1, RankedItems(u"E1", 30, u"http://e1.example/"));
  WriteEngineFile(2, RankedItems(u"E2", 30, u"http://e2.example/"));
  EXPECT_EQ(Aggregate(2), ScriptFor(u"006100620063", 50));

  const auto items = IndexItems();
  ASSERT_EQ(items.size(), 50u);
  std::vector<int> ranks;
  for (const auto& item : items) ranks.push_back(RankOf(item));
  std::vector<int> expected;
  // The two engines bring 60 items. Two for each of the ranks 1 to 25 fill the 50 places, and
  // ranks 26 to 30 are left out.
  for (int rank = 1; rank <= 25; ++rank) expected.insert(expected.end(), {rank, rank});
  EXPECT_EQ(ranks, expected);
  // One item is followed by 500 spaces, as the escaping test below shows; fifty are followed by 49
  // fewer, one for each further item.
  EXPECT_EQ(TrailingSpaces(ItemLine(ReadUnicodeFile(IndexFile()))), 451u);
}

TEST_F(PolymerizerTest, SourceListsNameEveryEngineAndRankOfAnAddress) {
  // Kept as a function because the aggregation deletes the files and the second call needs them
  // again.
  const auto write_files = [&] {
    // E1 has w at ranks 2 and 5; u is shared with the second engine.
    WriteEngineFile(1, {{u"E1", u"1", u"http://u/", u"U", u"first"},
                        {u"E1", u"2", u"http://w/", u"W", u"second"},
                        {u"E1", u"3", u"http://v/", u"V", u"third"},
                        {u"E1", u"4", u"http://x/", u"X", u"fourth"},
                        {u"E1", u"5", u"http://w/", u"W again", u"fifth"}});
    // The engine's name is "E&2". It is read back unescaped through IndexItems but has to be
    // escaped again in the index file itself, which the raw search below checks.
    WriteEngineFile(2, {{u"E&amp;2", u"1", u"http://u/", u"U", u"first"}});
  };
  write_files();
  // Six items share four addresses, and each address is written once.
  EXPECT_EQ(Aggregate(2, 1), ScriptFor(u"006100620063", 4));
  std::map<std::u16string, std::u16string> sources;
  // Collected by address, since the order of the items does not matter to this test.
  for (const auto& item : IndexItems()) sources[item.at(1)] = item.at(0);
  EXPECT_EQ(sources, (std::map<std::u16string, std::u16string>{{u"http://u/", u"E1 1，E&2 1"},
                                                               {u"http://w/", u"E1 2，E1 5"},
                                                               {u"http://v/", u"E1 3"},
                                                               {u"http://x/", u"E1 4"}}));
  EXPECT_NE(ItemLine(ReadUnicodeFile(IndexFile())).find(u"<source>E1 1，E&amp;2 1</source>"),
            std::u16string::npos);

  write_files();
  EXPECT_EQ(Aggregate(2, 0), ScriptFor(u"006100620063", 4));
  // Without source lists the repeated addresses are still merged, but the source field stays
  // empty.
  for (const auto& item : IndexItems()) EXPECT_EQ(item.at(0), u"") << Utf16ToUtf8(item.at(1));
}

TEST_F(PolymerizerTest, BetterRankedOfTwoEqualAddressesIsWritten) {
  // Slot 0 has rank 2, slot 4 rank 1, both with the same address.
  WriteEngineFile(1, {{u"E1", u"2", u"http://same/", u"From slot 0", u"s"},
                      {u"E1", u"3", u"http://a/", u"A", u"s"},
                      {u"E1", u"4", u"http://b/", u"B", u"s"},
                      {u"E1", u"5", u"http://c/", u"C", u"s"}});
  WriteEngineFile(2, {{u"E2", u"1", u"http://same/", u"From slot 4", u"s"}});
  Aggregate(2, 1);
  const auto items = IndexItems();
  ASSERT_EQ(items.size(), 4u);
  // The title comes from the better ranked slot 4, whereas the source list keeps slot order and
  // names E1 with rank 2 first.
  EXPECT_EQ(items[0],
            (std::vector<std::u16string>{u"E1 2，E2 1", u"http://same/", u"From slot 4", u"s"}));
  EXPECT_EQ(Urls(items), (std::vector<std::u16string>{u"http://same/", u"http://a/", u"http://b/",
                                                      u"http://c/"}));
}

TEST_F(PolymerizerTest, IncompleteItemIsSkippedWithoutTakingItsAddress) {
  const struct {
    const char* what;
    std::u16string title, content;
  } cases[] = {{"no summary", u"Dup", u""}, {"no title", u"", u"dup"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteEngineFile(1, {{u"E1", u"1", u"http://dup/", c.title, c.content},
                        {u"E1", u"2", u"http://one/", u"One", u"s"}});
    WriteEngineFile(2, {{u"E2", u"1", u"http://two/", u"Two", u"s"},
                        {u"E2", u"2", u"http://dup/", u"Complete dup", u"s"}});
    EXPECT_EQ(Aggregate(2), ScriptFor(u"006100620063", 3));
    const auto items = IndexItems();
    ASSERT_EQ(items.size(), 3u);
    // This is the only complete item of rank 1, so its place is certain. The other two tie at rank
    // 2 and are compared without regard to order.
    EXPECT_EQ(items[0].at(1), u"http://two/");
    std::map<std::u16string, std::u16string> titles;
    for (const auto& item : items) titles[item.at(1)] = item.at(2);
    EXPECT_EQ(titles,
              (std::map<std::u16string, std::u16string>{{u"http://two/", u"Two"},
                                                        {u"http://one/", u"One"},
                                                        {u"http://dup/", u"Complete dup"}}));
  }
}

TEST_F(PolymerizerTest, AddressAndTextsAreEscapedForTheReader) {
  // The title holds "&amp;lt;", which is the text "&lt;" and not a tag. It must be unescaped
  // exactly once: twice would turn it into "<".
  WriteEngineFile(1, {{u"E1", u"1", u"p?a=1&amp;b=2&lt;x&gt;", u"T&amp;J &amp;lt;b&amp;gt;",
                       u"it&apos;s &quot;so&quot;"}});
  Aggregate(1);
  // The raw line carries the same escapes as the engine file, so reading and writing cancel out,
  // for quotes and apostrophes as well.
  EXPECT_EQ(ItemLine(ReadUnicodeFile(IndexFile())),
            u"<item><source></source><url>p?a=1&amp;b=2&lt;x&gt;</url>"
            u"<title>T&amp;J &amp;lt;b&amp;gt;</title>"
            u"<content>it&apos;s &quot;so&quot;</content></item>" +
                std::u16string(500, u' '));
  EXPECT_EQ(IndexItems(), (std::vector<std::vector<std::u16string>>{
                              {u"", u"p?a=1&b=2<x>", u"T&J &lt;b&gt;", u"it's \"so\""}}));
}

TEST_F(PolymerizerTest, MalformedEngineFileStopsTheAggregation) {
  // 600 spaces are 1200 bytes, which lifts each file over the 1000-byte limit; a shorter one would
  // be skipped and never parsed.
  const std::u16string padding(600, u' ');
  const std::u16string good = Fragment({u"E1", u"1", u"http://a/", u"A", u"s"});
  // Faults in the structure of the file give kObjectRequired, whereas a well-formed item whose
  // rank is not numeric gives kTypeMismatch.
  const struct {
    const char* what;
    std::u16string text;
    int32_t error;
  } cases[] = {
      {"not well-formed",
       std::u16string(kListFileHead) + u"<item><engine>E1</engine>" + padding +
           std::u16string(kListFileTail),
       kObjectRequired},
      {"no list element",
       u"<?xml version=\"1.0\" encoding=\"unicode\"?>\r\n<xml>\r\n<items>\r\n" + good + padding +
           u"\r\n</items>\r\n</xml>",
       kObjectRequired},
      {"an item of four fields",
       std::u16string(kListFileHead) +
           u"<item><engine>E1</engine><sn>1</sn><url>http://a/</url><title>A</title></item>" +
           padding + std::u16string(kListFileTail),
       kObjectRequired},
      {"a rank that is no number",
       std::u16string(kListFileHead) + Fragment({u"E1", u"first", u"http://a/", u"A", u"s"}) +
           padding + std::u16string(kListFileTail),
       kTypeMismatch},
  };
  const std::string file_name = std::filesystem::path(EngineFile(1)).filename().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.NewPage();
    auto polymerizer = host_.Create(u"Vantiquery.Polymerizer");
    WriteText(EngineFile(1), c.text);
    // Engine 2 has a well-formed file; that it is still there afterwards shows the failure on
    // engine 1 ended the whole call.
    WriteEngineFile(2, RankedItems(u"E2", 3, u"http://e2/"));
    EXPECT_THAT(
        [&] {
          TestHost::Call(
              *polymerizer, u"Polymerizer",
              {ScriptValue(kKeyword), ScriptValue(2), ScriptValue(u"index"), ScriptValue(0)});
        },
        ThrowsScriptError(c.error).What(HasSubstr(file_name)));
    // The failure comes before any lasting effect: neither engine file is deleted, no index is
    // written and the page receives nothing.
    EXPECT_TRUE(std::filesystem::exists(EngineFile(1)));
    EXPECT_TRUE(std::filesystem::exists(EngineFile(2)));
    EXPECT_FALSE(std::filesystem::exists(IndexFile()));
    EXPECT_EQ(host_.response().text(), u"");
  }
}

TEST_F(PolymerizerTest, TableTakesNoMoreThan501Items) {
  // Ten files of 50 items fill slots 0 to 499.
  for (int engine = 1; engine <= 10; ++engine) {
    WriteEngineFile(engine, RankedItems(u"E" + Number(engine), 50,
                                        u"http://e" + Number(engine) + u".example/"));
  }
  // Engine 11 brings 50 first-ranked items when only slot 500 is left.
  std::vector<FileItem> first_ranked;
  // All 50 have rank 1, so every one that got into the table would be among the 50 best and show
  // up in the index.
  for (int n = 0; n < 50; ++n) {
    first_ranked.push_back({u"E11", u"1", u"http://e11.example/" + Number(n), u"E11", u"rank 1"});
  }
  WriteEngineFile(11, first_ranked);
  WriteEngineFile(12, RankedItems(u"E12", 1, u"http://e12.example/"));

  EXPECT_EQ(Aggregate(12), ScriptFor(u"006100620063", 50));
  std::vector<std::u16string> from_eleven_or_twelve;
  for (const std::u16string& url : Urls(IndexItems())) {
    if (url.starts_with(u"http://e11.") || url.starts_with(u"http://e12.")) {
      from_eleven_or_twelve.push_back(url);
    }
  }
  // Only the first item of engine 11 found a slot; its other 49 were dropped without an error.
  EXPECT_EQ(from_eleven_or_twelve, (std::vector<std::u16string>{u"http://e11.example/0"}));
  // The file is deleted even though most of its items were not taken.
  EXPECT_FALSE(std::filesystem::exists(EngineFile(11)));
  EXPECT_TRUE(std::filesystem::exists(EngineFile(12)));  // the table was full before it
}

TEST_F(PolymerizerTest, SecondAggregationStartsFromAnEmptyTable) {
  WriteEngineFile(1, RankedItems(u"E1", 5, u"http://first/"));
  EXPECT_EQ(Aggregate(1), ScriptFor(u"006100620063", 5));

  // The same object is used again. If the five earlier items were still in its table, the count
  // would be 7 and their addresses would appear.
  WriteEngineFile(1, RankedItems(u"E1", 2, u"http://second/"));
  EXPECT_EQ(Aggregate(1), ScriptFor(u"006100620063", 2));
  EXPECT_EQ(Urls(IndexItems()),
            (std::vector<std::u16string>{u"http://second/1", u"http://second/2"}));
}

TEST_F(PolymerizerTest, SourceListOfAnUnknownAddressIsAnError) {
  // Returns a callable instead of calling at once, because the exception matcher has to make the
  // call itself. `p` and `url` are captured by value since they are gone once this outer lambda
  // returns.
  const auto query = [&](int p, std::u16string_view url) {
    return [this, p, url] {
      TestHost::Call(*polymerizer_, u"QueryRepeatPage", {ScriptValue(p), ScriptValue(url)});
    };
  };
  // Nothing has been aggregated yet, so no address can be found.
  EXPECT_THAT(query(0, u"http://a/"), ThrowsScriptError(kInvalidProcedureCall));
  WriteEngineFile(1, RankedItems(u"E1", 3, u"http://a/"));
  Aggregate(1);
  EXPECT_THAT(query(3, u"http://none/"), ThrowsScriptError(kInvalidProcedureCall));
  // The same call with an address from the table succeeds, so the error above comes from the
  // address. This macro runs a statement, hence the extra parentheses that make the call.
  EXPECT_NO_THROW(query(3, u"http://a/1")());
}

}  // namespace
}  // namespace vantiquery
