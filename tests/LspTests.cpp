// The language server through its protocol: bytes in, messages out. Each
// case is a session (framed messages, or raw bytes where the framing is the
// point) and the messages the server must answer with, in order; an
// expected message lists only the members it checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Documents.h"
#include "Features.h"
#include "Positions.h"
#include "Server.h"
#include "Transport.h"

namespace {

using Json = nlohmann::json;

/* Sessions */

std::string Framed(const Json& message) { return FrameMessage(message.dump()); }

// A JSON-RPC 2.0 request; params default to an empty object, which is how shutdown is sent and
// answered.
Json Request(int id, const char* method, Json params = Json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// No id, so no answer is expected for it.
Json Notification(const char* method, Json params = Json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The initialize request always uses id 1, which kInitialized expects, and is followed by
// initialized. Offering utf-8 makes the server answer with utf-8 positions; without an offer, it
// answers with utf-16.
std::string Initialize(bool utf8 = false) {
  Json caps = Json::object();
  if (utf8) caps["general"]["positionEncodings"] = {"utf-8", "utf-16"};
  return Framed(Request(1, "initialize", {{"capabilities", caps}})) + Framed(Notification("initialized"));
}

// The document most sessions open; Doc, Change and Diagnostics default to it.
constexpr const char* kUri = "file:///work/a.lua";

// Opening publishes diagnostics stamped with this version, an empty text included.
std::string Open(const std::string& text, const char* uri = kUri, int version = 1) {
  return Framed(
      Notification("textDocument/didOpen",
                   {{"textDocument", {{"uri", uri}, {"languageId", "lua"}, {"version", version}, {"text", text}}}}));
}

// Positions are zero-based lines and characters, counted in the session's encoding.
Json Pos(int line, int character) { return {{"line", line}, {"character", character}}; }
Json Range(int l1, int c1, int l2, int c2) { return {{"start", Pos(l1, c1)}, {"end", Pos(l2, c2)}}; }
Json Doc(const char* uri = kUri) { return {{"uri", uri}}; }

// A change entry without a range replaces the whole text, and one with a range edits in place; the
// version given here is the one the next diagnostics carry.
std::string Change(int version, Json changes) {
  return Framed(Notification("textDocument/didChange",
                             {{"textDocument", {{"uri", kUri}, {"version", version}}}, {"contentChanges", changes}}));
}

std::string At(int id, const char* method, int line, int character) {
  return Framed(Request(id, method, {{"textDocument", Doc()}, {"position", Pos(line, character)}}));
}

// update merges the extra members, such as a code action's context, into params.
std::string InRange(int id, const char* method, Json range, Json extra = Json::object()) {
  Json params = {{"textDocument", Doc()}, {"range", std::move(range)}};
  params.update(extra);
  return Framed(Request(id, method, params));
}

// Id 99 is the id kShutDown expects.
std::string Shutdown(int id = 99) { return Framed(Request(id, "shutdown")); }
std::string Exit() { return Framed(Notification("exit")); }

// status is RunServer's exit code, -1 before it is set; log holds each line the server logged.
struct Session {
  std::vector<Json> out;
  int status = -1;
  std::vector<std::string> log;
};

// The messages the server wrote.
std::vector<Json> MessagesIn(const std::string& written) {
  // Reads the written bytes back through the same framing the server reads with, so each written
  // message must be framed as the server itself expects its input.
  std::vector<Json> messages;
  MessageReader back;
  size_t pos = 0;
  // The callback returns 0 once the bytes run out, which ReadFrame reports as something other than
  // a message.
  back.read = [&](char* buffer, size_t size) {
    const size_t n = std::min(size, written.size() - pos);
    written.copy(buffer, n, pos);
    pos += n;
    return n;
  };
  // Stops at the first frame that is not a message; Json::parse throws on a body that is not JSON,
  // which fails the test.
  for (Frame f = ReadFrame(back); f.status == FrameStatus::kMessage; f = ReadFrame(back))
    messages.push_back(Json::parse(f.body));
  return messages;
}

// The server run on the bytes, handed to it a few at a time.
Session Serve(const std::string& input, size_t chunk = SIZE_MAX, const ServerOptions& options = {}) {
  // Each read hands over at most chunk bytes, so a chunk of 7 cuts headers and bodies across
  // reads; SIZE_MAX hands over everything asked for.
  size_t pos = 0;
  MessageReader in;
  in.read = [&](char* buffer, size_t size) {
    const size_t n = std::min({size, chunk, input.size() - pos});
    input.copy(buffer, n, pos);
    pos += n;
    return n;
  };
  std::string written;
  // Writes always succeed; everything written is collected and parsed once the server has stopped.
  const WriteBytes out = [&written](std::string_view bytes) {
    written.append(bytes);
    return true;
  };
  Session s;
  // RunServer returns when exit arrives or the input ends, and its exit code becomes the session's
  // status.
  s.status = RunServer(
      in, out, [&s](std::string_view line) { s.log.emplace_back(line); }, options);
  s.out = MessagesIn(written);
  return s;
}

// Whether `actual` holds everything `want` has: objects member by member,
// arrays element by element and of the same length.
bool Holds(const Json& actual, const Json& want) {
  // Objects match on want's members only, so extra members such as jsonrpc are ignored. Arrays
  // must match in length and element by element, and anything else must be equal. {"id":1} thus
  // holds for a whole initialize answer.
  if (want.is_object()) {
    if (!actual.is_object()) return false;
    for (const auto& [key, value] : want.items())
      if (!actual.contains(key) || !Holds(actual[key], value)) return false;
    return true;
  }
  if (want.is_array()) {
    if (!actual.is_array() || actual.size() != want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
      if (!Holds(actual[i], want[i])) return false;
    return true;
  }
  return actual == want;
}

void ExpectMessages(const Session& s, const std::vector<Json>& want) {
  // ASSERT on the count keeps the indexing below in range; on a mismatch, every message is dumped.
  ASSERT_EQ(s.out.size(), want.size()) << Json(s.out).dump(1);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(Holds(s.out[i], want[i])) << s.out[i].dump(1) << "\nwanted\n" << want[i].dump(1);
}

// Answer checks the id and the result; Failure checks the id and only the error's code, leaving
// the message text free.
Json Answer(int id, Json result) { return {{"id", id}, {"result", std::move(result)}}; }
Json Failure(Json id, int code) { return {{"id", std::move(id)}, {"error", {{"code", code}}}}; }
Json Diagnostics(int version, Json diagnostics) {
  return {{"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", kUri}, {"version", version}, {"diagnostics", std::move(diagnostics)}}}};
}
// Severity 2 is the protocol's Warning; the code is the finding's code.
Json Warning(Json range, const char* code) {
  return {{"range", std::move(range)}, {"severity", 2}, {"code", code}, {"source", "skribargs"}};
}

// Lua's compile error, on the whole line.
Json CompileError(Json range) { return {{"range", std::move(range)}, {"severity", 1}, {"source", "skribargs"}}; }

// Without a utf-8 offer, the server announces utf-16 positions.
const Json kInitialized = {{"id", 1}, {"result", {{"capabilities", {{"positionEncoding", "utf-16"}}}}}};
// shutdown is answered with a null result.
const Json kShutDown = Answer(99, nullptr);

/* Lifecycle, dispatch and bad input */

struct SessionCase {
  const char* name;
  std::string input;
  std::vector<Json> want;
  // The exit code RunServer must return: 0 when shutdown came before the end, 1 otherwise.
  int status;
};

// Names the case in gtest's failure output instead of a byte dump of the struct.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class Sessions : public ::testing::TestWithParam<SessionCase> {};

TEST_P(Sessions, AnswerAsTheProtocolSays) {
  const SessionCase& c = GetParam();
  // Input is handed over all at once here; the trickle test below reuses the same cases.
  const Session s = Serve(c.input);
  ExpectMessages(s, c.want);
  EXPECT_EQ(s.status, c.status);
}

// An editor that dies leaves the server's input ended without `shutdown`:
// the log says why the server stopped with 1.
TEST(Lifecycle, EndOfInputBeforeShutdownIsLogged) {
  const std::string ended = "the input ended before a shutdown request: stopping";
  EXPECT_EQ(Serve(Initialize()).log, std::vector<std::string>{ended});
  EXPECT_EQ(Serve("").log, std::vector<std::string>{ended});
  // After shutdown, or an exit the client sent, the log stays empty, even though exit without
  // shutdown still ends with 1.
  EXPECT_TRUE(Serve(Initialize() + Shutdown()).log.empty());
  EXPECT_TRUE(Serve(Initialize() + Exit()).log.empty());  // the client asked
}

// Input that trickles in a few bytes at a time may have diagnostics
// published for the texts between, never after newer ones: the answers and
// the last diagnostics are the same.
TEST_P(Sessions, AnswerTheSameWhenBytesTrickleIn) {
  const SessionCase& c = GetParam();
  // Separates answers from published diagnostics, keeps each document's last diagnostics, and
  // checks along the way that a document's versions never go down.
  const auto split = [](const Session& s) {
    std::vector<Json> answers;
    std::map<std::string, Json> last;
    std::map<std::string, int64_t> versions;
    for (const Json& m : s.out) {
      // Everything but publishDiagnostics is an answer, and answers must match one for one in
      // order.
      if (m.value("method", "") != "textDocument/publishDiagnostics") {
        answers.push_back(m);
        continue;
      }
      const std::string uri = m["params"]["uri"];
      if (m["params"].contains("version")) {  // a closed document's have none
        const int64_t version = m["params"]["version"];
        // A document's first diagnostics are compared with 0.
        EXPECT_GE(version, versions.count(uri) > 0 ? versions[uri] : 0) << "older diagnostics after newer ones";
        versions[uri] = version;
      }
      last[uri] = m;
    }
    return std::make_pair(answers, last);
  };
  const Session whole = Serve(c.input);
  // Seven bytes per read splits every header and body; the answers, the last diagnostics and the
  // exit code must equal those of the whole input.
  const Session trickled = Serve(c.input, 7);
  EXPECT_EQ(split(trickled), split(whole));
  EXPECT_EQ(trickled.status, whole.status);
}

// No Content-Length is computed: the headers are written as given, so a case can frame a body
// wrongly on purpose.
std::string Raw(const std::string& headers, const std::string& body) { return headers + "\r\n\r\n" + body; }

const std::string kShutdownBody = R"({"jsonrpc":"2.0","id":99,"method":"shutdown"})";

// A message whose params are `levels` arrays deep, inside the message's own
// object: the value is levels + 1 deep.
std::string NestedParams(const std::string& before, size_t levels, const std::string& after = "") {
  // before goes ahead of method, so an id placed there is read before the nesting, while after
  // puts members past the params. With 63 levels, the params are 63 deep and the message 64.
  return FrameMessage(R"({"jsonrpc":"2.0",)" + before + R"("method":"textDocument/rename","params":)" +
                      std::string(levels, '[') + std::string(levels, ']') + after + "}");
}

// Exit ends with 0 only after shutdown. Requests before initialize get -32002, and the didOpen
// sent then publishes nothing. A second initialize and requests after shutdown get -32600. An
// unknown method gets -32601, while unknown notifications, a cancel for an id never sent included,
// get no answer. A string id comes back as a string.
INSTANTIATE_TEST_SUITE_P(
    Lifecycle, Sessions,
    ::testing::Values(
        SessionCase{"ShutdownThenExitEndsWithZero", Initialize() + Shutdown() + Exit(), {kInitialized, kShutDown}, 0},
        SessionCase{"ExitWithoutShutdownEndsWithOne", Initialize() + Exit() + Shutdown(), {kInitialized}, 1},
        SessionCase{"EndOfInputEndsTheServer", Initialize(), {kInitialized}, 1},
        SessionCase{"EndOfInputAfterShutdownEndsWithZero", Initialize() + Shutdown(), {kInitialized, kShutDown}, 0},
        SessionCase{"OffersOfUtf8AreTaken",
                    Initialize(true),
                    {{{"id", 1}, {"result", {{"capabilities", {{"positionEncoding", "utf-8"}}}}}}},
                    1},
        SessionCase{"RequestsBeforeInitializeAreRefused",
                    At(5, "textDocument/hover", 0, 0) + Open("party_items(300)") + Initialize() + Shutdown() + Exit(),
                    {Failure(5, -32002), kInitialized, kShutDown},
                    0},
        SessionCase{"ASecondInitializeIsInvalid",
                    Initialize() + Framed(Request(2, "initialize")) + Shutdown() + Exit(),
                    {kInitialized, Failure(2, -32600), kShutDown},
                    0},
        SessionCase{"RequestsAfterShutdownAreInvalid",
                    Initialize() + Shutdown() + At(5, "textDocument/hover", 0, 0) + Exit(),
                    {kInitialized, kShutDown, Failure(5, -32600)},
                    0},
        SessionCase{"UnknownMethodsAreNotFoundAndUnknownNotificationsIgnored",
                    Initialize() + Framed(Request(7, "textDocument/rename")) + Framed(Notification("custom/thing")) +
                        Framed(Notification("$/cancelRequest", {{"id", 70}})) + Shutdown() + Exit(),
                    {kInitialized, Failure(7, -32601), kShutDown},
                    0},
        SessionCase{"StringIdsComeBackAsTheyWent",
                    Initialize() + Framed({{"jsonrpc", "2.0"}, {"id", "a7"}, {"method", "shutdown"}}) + Exit(),
                    {kInitialized, {{"id", "a7"}, {"result", nullptr}}},
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each bad input gets its error, or is dropped, and the server goes on: the
// shutdown after it is answered.
INSTANTIATE_TEST_SUITE_P(
    BadInput, Sessions,
    ::testing::Values(
        SessionCase{"MalformedJson",
                    Initialize() + FrameMessage("{\"jsonrpc\": \"2.0\", \"id\": 3,") + Shutdown(),
                    {kInitialized, Failure(nullptr, -32700), kShutDown},
                    0},
        SessionCase{"JsonThatIsNoRequest",
                    Initialize() + FrameMessage("[1, 2]") + FrameMessage(R"({"jsonrpc":"1.0","id":4,"method":"x"})") +
                        FrameMessage(R"({"jsonrpc":"2.0","id":{},"method":"x"})") + Shutdown(),
                    {kInitialized, Failure(nullptr, -32600), Failure(4, -32600), Failure(nullptr, -32600), kShutDown},
                    0},
        SessionCase{"AResponseFromTheClientIsIgnored",
                    Initialize() + FrameMessage(R"({"jsonrpc":"2.0","id":12,"result":null})") + Shutdown(),
                    {kInitialized, kShutDown},
                    0},
        SessionCase{
            "MissingContentLength",
            Initialize() + Raw("Content-Type: application/vscode-jsonrpc; charset=utf-8", kShutdownBody) + Shutdown(),
            {kInitialized, Failure(nullptr, -32700), kShutDown},
            0},
        SessionCase{"ContentLengthThatIsNoNumber",
                    Initialize() + Raw("Content-Length: 4x", kShutdownBody) + Shutdown(),
                    {kInitialized, Failure(nullptr, -32700), kShutDown},
                    0},
        SessionCase{"ContentLengthTooShort",
                    Initialize() + Raw("Content-Length: 10", kShutdownBody) + Shutdown(),
                    {kInitialized, Failure(nullptr, -32700), Failure(nullptr, -32700), kShutDown},
                    0},
        SessionCase{"HeaderLineTooLong",
                    Initialize() + std::string(kMaxHeaderLine + 10, 'x') + "\r\n\r\n" + Shutdown(),
                    {kInitialized, Failure(nullptr, -32700), kShutDown},
                    0},
        SessionCase{"DeeplyNestedJson",
                    Initialize() + FrameMessage(std::string(100000, '[') + std::string(100000, ']')) +
                        FrameMessage(std::string(100000, '{')) + Shutdown(),
                    {kInitialized, Failure(nullptr, -32600), Failure(nullptr, -32700), kShutDown},
                    0},
        // Refused before it is built, with the id when it came first; the
        // depth at the limit is read (the method is then unknown).
        SessionCase{
            "ParamsNestedFarTooDeep",
            Initialize() + NestedParams(R"("id":5,)", 200000) + NestedParams("", 200000, R"(,"id":6)") + Shutdown(),
            {kInitialized, Failure(5, -32600), Failure(nullptr, -32600), kShutDown},
            0},
        SessionCase{"NestingAtTheLimitIsReadAndOneLevelMoreIsNot",
                    Initialize() + NestedParams(R"("id":5,)", 63) + NestedParams(R"("id":6,)", 64) + Shutdown(),
                    {kInitialized, Failure(5, -32601), Failure(6, -32600), kShutDown},
                    0},
        SessionCase{"InputEndingInsideABody",
                    Initialize() + Raw("Content-Length: 100", "{\"jsonrpc\""),
                    {kInitialized, Failure(nullptr, -32700)},
                    1},
        SessionCase{"ADocumentNeverOpened",
                    Initialize() + At(3, "textDocument/hover", 0, 0) +
                        Framed(Notification("textDocument/didChange", {{"textDocument", Doc()}})) + Shutdown(),
                    {kInitialized, Failure(3, -32602), kShutDown},
                    0},
        SessionCase{"ParamsWithoutAPosition",
                    Initialize() + Open("") +
                        Framed(Request(3, "textDocument/hover", {{"textDocument", Doc()}, {"position", Pos(-1, 0)}})) +
                        Shutdown(),
                    {kInitialized, Diagnostics(1, Json::array()), Failure(3, -32602), kShutDown},
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same for inputs over the limits, built only when this test runs.
TEST(LspBadInput, OverTheLimitsIsReadPastAndRefused) {
  // A body one byte past kMaxMessageBytes is still read to its end, so the shutdown after it is
  // framed correctly. The user is shown an error (type 1), and the parse-error answer has a null
  // id.
  const std::string body(kMaxMessageBytes + 1, ' ');
  ExpectMessages(Serve(Initialize() + Raw("Content-Length: " + std::to_string(body.size()), body) + Shutdown()),
                 {kInitialized,
                  {{"method", "window/showMessage"}, {"params", {{"type", 1}}}},
                  Failure(nullptr, -32700),
                  kShutDown});
  // A text one byte past kMaxFileBytes is not kept: the user is told, nothing is published, and a
  // hover on it is refused with -32602, as for a document never opened.
  ExpectMessages(
      Serve(Initialize() + Open(std::string(kMaxFileBytes + 1, ' ')) + At(3, "textDocument/hover", 0, 0) + Shutdown()),
      {kInitialized, {{"method", "window/showMessage"}, {"params", {{"type", 1}}}}, Failure(3, -32602), kShutDown});
}

/* Diagnostics: ranges in either encoding, suppressions, compile errors, edits */

// "é" is two UTF-8 bytes and one UTF-16 unit, "😀" four bytes and two units:
// the call starts at byte 19, UTF-16 unit 16, and its fifth argument 27
// bytes (and units) later.
const std::string kAfterWideText = "local s = \"é😀\" cont_items(0, 641, 255, 3, 9)\n";

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, Sessions,
    ::testing::Values(
        SessionCase{"InUtf16AfterMultiByteText",
                    Initialize() + Open(kAfterWideText) + Shutdown(),
                    {kInitialized,
                     Diagnostics(1, {Warning(Range(0, 16, 0, 26), "ambiguous"),
                                     Warning(Range(0, 43, 0, 44), "ignored-argument")}),
                     kShutDown},
                    0},
        SessionCase{"InUtf8AfterMultiByteText",
                    Initialize(true) + Open(kAfterWideText) + Shutdown(),
                    {{{"id", 1}},
                     Diagnostics(1, {Warning(Range(0, 19, 0, 29), "ambiguous"),
                                     Warning(Range(0, 46, 0, 47), "ignored-argument")}),
                     kShutDown},
                    0},
        SessionCase{
            "SuppressionCommentsApply",
            Initialize() + Open("party_items(300) -- skribargs: ignore implausible\nparty_items(300)\n") + Shutdown(),
            {kInitialized, Diagnostics(1, Json::array({Warning(Range(1, 0, 1, 11), "implausible")})), kShutDown},
            0},
        SessionCase{
            "ABadSuppressionIsAWarning",
            Initialize() + Open("party_items(1) -- skribargs: ignore bogus\n") + Shutdown(),
            {kInitialized, Diagnostics(1, Json::array({Warning(Range(0, 15, 0, 41), "bad-suppression")})), kShutDown},
            0},
        SessionCase{"ACompileErrorIsOneErrorOnLuasLine",
                    Initialize() + Open("local a = 1\nparty_items(1,\n") + Shutdown(),
                    {kInitialized, Diagnostics(1, Json::array({CompileError(Range(2, 0, 2, 0))})), kShutDown},
                    0},
        // Lua counts "\n\r" as one line break, an editor as two.
        SessionCase{"ACompileErrorAfterLfCrBreaksIsOnTheEditorsLine",
                    Initialize() + Open("local a = 1\n\rlocal = 3\n\rparty_items(1)\n\r") + Shutdown(),
                    {kInitialized, Diagnostics(1, Json::array({CompileError(Range(2, 0, 2, 9))})), kShutDown},
                    0},
        SessionCase{
            "IncrementalEditsInUtf16",
            Initialize() + Open("-- é😀\nparty_items(1, 641)\n") +
                Change(2, {{{"range", Range(1, 12, 1, 13)}, {"text", "300"}}}) +
                Change(3, {{{"range", Range(0, 3, 0, 6)}, {"text", "x"}},
                           {{"range", Range(0, 0, 0, 0)}, {"text", "cont_items(0, 641, 255, 3, 9)\n"}}}) +
                Shutdown(),
            {kInitialized,
             Diagnostics(3, {Warning(Range(0, 0, 0, 10), "ambiguous"), Warning(Range(0, 27, 0, 28), "ignored-argument"),
                             Warning(Range(2, 0, 2, 11), "implausible")}),
             kShutDown},
            0},
        SessionCase{
            "AFullChangeReplacesTheText",
            Initialize() + Open("party_items(300)\n") + Change(2, {{{"text", "party_items(1)\n"}}}) + Shutdown(),
            {kInitialized, Diagnostics(2, Json::array()), kShutDown},
            0},
        SessionCase{"OnlyTheLatestTextIsDiagnosedWhenChangesQueueUp",
                    Initialize() + Open("party_items(300)\n") + Change(2, {{{"text", "party_items(301)\n"}}}) +
                        Change(3, {{{"text", "party_items(1)\n"}}}) + Shutdown(),
                    {kInitialized, Diagnostics(3, Json::array()), kShutDown},
                    0},
        SessionCase{"ClosingClearsTheDiagnostics",
                    Initialize() + Open("party_items(300)\n") +
                        Framed(Notification("textDocument/didClose", {{"textDocument", Doc()}})) + Shutdown(),
                    {kInitialized, {{"params", {{"uri", kUri}, {"diagnostics", Json::array()}}}}, kShutDown},
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// A document's call names come from the .skribargs file above its path,
// whose URI is percent-encoded.
TEST(LspDocuments, UseTheCallNamesOfTheSkribargsFileAboveTheirPath) {
  // The directory's name holds a blank, carried in the URI as %20, and the file name holds %2E.
  // The URI must be decoded for the server to find the settings file in the parent of the file's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "skribargs lsp names";
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / ".skribargs") << "give = party_items\n";
  const std::string uri = "file://" + (dir / "sub").string() + "/a%2Eb.lua";
  std::string encoded;
  for (const char c : uri) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  const Session s = Serve(Initialize() + Open("give(300)\n", encoded.c_str()) + Shutdown());
  // Removed before the expectations run, so a failing check leaves no directory behind.
  std::filesystem::remove_all(dir);
  // The settings file maps give to party_items, so give(300) is warned over its 4-character name;
  // the URI is echoed as it was sent.
  ExpectMessages(
      s, {kInitialized,
          {{"params", {{"uri", encoded}, {"diagnostics", Json::array({Warning(Range(0, 0, 0, 4), "implausible")})}}}},
          kShutDown});
}

// --lsp --call NAME=READER: the name is the engine's in every document.
TEST(LspDocuments, CallOptionsAddToEachDocumentsNames) {
  // The options carry one NAME=READER mapping; reward(300) is then read as party_items and warned
  // over its 6-character name.
  const Session s = Serve(Initialize() + Open("reward(300)\n") + Shutdown(), SIZE_MAX, {{"reward=party_items"}});
  ExpectMessages(s,
                 {kInitialized, Diagnostics(1, Json::array({Warning(Range(0, 0, 0, 6), "implausible")})), kShutDown});
}

struct UriCase {
  const char* uri;
  const char* path;
};

TEST(LspDocuments, FileUrisBecomePaths) {
  // Percent escapes are decoded. A localhost host is dropped, and any other host is kept as a
  // //host prefix. The slash before a drive letter, escaped or not, is dropped, and a query and
  // fragment are cut. A malformed escape stays as written, while a decoded zero byte, another
  // scheme or a URI with no path gives an empty path.
  const UriCase cases[] = {
      {"file:///home/dev/a%20b.lua", "/home/dev/a b.lua"},
      {"file://localhost/q/%C3%A9.lua", "/q/\xC3\xA9.lua"},
      {"file:///c%3A/quests/x.lua", "c:/quests/x.lua"},
      {"file:///C:/quests/x.lua", "C:/quests/x.lua"},
      {"file://server/share/x.lua", "//server/share/x.lua"},
      {"file:///q/x.lua?query#part", "/q/x.lua"},
      {"file:///q/%zz%2", "/q/%zz%2"},
      {"file:///q/a%00b.lua", ""},  // no path holds a zero byte
      {"untitled:Untitled-1", ""},
      {"file:", ""},
  };
  for (const UriCase& c : cases) EXPECT_EQ(PathOfUri(c.uri), c.path) << c.uri;
}

/* Features */

// Where the quick fix and the suppression apply: the edits of a workspace
// edit applied to the text, in UTF-16 positions.
std::string Applied(const std::string& text, const Json& action, const std::string& uri = kUri) {
  std::string out = text;
  const Json& edits = action["edit"]["changes"][uri];
  // Edits are applied from last to first, with the line index rebuilt each time, so positions
  // given against the original text stay valid for edits listed in text order.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const LineIndex lines = IndexLines(out);
    const auto offset = [&](const Json& p) {
      // Positions are UTF-16 here, since the sessions that use Applied never offer utf-8.
      return OffsetAt(out, lines, {p["line"].get<int64_t>(), p["character"].get<int64_t>()}, PositionEncoding::kUtf16);
    };
    const size_t begin = offset((*it)["range"]["start"]);
    out.replace(begin, offset((*it)["range"]["end"]) - begin, (*it)["newText"].get<std::string>());
  }
  return out;
}

// é is one UTF-16 unit, so the call spans units 14 to 49: 14 characters come before it and 35 make
// up the call.
const std::string kReversed = "local s = 'é' party_items(true, 359, 255, 641, 1)\n";

TEST(LspFeatures, HoverShowsTheRecordTheOrderAndWhichArgumentFedWhichField) {
  // Character 30 lies inside the call; character 5, within "local", lies outside it.
  const Session s = Serve(Initialize() + Open(kReversed) + At(2, "textDocument/hover", 0, 30) +
                          At(3, "textDocument/hover", 0, 5) + Shutdown());
  ASSERT_EQ(s.out.size(), 5u);
  const std::string hover = s.out[2]["result"]["contents"]["value"];
  EXPECT_TRUE(Holds(s.out[2], Answer(2, {{"range", Range(0, 14, 0, 49)}}))) << s.out[2].dump(1);
  for (const char* part :
       {"reversed order: flag, frame, quality, shape, count", "count=1 shape=641 quality=255 frame=-359 [reversed]",
        "`359` → frame = -359", "`1` → count = 1", "Quick fix: `party_items(1, 641, 255, 359)`"})
    EXPECT_NE(hover.find(part), std::string::npos) << part << " in\n" << hover;
  // Outside any call, the result is null, compared exactly, jsonrpc member included.
  EXPECT_EQ(s.out[3], Json({{"jsonrpc", "2.0"}, {"id", 3}, {"result", nullptr}}));  // outside any call
}

TEST(LspFeatures, HoverIsPlainTextForAClientThatShowsNoMarkdown) {
  // The client lists only plaintext as a hover content format.
  const Json caps = {{"textDocument", {{"hover", {{"contentFormat", {"plaintext"}}}}}}};
  const Session s =
      Serve(Framed(Request(1, "initialize", {{"capabilities", caps}})) + Framed(Notification("initialized")) +
            Open(kReversed) + At(2, "textDocument/hover", 0, 30) + Shutdown());
  ASSERT_EQ(s.out.size(), 4u);
  EXPECT_EQ(s.out[2]["result"]["contents"]["kind"], "plaintext");
  const std::string hover = s.out[2]["result"]["contents"]["value"];
  // Neither Markdown emphasis nor code marks may be left in the plain text.
  EXPECT_EQ(hover.find_first_of("*`"), std::string::npos) << hover;
  EXPECT_NE(hover.find("party_items is read in the reversed order"), std::string::npos) << hover;
  EXPECT_NE(hover.find("- 359 → frame = -359"), std::string::npos) << hover;
}

TEST(LspFeatures, HoverSaysWhyACallIsNotRead) {
  const Session s = Serve(Initialize() + Open("party_items(x, 1)\nobj:party_items(1)\n") +
                          At(2, "textDocument/hover", 0, 13) + At(3, "textDocument/hover", 1, 6) + Shutdown());
  ASSERT_EQ(s.out.size(), 5u);
  EXPECT_NE(s.out[2]["result"]["contents"]["value"].get<std::string>().find("is not read here (not-constant)"),
            std::string::npos);
  EXPECT_NE(s.out[3]["result"]["contents"]["value"].get<std::string>().find("(method-call)"), std::string::npos);
}

TEST(LspFeatures, InlayHintsNameTheFieldEachArgumentFeeds) {
  const Session s = Serve(Initialize() + Open(kReversed + "cont_items(0, 641, 255, 3, 9)\n") +
                          InRange(2, "textDocument/inlayHint", Range(0, 0, 2, 0)) +
                          InRange(3, "textDocument/inlayHint", Range(1, 0, 1, 5)) + Shutdown());
  ASSERT_EQ(s.out.size(), 5u);
  std::vector<std::string> labels;
  for (const Json& hint : s.out[2]["result"]) labels.push_back(hint["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"flag:", "frame:", "quality:", "shape:", "count:", "frame:", "quality:",
                                              "shape:", "container:", "unread:"}));
  // The second hint sits where 359 starts: the 14 units before the call plus the 18 characters of
  // "party_items(true, ".
  EXPECT_TRUE(Holds(s.out[2]["result"][1], {{"position", Pos(0, 32)}, {"tooltip", "frame = -359"}}));
  EXPECT_EQ(s.out[3]["result"].size(), 5u);  // only the second line's call
}

TEST(LspFeatures, SignatureHelpShowsTheOrdersWhileACallIsTyped) {
  const Session s =
      Serve(Initialize() + Open("local a = 1\nfind_object(7, 641, \n") + At(2, "textDocument/signatureHelp", 1, 20) +
            At(3, "textDocument/signatureHelp", 0, 3) + Shutdown());
  ASSERT_EQ(s.out.size(), 5u);  // the diagnostics of a text that does not compile come first
  EXPECT_TRUE(Holds(s.out[2], Answer(2, {{"activeSignature", 0},
                                         {"activeParameter", 2},
                                         {"signatures",
                                          {{{"label", "find_object(container, shape, quality, frame)"}},
                                           {{"label", "find_object(frame, quality, shape, container)"}},
                                           {{"label", "find_object(frame, shape, container)"}}}}})))
      << s.out[2].dump(1);
  // A position outside any call gives a null result.
  EXPECT_EQ(s.out[3]["result"], nullptr);
}

TEST(LspFeatures, SignatureHelpOfAReadCallPointsAtTheOrderItWasReadIn) {
  // Character 22 lies in 50, the third argument; the call was read in the three-argument order,
  // the third signature.
  const Session s = Serve(Initialize() + Open("cont_items(359, 641, 50)\n") +
                          At(2, "textDocument/signatureHelp", 0, 22) + Shutdown());
  ASSERT_EQ(s.out.size(), 4u);
  EXPECT_TRUE(Holds(s.out[2], Answer(2, {{"activeSignature", 2}, {"activeParameter", 2}}))) << s.out[2].dump(1);
}

// Actions are found from the requested range, whatever diagnostics the
// client echoes (Neovim 0.7 sends them back with byte columns).
TEST(LspFeatures, CodeActionsRewriteTheCallAndSilenceItsWarnings) {
  // party_items starts at unit 14 and cont_items at 50. The echoed diagnostic's range points at
  // neither, so only the requested ranges decide the actions.
  const std::string text = "local s = 'é' party_items(true, 359, 255, 641, 1) cont_items(0, 641, 255, 3, 9)\n";
  const Json echoed = {{"diagnostics", Json::array({Warning(Range(0, 99, 0, 100), "ambiguous")})}};
  const Session s = Serve(
      Initialize() + Open(text) + InRange(2, "textDocument/codeAction", Range(0, 20, 0, 20), {{"context", echoed}}) +
      InRange(3, "textDocument/codeAction", Range(0, 55, 0, 55), {{"context", echoed}}) + Shutdown());
  ASSERT_EQ(s.out.size(), 5u);
  // At 20, the quick fix rewrites the party_items call, and the file-wide fix, counting one call,
  // gives the same text.
  const Json& fix = s.out[2]["result"];
  ASSERT_EQ(fix.size(), 2u) << fix.dump(1);
  EXPECT_EQ(fix[0]["title"], "Write in the order the engine reads: party_items(1, 641, 255, 359)");
  const std::string fixed = "local s = 'é' party_items(1, 641, 255, 359) cont_items(0, 641, 255, 3, 9)\n";
  EXPECT_EQ(Applied(text, fix[0]), fixed);
  EXPECT_TRUE(Holds(fix[1], {{"kind", "source.fixAll"},
                             {"title", "Write every call in this file in the order the engine reads (1 call)"}}));
  EXPECT_EQ(Applied(text, fix[1]), fixed);

  std::vector<std::string> titles;
  // At 55, inside cont_items, one silence action is offered for each warning code on that line;
  // each one appends the comment at the line's end.
  for (const Json& a : s.out[3]["result"]) titles.push_back(a["title"]);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Silence ambiguous on this line", "Silence ignored-argument on this line"}));
  const std::string silenced = Applied(text, s.out[3]["result"][0]);
  EXPECT_EQ(silenced,
            "local s = 'é' party_items(true, 359, 255, 641, 1) cont_items(0, 641, 255, 3, 9) -- skribargs: "
            "ignore ambiguous\n");
  // Served again, the silenced text keeps only ignored-argument, at 50 + 27 = 77.
  const Session after = Serve(Initialize() + Open(silenced) + Shutdown());
  ASSERT_EQ(after.out.size(), 3u);
  EXPECT_TRUE(Holds(after.out[1], Diagnostics(1, Json::array({Warning(Range(0, 77, 0, 78), "ignored-argument")}))))
      << after.out[1].dump(1);
}

TEST(LspFeatures, ASelectionOverManyWarningsOffersTheFirstSilenceActions) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "party_items(300)\n";
  // The range covers all 200 warnings; the actions stop at kMaxCodeActions, and no file-wide fix
  // follows them.
  const Session s =
      Serve(Initialize() + Open(text) + InRange(2, "textDocument/codeAction", Range(0, 0, 200, 0)) + Shutdown());
  ASSERT_EQ(s.out.size(), 4u);
  EXPECT_EQ(s.out[2]["result"].size(), kMaxCodeActions);
}

// A document with more warnings than an editor can use shows the first,
// and one note of how many more there are.
TEST(LspFeatures, DiagnosticsStopAtTheirLimitWithANoteOfTheRest) {
  std::string text;
  for (size_t i = 0; i < kMaxDiagnostics + 7; ++i) text += "party_items(300)\n";
  const Session s = Serve(Initialize() + Open(text) + Shutdown());
  ASSERT_EQ(s.out.size(), 3u);
  const Json& shown = s.out[1]["params"]["diagnostics"];
  // One diagnostic past the cap carries the note for the rest.
  ASSERT_EQ(shown.size(), kMaxDiagnostics + 1);
  const auto last = static_cast<int>(kMaxDiagnostics) - 1;
  EXPECT_TRUE(Holds(shown[kMaxDiagnostics - 1], Warning(Range(last, 0, last, 11), "implausible")));
  // The note has severity 3, the protocol's Information, and an empty range at the start of the
  // line after the last shown warning.
  EXPECT_TRUE(Holds(shown[kMaxDiagnostics], {{"range", Range(last + 1, 0, last + 1, 0)}, {"severity", 3}}));
  EXPECT_EQ(shown[kMaxDiagnostics]["message"].get<std::string>().substr(0, 21), "7 more warnings from ");
}

// A selection over a whole file of reversed calls: the first few rewrites,
// and one action that rewrites them all.
TEST(LspFeatures, AWholeFileSelectionGetsItsCapAndOneFixForTheFile) {
  std::string text;
  std::string fixed;
  for (int i = 0; i < 2000; ++i) {
    text += "party_items(true, 359, 255, 641, 1)\n";
    fixed += "party_items(1, 641, 255, 359)\n";
  }
  const Session s =
      Serve(Initialize() + Open(text) + InRange(2, "textDocument/codeAction", Range(0, 0, 2000, 0)) + Shutdown());
  ASSERT_EQ(s.out.size(), 4u);
  const Json& actions = s.out[2]["result"];
  ASSERT_EQ(actions.size(), kMaxCodeActions + 1);
  EXPECT_EQ(actions[0]["kind"], "quickfix");
  EXPECT_EQ(actions[kMaxCodeActions]["kind"], "source.fixAll");
  EXPECT_EQ(Applied(text, actions[kMaxCodeActions]), fixed);
}

// The whole file's fix is offered where a call in the range has one, or
// when asked for by kind (as on save), and only when there is one to make.
TEST(LspFeatures, TheFixForTheFileIsOfferedOnlyWhereItFixesSomething) {
  const std::string text = "party_items(1)\nparty_items(true, 359, 255, 641, 1)\nparty_items(true, 359, 255, 641, 2)\n";
  const Json fixAll = {{"context", {{"only", {"source.fixAll"}}}}};
  const Json quickfix = {{"context", {{"only", {"quickfix"}}}}};
  const Session s = Serve(Initialize() + Open(text) + InRange(2, "textDocument/codeAction", Range(0, 0, 0, 3)) +
                          InRange(3, "textDocument/codeAction", Range(0, 0, 0, 3), fixAll) +
                          InRange(4, "textDocument/codeAction", Range(1, 0, 1, 3), quickfix) + Shutdown() +
                          Open("party_items(1)\n", "file:///work/b.lua") +
                          Framed(Request(5, "textDocument/codeAction",
                                         {{"textDocument", Doc("file:///work/b.lua")},
                                          {"range", Range(0, 0, 0, 0)},
                                          {"context", {{"only", {"source"}}}}})));
  // Seven messages in all, so the open and request after shutdown add one answer and no
  // diagnostics.
  ASSERT_EQ(s.out.size(), 7u);
  EXPECT_EQ(s.out[2]["result"], Json::array());  // nothing to fix on the first line
  ASSERT_EQ(s.out[3]["result"].size(), 1u);
  EXPECT_EQ(Applied(text, s.out[3]["result"][0]),
            "party_items(1)\nparty_items(1, 641, 255, 359)\nparty_items(2, 641, 255, 359)\n");
  ASSERT_EQ(s.out[4]["result"].size(), 1u);
  EXPECT_EQ(s.out[4]["result"][0]["kind"], "quickfix");
}

// What the command line silences, the editor does not show: a note silenced
// by its comment, and a code its .skribargs turns off. A whole-file fix
// that only removes unused suppressions is offered too.
TEST(LspDocuments, ShowWhatTheCommandLineShowsAndOfferToRemoveUnusedSuppressions) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "skribargs lsp switches";
  std::filesystem::create_directories(dir);
  // The settings file switches off adjusted and implausible for the documents below it, leaving
  // the find_nearby line with nothing to show.
  std::ofstream(dir / ".skribargs") << "ignore = adjusted, implausible\n";
  const std::string uri = "file://" + (dir / "a.lua").string();
  std::string encoded;
  for (const char c : uri) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  const std::string text =
      "function party_items() end -- skribargs: ignore replaces-engine-call\n"
      "cont_items(2^32 + 3, 641, 255, 0) -- skribargs: ignore narrowed\n"
      "find_nearby(204118, 641, -1, 0)\n"
      "cont_items(50, 641, 255, 0) -- skribargs: ignore ambiguous\n";
  const Json fixAll = {
      {"textDocument", Doc(encoded.c_str())}, {"range", Range(0, 0, 0, 0)}, {"context", {{"only", {"source.fixAll"}}}}};
  const Session s = Serve(Initialize() + Open(text, encoded.c_str()) +
                          Framed(Request(2, "textDocument/codeAction", fixAll)) + Shutdown());
  std::filesystem::remove_all(dir);
  ASSERT_EQ(s.out.size(), 4u) << Json(s.out).dump(1);
  const Json& actions = s.out[2]["result"];
  // The only file-wide action removes the unused comment and leaves the used ones.
  ASSERT_EQ(actions.size(), 1u) << Json(s.out).dump(1);
  EXPECT_EQ(Applied(text, actions[0], encoded),
            "function party_items() end -- skribargs: ignore replaces-engine-call\n"
            "cont_items(2^32 + 3, 641, 255, 0) -- skribargs: ignore narrowed\n"
            "find_nearby(204118, 641, -1, 0)\n"
            "cont_items(50, 641, 255, 0)\n");
  const Json& shown = s.out[1]["params"]["diagnostics"];
  ASSERT_EQ(shown.size(), 1u) << shown.dump(1);
  EXPECT_EQ(shown[0]["code"], "unused-suppression");
}

// A request still waiting when its cancel arrives is not computed; a cancel
// for a request already answered, or never sent, changes nothing.
TEST(LspRequests, ACancelledRequestIsAnsweredAsCancelled) {
  // A cancel matches the id as sent: 3 was sent as a number, so a cancel for "3" does not reach
  // it, and 40 was never sent.
  const auto cancel = [](Json id) { return Framed(Notification("$/cancelRequest", {{"id", std::move(id)}})); };
  const Session s = Serve(Initialize() + Open(kReversed) + At(2, "textDocument/hover", 0, 30) +
                          At(3, "textDocument/hover", 0, 30) + cancel(2) + cancel("3") + cancel(40) +
                          Framed({{"jsonrpc", "2.0"}, {"id", "4"}, {"method", "x"}}) + cancel("4") + Shutdown());
  // Both cancelled requests get -32800; the unknown method x, once cancelled, gets that instead of
  // -32601. Request 2's answer comes before the diagnostics and request 3's after them.
  ExpectMessages(s, {kInitialized, Failure(2, -32800), Diagnostics(1, Json::array()),
                     Answer(3, {{"range", Range(0, 14, 0, 49)}}), Failure("4", -32800), kShutDown});
}

// Changes apply in place, each to the text the one before left, and the
// line index is mended to what indexing the new text gives, whatever line
// breaks the change joins or splits.
struct ChangeCase {
  const char* text;
  // from and to bound the replaced range, as line and character.
  LinePosition from;
  LinePosition to;
  const char* inserted;
  const char* after;
};

TEST(LspDocuments, ChangesApplyInPlaceAndMendTheLineIndex) {
  // Each case starts from a fresh document. A CR followed by an LF counts as one break wherever
  // the edit leaves them, and a range past the end is clamped to the end.
  const ChangeCase cases[] = {
      {"ab\ncd\n", {0, 1}, {1, 1}, "X", "aXd\n"},
      {"ab\r\ncd", {0, 2}, {0, 2}, "\n", "ab\n\r\ncd"},  // before a CRLF: a break of its own
      {"ab\rcd", {1, 0}, {1, 0}, "\nx", "ab\r\nxcd"},    // after a lone CR: they join
      {"ab\r\ncd", {0, 1}, {1, 0}, "\r", "a\rcd"},
      {"ab\ncd", {0, 2}, {0, 2}, "1\r", "ab1\r\ncd"},  // a CR before an LF joins it
      {"a\nb\nc\nd\n", {1, 0}, {3, 0}, "", "a\nd\n"},
      {"", {0, 0}, {0, 0}, "x\r\n\n\ry", "x\r\n\n\ry"},
      {"abc", {5, 0}, {9, 9}, "\n", "abc\n"},  // past the end: at the end
  };
  for (const ChangeCase& c : cases) {
    Document doc;
    SetText(doc, c.text);
    ApplyChange(doc, {std::make_pair(c.from, c.to), c.inserted}, PositionEncoding::kUtf16);
    EXPECT_EQ(doc.text, c.after) << c.text;
    // The mended index must equal one built from scratch.
    EXPECT_EQ(doc.lines.starts, IndexLines(doc.text).starts) << c.text;
  }
  Document doc;  // a text too long to live inside the string's own record
  SetText(doc, std::string(1000, 'a') + "\n" + std::string(1000, 'b'));
  const char* before = doc.text.data();
  // Replacing from 0,10 to 1,10 with CRLF leaves 10 a's, the break and 990 b's, so the second line
  // starts at 10 + 2 = 12.
  ApplyChange(doc, {std::make_pair(LinePosition{0, 10}, LinePosition{1, 10}), "\r\n"}, PositionEncoding::kUtf16);
  EXPECT_EQ(doc.text.data(), before);  // not copied
  EXPECT_EQ(doc.lines.starts, (std::vector<size_t>{0, 12}));
}

TEST(LspDocuments, ManyChangesInOneMessageApplyInOrder) {
  Json changes = Json::array();
  // Three hundred entries alternately type 3 at 0,12 and delete it, leaving the text as it was;
  // each one must apply to the text the one before left.
  for (int i = 0; i < 300; ++i)  // types a digit and deletes it again
    changes.push_back(
        {{"range", i % 2 == 0 ? Range(0, 12, 0, 12) : Range(0, 12, 0, 13)}, {"text", i % 2 == 0 ? "3" : ""}});
  for (int i = 0; i < 3; ++i) changes.push_back({{"range", Range(i, 0, i, 0)}, {"text", "party_items(1)\n"}});
  changes.push_back({{"range", Range(3, 12, 3, 13)}, {"text", "300"}});  // on the line the first one became
  const Session s = Serve(Initialize() + Open("party_items(1)\n") + Change(2, changes) + Shutdown());
  ExpectMessages(s,
                 {kInitialized, Diagnostics(2, Json::array({Warning(Range(3, 0, 3, 11), "implausible")})), kShutDown});
}

// Past the open documents' limit a document is not opened: the user is
// told once, the log says so for each, and the others are still served.
TEST(LspDocuments, PastTheLimitOnOpenDocumentsTheUserIsTold) {
  std::string input = Initialize();
  // 4098 distinct documents, two past the 4096 that are served.
  for (int i = 0; i < 4098; ++i)
    input += Open("party_items(300)\n", ("file:///w/" + std::to_string(i) + ".lua").c_str());
  const Session s = Serve(input + Shutdown());
  size_t told = 0;
  size_t published = 0;
  for (const Json& m : s.out) {
    // showMessage and publishDiagnostics are counted separately; the opens get no other answers.
    told += m.value("method", "") == "window/showMessage" ? 1 : 0;
    published += m.value("method", "") == "textDocument/publishDiagnostics" ? 1 : 0;
  }
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(published, 4096u);
  size_t logged = 0;
  // Each of the two refused documents gets its own log line.
  for (const std::string& line : s.log) logged += line.find("is not checked: 4096 documents") != std::string::npos;
  EXPECT_EQ(logged, 2u);
}

/* Named values: modules and the engine's constants */

// A server fed one message at a time, so files can change on disk between
// them; PublishPending stands for the input falling idle.
class LiveSession {
 public:
  // server_ is built from out_ and log_, which are declared before it, so both exist by the time
  // MakeServer takes them.
  LiveSession() : server_(MakeServer(out_, log_, {})) {
    HandleMessage(*server_, Request(1, "initialize", {{"capabilities", Json::object()}}).dump());
    Notify("initialized");
    // Take drains initialize's answer, so later calls see only what they caused.
    Take();
  }
  void Notify(const char* method, Json params = Json::object()) {
    HandleMessage(*server_, Notification(method, std::move(params)).dump());
  }
  void Open(const std::string& uri, const std::string& text) {
    Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "lua"}, {"version", 1}, {"text", text}}}});
    // Diagnostics wait for the input to fall idle; PublishPending sends them now, so Codes sees
    // them after each step.
    PublishPending(*server_);
  }
  void Replace(const std::string& uri, const std::string& text) {
    // Every replacement is sent as version 2 with one whole-text change.
    Notify("textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", text}}}}});
    PublishPending(*server_);
  }
  void Close(const std::string& uri) {
    Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    PublishPending(*server_);
  }
  // The hover's text at the position, or "" for none.
  std::string Hover(const std::string& uri, int line, int character) {
    // Ids start at 2, after initialize's 1; the answer is taken to be the last message written.
    HandleMessage(*server_, Request(++id_, "textDocument/hover",
                                    {{"textDocument", {{"uri", uri}}}, {"position", Pos(line, character)}})
                                .dump());
    const Json answer = Take().back();
    return answer["result"].is_null() ? "" : answer["result"]["contents"]["value"].get<std::string>();
  }
  Json InlayHints(const std::string& uri, Json range) {
    HandleMessage(*server_, Request(++id_, "textDocument/inlayHint",
                                    {{"textDocument", {{"uri", uri}}}, {"range", std::move(range)}})
                                .dump());
    return Take().back()["result"];
  }
  // The messages written since the last call.
  std::vector<Json> Take() {
    // Parsing the collected bytes and then clearing them means each message is seen once, while
    // published diagnostics and shown messages are remembered across calls.
    std::vector<Json> messages = MessagesIn(written_);
    written_.clear();
    for (const Json& m : messages) {
      if (m.value("method", "") == "textDocument/publishDiagnostics")
        published_[m["params"]["uri"]] = m["params"]["diagnostics"];
      if (m.value("method", "") == "window/showMessage") shown_.push_back(m["params"]["message"]);
    }
    return messages;
  }
  // The codes of the document's diagnostics last published, "" for none.
  std::string Codes(const std::string& uri) {
    // Take comes first, so diagnostics published since the last call count; a diagnostic with no
    // code reads as "error".
    Take();
    std::string codes;
    for (const Json& d : published_[uri]) {
      if (!codes.empty()) codes += ' ';
      codes += d.value("code", std::string("error"));
    }
    return codes;
  }
  // Every message shown since the session began, not only since the last call.
  const std::vector<std::string>& Shown() {
    Take();
    return shown_;
  }

 private:
  std::string written_;
  // Writes always succeed; the bytes wait in written_ until Take parses them.
  WriteBytes out_ = [this](std::string_view bytes) {
    written_.append(bytes);
    return true;
  };
  LogLine log_ = [](std::string_view /*line*/) {};
  ServerPtr server_;
  // The last request id used; initialize took 1.
  int id_ = 1;
  // Each document's last published diagnostics, kept until new ones arrive.
  std::map<std::string, Json> published_;
  std::vector<std::string> shown_;
};

