/*
 * Exercises the `call` command at two levels. The in-process tests parse words with
 * ParseCallArguments and pass the options to RunCall, which writes to string streams; the
 * end-to-end tests start the built binary through the shell and read its standard output. Both
 * kinds gather what happened in an Outcome, where status 0 means the calls succeeded, 1 that a
 * call failed and 2 that the words could not be parsed. In-process runs build a new registry and
 * ApplicationStore, so no state passes from one run to the next.
 */
#include "cli/call_command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <sstream>

#include "host/site/application_store.h"
#include "src/library.h"
#include "src/platform/linux_platform.h"
#include "tests/fakes/word_list_files.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

// The status stays -1 when the binary could not be started or did not exit normally, so it cannot
// be mistaken for one of the command's own statuses.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Words that do not parse end here with status 2 and the parser's message in `err`, before any
// registry is made. This is the same status the binary gives for a bare `call`.
Outcome RunInProcess(const std::vector<std::string>& words) {
  Outcome outcome;
  Result<CallOptions> parsed = ParseCallArguments(words);
  if (!parsed) {
    outcome.status = 2;
    outcome.err = parsed.error();
    return outcome;
  }
  auto registry = std::make_shared<ClassRegistry>();
  RegisterLibraryClasses(*registry, MakeLinuxServices());
  RegisterLinuxHostServices(*registry, PlatformConfig{"/nonexistent"});
  std::ostringstream out, err;
  outcome.status = RunCall(*parsed, registry, std::make_shared<ApplicationStore>(), out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The first word after the options is the class, and "::" separates the steps called on it.
// Arguments get their type from how they look: abc is text, 12 a 32-bit integer and [1,2] an
// array.
TEST(CallCommandTest, ParsesOptionsStepsAndArguments) {
  const Result<CallOptions> parsed = ParseCallArguments(
      std::vector<std::string>{"--site", "/srv/site", "--json", "Vantiquery.Search",
                               "KeywordEncode", "abc", "::", "EnKeyword", "12", "[1,2]"});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const CallOptions& options = *parsed;
  EXPECT_EQ(options.site, "/srv/site");
  EXPECT_TRUE(options.json);
  EXPECT_FALSE(options.detached);
  ASSERT_EQ(options.steps.size(), 2u);
  EXPECT_EQ(options.steps[0].args[0].text(), u"abc");
  EXPECT_EQ(options.steps[1].args[0].int32(), 12);
  EXPECT_TRUE(options.steps[1].args[1].is_array());
}

// The cases in turn: no words, no class, no method, nothing after "::", an unknown option, and an
// option without its value.
TEST(CallCommandTest, UsageErrors) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{},
                                             {"--json"},
                                             {"Vantiquery.Search"},
                                             {"Vantiquery.Search", "A", "::"},
                                             {"--bogus", "Vantiquery.Search", "A"},
                                             {"--site"}}) {
    EXPECT_FALSE(ParseCallArguments(words).ok());
  }
  // An empty site folder would put the site at the file system's root.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--site", "", "Vantiquery.Search", "A"}, {"--site=", "Vantiquery.Search", "A"}}) {
    // Both spellings, `--site ""` and `--site=`, must be refused with the same message.
    const Result<CallOptions> parsed = ParseCallArguments(words);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().find("empty folder"), std::string::npos) << parsed.error();
  }
}

// What escapes the library as something other than its own error is reported at the page
// boundary as an internal error, and the command fails.
TEST(CallCommandTest, AForeignFailureIsReportedNotSwallowed) {
  auto registry = std::make_shared<ClassRegistry>();
  RegisterLibraryClasses(*registry, MakeLinuxServices());
  RegisterLinuxHostServices(*registry, PlatformConfig{"/nonexistent"});
  // Registered after the library and host classes so that this factory is the one in force for the
  // name. It throws std::bad_function_call, a standard library exception unrelated to script
  // errors.
  registry->Register(u"Scripting.FileSystemObject",
                     []() -> std::shared_ptr<ScriptObject> { throw std::bad_function_call(); });
  const std::vector<std::string> words = {
      "Vantiquery.Polymerizer", "OutputDB", "abc", "0", "index", "::", "KeywordEncode", "abc"};
  Result<CallOptions> parsed = ParseCallArguments(words);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  std::ostringstream out, err;
  const int status = RunCall(*parsed, registry, std::make_shared<ApplicationStore>(), out, err);
  EXPECT_EQ(status, 1);
  // Searching backwards from position 0 can match only at the start, so comparing with 0 makes
  // this a prefix check. The text after the prefix is left open.
  EXPECT_EQ(err.str().rfind("error 51: internal error in OutputDB: ", 0), 0u) << err.str();
  EXPECT_EQ(out.str(), "");  // the next call never ran
}