// A temporary tree of files, removed at the end.
class Tree {
 public:
  // The root is under the temporary directory, and whatever a previous run left there is removed
  // first.
  explicit Tree(const char* name) : root_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(root_);
  }
  ~Tree() { std::filesystem::remove_all(root_); }
  // Not copyable, so no second object removes the same root.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  std::string Uri(const std::string& relative) const { return "file://" + Path(relative); }

 private:
  std::filesystem::path root_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The script requires lib.shapes and passes its COUNT and SWORD to party_items; COUNT decides
// whether the call is warned.
const std::string kUsesCount = "local shapes = require \"lib.shapes\"\nparty_items(shapes.COUNT, shapes.SWORD)\n";
std::string Shapes(int count) {
  return "local shapes = {\n  SWORD = 641,\n  COUNT = " + std::to_string(count) + ",\n}\nreturn shapes\n";
}

// Hover lists each named value a call uses with where it is written; the
// inlay hint of the argument that uses one says it too.
TEST(LspNamedValues, HoverAndInlayHintsShowWhereEachValueIsWritten) {
  const Tree tree("skribargs lsp hover values");
  // The settings file names the constants file that defines FLAG.
  tree.Write(".skribargs", "globals = engine/constants.lua\n");
  tree.Write("engine/constants.lua", "FLAG = true\n");
  tree.Write("lib/shapes.lua", Shapes(1));
  const std::string script =
      "local shapes = require \"lib.shapes\"\nlocal FRAME = 359\nparty_items(FLAG, FRAME, 255, shapes.SWORD, 1)\n";
  LiveSession lsp;
  lsp.Open(tree.Uri("a.lua"), script);
  const std::string hover = lsp.Hover(tree.Uri("a.lua"), 2, 3);
  // A value from another file is named with that file's path and line, and a local of the script
  // with its line alone.
  const std::string shapes = "shapes.SWORD = 641 (" + tree.Path("lib/shapes.lua").append(":2)");
  const std::string flag = "FLAG = true (" + tree.Path("engine/constants.lua").append(":1)");
  for (const std::string& part :
       {std::string("Named values:\n"), "- `" + flag + "`\n", std::string("- `FRAME = 359 (line 2)`\n"),
        "- `" + shapes + "`\n", std::string("`shapes.SWORD` → shape = 641")})
    EXPECT_TRUE(Has(hover, part)) << part << " in\n" << hover;
  const Json hints = lsp.InlayHints(tree.Uri("a.lua"), Range(2, 0, 3, 0));
  // One hint per argument; the flag feeds no field, and 255 is written in place, so its tooltip
  // names no place.
  ASSERT_EQ(hints.size(), 5u) << hints.dump(1);
  EXPECT_EQ(hints[0]["tooltip"], "flag (feeds no field)\n" + flag);
  EXPECT_EQ(hints[3]["tooltip"], "shape = 641\n" + shapes);
  EXPECT_EQ(hints[2]["tooltip"], "quality = 255");
  EXPECT_EQ(lsp.Codes(tree.Uri("a.lua")), "");
}

// A module is read from its open buffer first, else from the disk, again
// whenever either changes; a script that requires it is diagnosed again.
TEST(LspNamedValues, AModuleIsReadAgainWhenItsBufferOrFileChanges) {
  const Tree tree("skribargs lsp module changes");
  // An empty settings file; the module is still found as lib/shapes.lua under the tree's root.
  tree.Write(".skribargs", "");
  tree.Write("lib/shapes.lua", Shapes(1));
  const std::string a = tree.Uri("a.lua");
  const std::string module = tree.Uri("lib/shapes.lua");
  LiveSession lsp;
  lsp.Open(a, kUsesCount);
  EXPECT_EQ(lsp.Codes(a), "");
  // The buffer opens with the disk's text; only the typed change to 300 makes the call
  // implausible.
  lsp.Open(module, Shapes(1));
  lsp.Replace(module, Shapes(300));  // typed, not saved
  EXPECT_EQ(lsp.Codes(a), "implausible");
  EXPECT_TRUE(Has(lsp.Hover(a, 1, 3), "shapes.COUNT = 300 (")) << lsp.Hover(a, 1, 3);
  lsp.Close(module);  // the disk still says 1
  EXPECT_EQ(lsp.Codes(a), "");
  // Written to disk while no buffer holds it: the next hover reads 1000 without any notification.
  tree.Write("lib/shapes.lua", Shapes(1000));
  EXPECT_TRUE(Has(lsp.Hover(a, 1, 3), "shapes.COUNT = 1000 (")) << lsp.Hover(a, 1, 3);
  EXPECT_EQ(lsp.Codes(a), "implausible");
  // With the module gone, COUNT is no constant and nothing is warned.
  std::filesystem::remove(tree.Path("lib/shapes.lua"));
  EXPECT_TRUE(Has(lsp.Hover(a, 1, 3), "(not-constant)")) << lsp.Hover(a, 1, 3);
  EXPECT_EQ(lsp.Codes(a), "");
}