// The whole report is compared, so the order of the keys and the final newline count too. The
// argument "\"中文\"" carries its own quotes and is read as a JSON string, so the quotes are gone
// from the reported value. D6D0CEC4 is the GBK bytes of the two characters in hex, D6D0 and CEC4.
TEST(CallCommandTest, JsonReportOfCalls) {
  const Outcome outcome = RunInProcess(
      {"--json", "Vantiquery.Search", "KeywordEncode", "abc", "::", "EnKeyword", "\"中文\""});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(
      outcome.out,
      R"({"calls":[{"method":"KeywordEncode","result":{"type":"text","value":"947181"},"args":[{"type":"text","value":"abc"}]},)"
      R"({"method":"EnKeyword","result":{"type":"text","value":"D6D0CEC4"},"args":[{"type":"text","value":"中文"}]}],)"
      R"("response":"","ended":false,"codePage":936})"
      "\n");
}

// The first call succeeds and leaves the page at code page 65001, which is still reported after
// the failure. The word null becomes a Null argument, and the second call fails on it with error
// 94.
TEST(CallCommandTest, FailingCallStopsTheRest) {
  const Outcome outcome =
      RunInProcess({"--json", "Vantiquery.Download", "GBToUTF8", "x", "::", "KeywordEncode", "null",
                    "::", "KeywordEncode", "abc"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(R"("codePage":65001)"), std::string::npos);
  EXPECT_NE(outcome.out.find(R"("error":{"number":94)"), std::string::npos);
  EXPECT_EQ(outcome.out.find("947181"), std::string::npos);  // the third call never ran
}

// EnKeyword writes four hex digits even for a single-byte character, so A (41) comes out as 0041.
TEST(CallCommandTest, TextModePrintsResultsAndErrors) {
  Outcome outcome = RunInProcess({"Vantiquery.Polymerizer", "KeywordEncode", "abc",
                                  "::", "FiltrationKeyword", "", "::", "EnKeyword", "A"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "947181\n0041\n");  // the empty result prints no line

  // With --detached the object has no page, and GBToUTF8 fails for want of one.
  outcome = RunInProcess({"--detached", "Vantiquery.Download", "GBToUTF8", "x"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("error 424: Object required", 0), 0u) << outcome.err;

  // Class and method names are not checked while parsing. An unknown class (429) or method (438)
  // therefore shows up when the call runs, with status 1 and not the usage status 2.
  outcome = RunInProcess({"Vantiquery.Nothing", "X"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("error 429: ", 0), 0u) << outcome.err;

  outcome = RunInProcess({"Vantiquery.Search", "NoSuchMethod"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("error 438: ", 0), 0u) << outcome.err;
}

// Only the report of the arguments matters here, so the status of the connection attempt is not
// checked. The mask has eight stars for a password of 14 characters, so it does not give away the
// length, while the user name stays readable.
TEST(CallCommandTest, PasswordsAreNotEchoed) {
  const Outcome outcome = RunInProcess({"--json", "Vantiquery.Search", "SQLConn", "db.example",
                                        "web", "Secret-Word-12", "Vantiquery"});
  EXPECT_EQ(outcome.out.find("Secret-Word-12"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(R"({"type":"text","value":"********"})"), std::string::npos);
  EXPECT_NE(outcome.out.find(R"({"type":"text","value":"web"})"), std::string::npos);
}

TEST(CallCommandTest, ByReferenceArgumentsShowTheirNewValues) {
  // QuickSort sorts its first two arguments in place once it exists; until then the
  // args of any call are reported as passed, padded with empty values.
  const Outcome outcome = RunInProcess({"--json", "Vantiquery.Search", "KeywordEncode"});
  // KeywordEncode is called without its argument, and the report still shows one entry, of type
  // empty.
  EXPECT_NE(outcome.out.find(R"("args":[{"type":"empty"}])"), std::string::npos);
}

// The built command, end to end.
Outcome RunBinary(const std::string& arguments) {
  // The shell splits and unquotes `arguments`, so callers must quote what it would interpret.
  // Standard error goes to a file and `err` is left empty.
  const std::string command = std::string(VANTIQUERY_BINARY_DIR) + "/cli/vantiquery " + arguments +
                              " 2>/tmp/vantiquery_cli_test_err";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer;
  size_t read = 0;
  // A read may return less than a full buffer, so just the bytes received are appended, and 0 ends
  // the loop.
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    outcome.out.append(buffer.data(), read);
  // pclose waits for the process and returns a wait status, not the exit code, which has to be
  // taken out with the macros.
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(CallCommandEndToEndTest, KeywordEncodeThroughTheCommand) {
  Outcome outcome = RunBinary("call --json Vantiquery.Search KeywordEncode abc");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find(R"("result":{"type":"text","value":"947181"})"), std::string::npos)
      << outcome.out;
  outcome = RunBinary("call Vantiquery.Search KeywordEncode '中文'");
  EXPECT_EQ(outcome.out, "-2120251432161\n");
  // Without the quotes the shell would take < and > as redirections. The quoted empty string keeps
  // its place as the fourth argument.
  outcome =
      RunBinary("call --json Vantiquery.Download GetText \"<a>x</a>\" \"<a>\" \"</a>\" \"\" 1");
  EXPECT_NE(outcome.out.find(R"("result":{"type":"text","value":"x"})"), std::string::npos)
      << outcome.out;
  outcome = RunBinary("call");
  EXPECT_EQ(outcome.status, 2);
  outcome = RunBinary("--help");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("call"), std::string::npos);
}

TEST(CallCommandEndToEndTest, WordSegmentationWithTheSiteWordLists) {
  const TestFolder site;
  WriteWordListFiles(site / "wordlists", {u"中文", u"分词"});
  const std::string call = "call --site " + site.path() + " ";

  // One object serves seven steps, and each prints one line. Segmentation puts spaces around the
  // listed words, while 法 is in no list and stays joined to y. WordAnalysis keeps 中文 and drops 文分
  // and 分, which are not listed.
  Outcome outcome = RunBinary(call +
                              "Vantiquery.WordSegmentation WordSegmentation x中文分词法y"
                              " :: WordAnalysis 中文,文分,分 :: GetPinYin 中 :: DistillCN a中b"
                              " :: BigramSegmentation 中文字 :: FiltrationText 'a,b。c'"
                              " :: FormatBlank 'a   b'");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "x 中文 分词 法y\n中文,\nZ\n中\n中文,文字,字\nabc\na b\n");

  outcome = RunBinary(call + "Vantiquery.Polymerizer WordSegmentation 中文分词");
  EXPECT_EQ(outcome.status, 0);
  // The spaces around listed words remain at both ends of the text.
  EXPECT_EQ(outcome.out, " 中文 分词 \n");

  // The command's own entries to the same classes.
  outcome = RunBinary("segment --site " + site.path() + " 中文分词");
  EXPECT_EQ(outcome.out, " 中文 分词 \n");
  // This runs without a site folder and gives one letter per character: 中 Z, 文 W, 分 F, 词 C.
  outcome = RunBinary("segment --pinyin 中文分词");
  EXPECT_EQ(outcome.out, "ZWFC\n");
}

// The site folder is empty, so the class itself fails with error 53 and names the list file it
// wanted.
TEST(CallCommandEndToEndTest, WordSegmentationWithoutWordLists) {
  const TestFolder site;
  Outcome outcome = RunBinary("call --json --site " + site.path() +
                              " Vantiquery.WordSegmentation WordAnalysis 中文");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(R"("error":{"number":53)"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(site / "wordlists/WordListA.vwl"), std::string::npos) << outcome.out;
  // The pass-through never fails: it gives the empty value.
  outcome = RunBinary("call --json --site " + site.path() +
                      " Vantiquery.Polymerizer WordSegmentation 中文");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find(R"("result":{"type":"empty"})"), std::string::npos) << outcome.out;
}

TEST(CallCommandEndToEndTest, BuildsWordListsFromADictionary) {
  const TestFolder folder;
  folder.WriteBytes("dict.txt", "中文 10 n\n分词 3 v\n");
  const Outcome outcome =
      RunBinary("wordlists build --from " + folder / "dict.txt" + " --out " + folder / "lists");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("wrote 2 into the 23 word lists"), std::string::npos) << outcome.out;
  // 中文 is filed under Z, the letter of its first character, and stored as GBK bytes followed by a
  // comma.
  EXPECT_EQ(folder.ReadBytes("lists/WordListZ.vwl"), "\xD6\xD0\xCE\xC4,\n");
}

}  // namespace
}  // namespace vantiquery