// What a script does to a module counts for every script while it is
// open, as the command line counts every script it checks.
TEST(LspNamedValues, AnOpenScriptThatWritesIntoAModuleTakesItsValues) {
  const Tree tree("skribargs lsp module uses");
  tree.Write(".skribargs", "");
  tree.Write("lib/shapes.lua", Shapes(300));
  const std::string a = tree.Uri("a.lua");
  const std::string b = tree.Uri("b.lua");
  LiveSession lsp;
  lsp.Open(a, kUsesCount);
  EXPECT_EQ(lsp.Codes(a), "implausible");
  // b writes into the module's table, so while b is open, COUNT is no constant for a.
  lsp.Open(b, "local shapes = require \"lib.shapes\"\nshapes.COUNT = 2\n");
  EXPECT_EQ(lsp.Codes(a), "");
  const std::string why = lsp.Hover(a, 1, 3);
  EXPECT_TRUE(Has(why, "(not-constant)") &&
              Has(why, "is changed by " + tree.Path("b.lua") + ": its table is written into on line 2"))
      << why;
  lsp.Replace(b, "local shapes = require \"lib.shapes\"\n");
  EXPECT_EQ(lsp.Codes(a), "implausible");
  lsp.Replace(b, "local shapes = require \"lib.shapes\"\nshapes.COUNT = 2\n");
  EXPECT_EQ(lsp.Codes(a), "");
  lsp.Replace(a, kUsesCount + "-- typed\n");  // its uses are the same: b still writes into the module
  EXPECT_EQ(lsp.Codes(a), "");
  // Closing b takes its write away, and a's call is read with 300 again.
  lsp.Close(b);
  EXPECT_EQ(lsp.Codes(a), "implausible");
}

// Whatever the tree holds, a require ends: a module not found, a cycle,
// a module that requires itself. A cycle broken in a buffer gives values.
TEST(LspNamedValues, MissingModulesAndCyclesOfRequiresEnd) {
  const Tree tree("skribargs lsp module cycles");
  tree.Write(".skribargs", "");
  // x and y require each other, z requires itself, and lib.gone exists nowhere.
  tree.Write("lib/x.lua", "local y = require \"lib.y\"\nlocal x = { COUNT = 300 }\nreturn x\n");
  tree.Write("lib/y.lua", "local x = require \"lib.x\"\nlocal y = { COUNT = 1 }\nreturn y\n");
  tree.Write("lib/z.lua", "local z = require \"lib.z\"\nreturn { COUNT = 300 }\n");
  const std::string a = tree.Uri("a.lua");
  LiveSession lsp;
  lsp.Open(a,
           "local x = require \"lib.x\"\nlocal z = require \"lib.z\"\nlocal gone = require \"lib.gone\"\n"
           "party_items(x.COUNT)\nparty_items(z.COUNT)\nparty_items(gone.COUNT)\n");
  // None of the three values is read, so no call is warned.
  EXPECT_EQ(lsp.Codes(a), "");
  for (const int line : {3, 4}) {
    const std::string cycle = lsp.Hover(a, line, 3);
    EXPECT_TRUE(Has(cycle, "(not-constant)") && Has(cycle, "cycle of requires")) << cycle;
  }
  const std::string gone = lsp.Hover(a, 5, 3);
  EXPECT_TRUE(Has(gone, "(not-constant)") && Has(gone, "is not found: tried ")) << gone;
  const std::string y = tree.Uri("lib/y.lua");
  // Opened with the disk's text, y still closes the cycle; the replacement drops its require and
  // breaks it, so x.COUNT reads 300.
  lsp.Open(y, "local x = require \"lib.x\"\nlocal y = { COUNT = 1 }\nreturn y\n");
  lsp.Replace(y, "local y = { COUNT = 1 }\nreturn y\n");
  EXPECT_EQ(lsp.Codes(a), "implausible");
  EXPECT_TRUE(Has(lsp.Hover(a, 3, 3), "x.COUNT = 300 (")) << lsp.Hover(a, 3, 3);
  // Closed, y is read from the disk again and the cycle returns.
  lsp.Close(y);
  EXPECT_EQ(lsp.Codes(a), "");
}

// The engine's constants come from the files a .skribargs names, read
// again when one changes; the file itself defines them. One that cannot
// be read is told once.
TEST(LspNamedValues, TheEnginesConstantsFollowTheirFile) {
  const Tree tree("skribargs lsp constants");
  tree.Write(".skribargs", "globals = engine/constants.lua\n");
  tree.Write("engine/constants.lua", "COUNT = 1\n");
  // A second settings file under other/ names a constants file that does not exist; its path is
  // taken relative to other/.
  tree.Write("other/.skribargs", "globals = engine/missing.lua\n");
  const std::string a = tree.Uri("a.lua");
  const std::string constants = tree.Uri("engine/constants.lua");
  LiveSession lsp;
  lsp.Open(a, "party_items(COUNT)\n");
  EXPECT_EQ(lsp.Codes(a), "");
  lsp.Open(constants, "COUNT = 1\n");
  EXPECT_EQ(lsp.Codes(constants), "");  // no replaces-engine-constant: it is where they are defined
  // The constants are read from the open buffer, so the edit reaches a without a save.
  lsp.Replace(constants, "COUNT = 300\n");
  EXPECT_EQ(lsp.Codes(a), "implausible");
  // Two documents under other/ need the missing file, and the user is told only once.
  lsp.Open(tree.Uri("other/b.lua"), "party_items(COUNT)\n");
  lsp.Open(tree.Uri("other/c.lua"), "party_items(COUNT)\n");
  ASSERT_EQ(lsp.Shown().size(), 1u);
  EXPECT_EQ(lsp.Shown()[0], "skribargs: " + tree.Path("other/engine/missing.lua") +
                                ": engine constants cannot read: No such file or directory");
  // Without its constants, c.lua's COUNT has no value and nothing is warned.
  EXPECT_EQ(lsp.Codes(tree.Uri("other/c.lua")), "");
}

// A .skribargs saved with other constants files or module templates gives
// its documents the values they name.
TEST(LspNamedValues, ASavedSkribargsFileNamesOtherValues) {
  const Tree tree("skribargs lsp constants saved");
  tree.Write(".skribargs", "globals = one.lua\n");
  tree.Write("one.lua", "COUNT = 1\n");
  tree.Write("many.lua", "COUNT = 300\n");
  tree.Write("lib/shapes.lua", Shapes(1));
  tree.Write("src/lib/shapes.lua", Shapes(300));
  const std::string a = tree.Uri("a.lua");
  LiveSession lsp;
  lsp.Open(a, "party_items(COUNT)\n" + kUsesCount);
  EXPECT_EQ(lsp.Codes(a), "");
  // Only the disk changes here; the save notification for the settings file is what makes the
  // server read it again.
  tree.Write(".skribargs", "globals = many.lua\npath = src/?.lua\n");
  lsp.Notify("textDocument/didSave", {{"textDocument", {{"uri", tree.Uri(".skribargs")}}}});
  EXPECT_TRUE(Has(lsp.Hover(a, 0, 3), "COUNT = 300 (")) << lsp.Hover(a, 0, 3);
  EXPECT_TRUE(Has(lsp.Hover(a, 2, 3), "shapes.COUNT = 300 (")) << lsp.Hover(a, 2, 3);
  // Both calls now read 300: COUNT from many.lua, and shapes.COUNT from src/lib/shapes.lua through
  // the src/?.lua template.
  EXPECT_EQ(lsp.Codes(a), "implausible implausible");
}

}  // namespace
