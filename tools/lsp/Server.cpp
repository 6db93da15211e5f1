#include "Server.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "Documents.h"
#include "Features.h"
#include "Positions.h"

#ifndef SKRIBARGS_VERSION
#define SKRIBARGS_VERSION "unknown"
#endif

namespace {

using Json = nlohmann::json;

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

enum class Phase { kStarting, kRunning, kShutDown };

}  // namespace

struct Server {
  Phase phase = Phase::kStarting;
  PositionEncoding encoding = PositionEncoding::kUtf16;
  bool markdown = true;  // hovers in Markdown, else plain text
  ServerOptions options;
  ConfigLookup config;
  Documents docs;
  const WriteBytes* out = nullptr;
  const LogLine* log = nullptr;
  bool writeFailed = false;
  std::optional<int> exitStatus;
};

namespace {

// A request's answer: a result, or an error when code != 0. (nlohmann::json
// moves without throwing; the check cannot see through its assertions.)
struct Reply {  // NOLINT(bugprone-exception-escape)
  Json result;
  int code = 0;
  std::string message;
};

Reply Error(int code, std::string message) { return {nullptr, code, std::move(message)}; }

Reply Result(Json result) { return {std::move(result), 0, {}}; }

/*
** {======================================================
** Reading the protocol's JSON: nothing here throws
** =======================================================
*/

const Json* Member(const Json* j, const char* key) {
  if (j == nullptr || !j->is_object()) return nullptr;
  const auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

const std::string* StringAt(const Json* j, const char* key) {
  const Json* m = Member(j, key);
  return m != nullptr && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

std::optional<int64_t> IntegerAt(const Json* j, const char* key) {
  const Json* m = Member(j, key);
  if (m == nullptr || !m->is_number_integer()) return std::nullopt;
  if (m->is_number_unsigned() && m->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return m->get<int64_t>();
}

bool ArrayHas(const Json* array, std::string_view value) {
  if (array == nullptr || !array->is_array()) return false;
  for (const Json& v : *array)
    if (v.is_string() && v.get_ref<const std::string&>() == value) return true;
  return false;
}

std::optional<LinePosition> PositionIn(const Json* j) {
  const std::optional<int64_t> line = IntegerAt(j, "line");
  const std::optional<int64_t> character = IntegerAt(j, "character");
  if (!line || !character || *line < 0 || *character < 0) return std::nullopt;
  return LinePosition{*line, *character};
}

std::optional<std::pair<LinePosition, LinePosition>> RangeIn(const Json* j) {
  const std::optional<LinePosition> start = PositionIn(Member(j, "start"));
  const std::optional<LinePosition> end = PositionIn(Member(j, "end"));
  if (!start || !end) return std::nullopt;
  return std::make_pair(*start, *end);
}

/* }====================================================== */

/*
** {======================================================
** Writing
** =======================================================
*/

void Log(const Server& s, const std::string& line) { (*s.log)(line); }

void Send(Server& s, const Json& message) {
  if (s.writeFailed) return;
  const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!(*s.out)(FrameMessage(body))) s.writeFailed = true;
}

void Respond(Server& s, const Json& id, const Reply& reply) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}};
  if (reply.code != 0)
    message["error"] = {{"code", reply.code}, {"message", reply.message}};
  else
    message["result"] = reply.result;
  Send(s, message);
}

void Notify(Server& s, const char* method, Json params) {
  Send(s, {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void ShowError(Server& s, const std::string& message) {
  Log(s, message);
  Notify(s, "window/showMessage", {{"type", 1}, {"message", message}});
}

Json PositionJson(const Server& s, const Document& doc, size_t offset) {
  const LinePosition p = PositionAt(doc.text, doc.lines, offset, s.encoding);
  return {{"line", p.line}, {"character", p.character}};
}

Json RangeJson(const Server& s, const Document& doc, size_t begin, size_t end) {
  return {{"start", PositionJson(s, doc, begin)}, {"end", PositionJson(s, doc, end)}};
}

Json DiagnosticJson(const Server& s, const Document& doc, const Diagnostic& d) {
  size_t begin = d.begin;
  size_t end = d.end;
  if (d.wholeLine)
    LineSpan(doc.text, doc.lines, PositionAt(doc.text, doc.lines, d.begin, PositionEncoding::kUtf8).line, &begin, &end);
  Json j = {{"range", RangeJson(s, doc, begin, end)},
            {"severity", static_cast<int>(d.severity)},
            {"source", "skribargs"},
            {"message", d.message}};
  if (!d.code.empty()) j["code"] = d.code;
  return j;
}

// The document's diagnostics for its current text.
void Publish(Server& s, Document& doc) {
  Json diagnostics = Json::array();
  if (const CheckedFile* file = Checked(doc)) {
    for (const Diagnostic& d : DiagnosticsOf(*file)) diagnostics.push_back(DiagnosticJson(s, doc, d));
  } else {
    diagnostics.push_back(DiagnosticJson(s, doc, BadNamesDiagnostic(doc.names)));
  }
  Notify(s, "textDocument/publishDiagnostics",
         {{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", std::move(diagnostics)}});
  doc.published = true;
}

void ClearDiagnostics(Server& s, const std::string& uri) {
  Notify(s, "textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
}

/* }====================================================== */

/*
** {======================================================
** Lifecycle
** =======================================================
*/

Json Capabilities(const Server& s) {
  return {{"positionEncoding", EncodingName(s.encoding)},
          {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
          {"hoverProvider", true},
          {"inlayHintProvider", true},
          {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}, {"retriggerCharacters", Json::array({","})}}},
          {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix"})}}}};
}

Reply Initialize(Server& s, const Json& params) {
  const Json* caps = Member(&params, "capabilities");
  if (ArrayHas(Member(Member(caps, "general"), "positionEncodings"), "utf-8")) s.encoding = PositionEncoding::kUtf8;
  const Json* formats = Member(Member(Member(caps, "textDocument"), "hover"), "contentFormat");
  s.markdown = formats == nullptr || ArrayHas(formats, "markdown");
  s.phase = Phase::kRunning;
  return Result({{"capabilities", Capabilities(s)},
                 {"serverInfo", {{"name", "skribargs-explain"}, {"version", SKRIBARGS_VERSION}}}});
}

Reply Shutdown(Server& s, const Json& /*params*/) {
  s.phase = Phase::kShutDown;
  return {};
}

/* }====================================================== */

/*
** {======================================================
** Documents
** =======================================================
*/

bool TooLarge(Server& s, const std::string& uri, size_t size) {
  if (size <= kMaxFileBytes) return false;
  ShowError(s, "skribargs: " + uri + " is not checked: it is " + std::to_string(size) + " bytes long; the limit is " +
                   std::to_string(kMaxFileBytes));
  if (s.docs.erase(uri) > 0) ClearDiagnostics(s, uri);
  return true;
}

void DidOpen(Server& s, const Json& params) {
  const Json* item = Member(&params, "textDocument");
  const std::string* uri = StringAt(item, "uri");
  const std::string* text = StringAt(item, "text");
  if (uri == nullptr || text == nullptr) return Log(s, "didOpen without textDocument.uri and .text: ignored");
  if (TooLarge(s, *uri, text->size())) return;
  s.config = ConfigLookup{s.options.calls, {}, {}};  // a .skribargs file may have changed
  Document doc;
  doc.uri = *uri;
  doc.path = PathOfUri(*uri);
  doc.version = IntegerAt(item, "version").value_or(0);
  SetText(doc, *text);
  doc.names = NamesForDocument(s.config, doc);
  s.docs[*uri] = std::move(doc);
}

Document* OpenDocument(Server& s, const Json& params, std::string* uriOut = nullptr) {
  const std::string* uri = StringAt(Member(&params, "textDocument"), "uri");
  if (uri == nullptr) return nullptr;
  if (uriOut != nullptr) *uriOut = *uri;
  const auto it = s.docs.find(*uri);
  return it == s.docs.end() ? nullptr : &it->second;
}

void DidChange(Server& s, const Json& params) {
  std::string uri;
  Document* doc = OpenDocument(s, params, &uri);
  if (doc == nullptr) return Log(s, "didChange for a document that is not open: " + uri);
  const Json* changes = Member(&params, "contentChanges");
  if (changes == nullptr || !changes->is_array()) return Log(s, "didChange without contentChanges: ignored");
  for (const Json& c : *changes) {
    const std::string* text = StringAt(&c, "text");
    ContentChange change;
    change.range = RangeIn(Member(&c, "range"));
    if (text == nullptr || (Member(&c, "range") != nullptr && !change.range)) {
      Log(s, "didChange with a change that is no text and range: " + uri + " may now differ from the editor's");
      continue;
    }
    change.text = *text;
    ApplyChange(*doc, change, s.encoding);
    if (TooLarge(s, uri, doc->text.size())) return;
  }
  doc->version = IntegerAt(Member(&params, "textDocument"), "version").value_or(doc->version);
}

bool SameNames(const ResolvedNames& a, const ResolvedNames& b) {
  if (a.ok != b.ok || a.configPath != b.configPath || a.error != b.error) return false;
  return std::equal(a.names.names.begin(), a.names.names.end(), b.names.names.begin(), b.names.names.end(),
                    [](const CallName& x, const CallName& y) { return x.name == y.name && x.reader == y.reader; });
}

// A save may have been a .skribargs file's: each document's names are found again.
void DidSave(Server& s, const Json& /*params*/) {
  s.config = ConfigLookup{s.options.calls, {}, {}};
  for (auto& [uri, doc] : s.docs) {
    ResolvedNames names = NamesForDocument(s.config, doc);
    if (SameNames(names, doc.names)) continue;
    doc.names = std::move(names);
    doc.checked.reset();
    doc.published = false;
  }
}

void DidClose(Server& s, const Json& params) {
  std::string uri;
  if (OpenDocument(s, params, &uri) == nullptr) return Log(s, "didClose for a document that is not open: " + uri);
  s.docs.erase(uri);
  ClearDiagnostics(s, uri);
}

void Exit(Server& s, const Json& /*params*/) {
  s.exitStatus = s.phase == Phase::kShutDown ? kServerDone : kServerAborted;
}

/* }====================================================== */

/*
** {======================================================
** Features
** =======================================================
*/

// The open document a request is about, and the offset of its position.
struct Target {  // NOLINT(bugprone-exception-escape): as Reply
  Document* doc = nullptr;
  size_t offset = 0;
  Reply error;
};

Target TargetOf(Server& s, const Json& params, bool needsPosition) {
  Target t;
  std::string uri;
  t.doc = OpenDocument(s, params, &uri);
  if (uri.empty())
    t.error = Error(kInvalidParams, "no textDocument.uri");
  else if (t.doc == nullptr)
    t.error = Error(kInvalidParams, "the document is not open: " + uri);
  if (t.doc == nullptr || !needsPosition) return t;
  const std::optional<LinePosition> p = PositionIn(Member(&params, "position"));
  if (!p) {
    t.doc = nullptr;
    t.error = Error(kInvalidParams, "no position, or one that is no line and character");
    return t;
  }
  t.offset = OffsetAt(t.doc->text, t.doc->lines, *p, s.encoding);
  return t;
}

// The request's range as offsets, or an error.
bool RangeOffsets(const Server& s, const Document& doc, const Json& params, size_t* begin, size_t* end) {
  const auto range = RangeIn(Member(&params, "range"));
  if (!range) return false;
  *begin = OffsetAt(doc.text, doc.lines, range->first, s.encoding);
  *end = std::max(*begin, OffsetAt(doc.text, doc.lines, range->second, s.encoding));
  return true;
}

Reply Hover(Server& s, const Json& params) {
  Target t = TargetOf(s, params, true);
  if (t.doc == nullptr) return t.error;
  const CheckedFile* file = Checked(*t.doc);
  const std::optional<HoverText> hover =
      file != nullptr ? HoverAt(t.doc->text, *file, t.offset, s.markdown) : std::nullopt;
  if (!hover) return {};
  return Result({{"contents", {{"kind", s.markdown ? "markdown" : "plaintext"}, {"value", hover->contents}}},
                 {"range", RangeJson(s, *t.doc, hover->begin, hover->end)}});
}

Reply InlayHints(Server& s, const Json& params) {
  Target t = TargetOf(s, params, false);
  if (t.doc == nullptr) return t.error;
  size_t begin = 0;
  size_t end = 0;
  if (!RangeOffsets(s, *t.doc, params, &begin, &end)) return Error(kInvalidParams, "no range");
  Json hints = Json::array();
  if (const CheckedFile* file = Checked(*t.doc)) {
    for (const InlayHint& h : InlayHintsIn(*file, begin, end))
      hints.push_back({{"position", PositionJson(s, *t.doc, h.offset)},
                       {"label", h.label},
                       {"kind", 2},
                       {"paddingRight", true},
                       {"tooltip", h.tooltip}});
  }
  return Result(std::move(hints));
}

Reply SignatureHelpReply(Server& s, const Json& params) {
  Target t = TargetOf(s, params, true);
  if (t.doc == nullptr) return t.error;
  const CheckedFile* file = Checked(*t.doc);
  const CheckedFile none;
  const std::optional<SignatureHelp> help = SignatureHelpAt(t.doc->text, file != nullptr ? *file : none,
                                                            t.doc->names.ok ? &t.doc->names.names : nullptr, t.offset);
  if (!help) return {};
  Json signatures = Json::array();
  for (const Signature& sig : help->signatures) {
    Json parameters = Json::array();
    for (const std::string& p : sig.parameters) parameters.push_back({{"label", p}});
    signatures.push_back({{"label", sig.label}, {"documentation", sig.documentation}, {"parameters", parameters}});
  }
  return Result({{"signatures", signatures},
                 {"activeSignature", help->activeSignature},
                 {"activeParameter", help->activeParameter}});
}

Reply CodeActions(Server& s, const Json& params) {
  Target t = TargetOf(s, params, false);
  if (t.doc == nullptr) return t.error;
  size_t begin = 0;
  size_t end = 0;
  if (!RangeOffsets(s, *t.doc, params, &begin, &end)) return Error(kInvalidParams, "no range");
  Json actions = Json::array();
  const Json* only = Member(Member(&params, "context"), "only");
  const CheckedFile* file = Checked(*t.doc);
  if (file == nullptr || (only != nullptr && !ArrayHas(only, "quickfix"))) return Result(std::move(actions));
  for (const CodeAction& a : CodeActionsIn(t.doc->text, *file, begin, end)) {
    Json edits = Json::array();
    for (const Edit& e : a.edits)
      edits.push_back({{"range", RangeJson(s, *t.doc, e.begin, e.end)}, {"newText", e.text}});
    Json action = {{"title", a.title}, {"kind", "quickfix"}, {"edit", {{"changes", {{t.doc->uri, edits}}}}}};
    if (a.preferred) action["isPreferred"] = true;
    if (a.diagnostic) action["diagnostics"] = Json::array({DiagnosticJson(s, *t.doc, *a.diagnostic)});
    actions.push_back(std::move(action));
  }
  return Result(std::move(actions));
}

/* }====================================================== */

/*
** {======================================================
** Dispatch
** =======================================================
*/

struct RequestHandler {
  const char* method;
  Reply (*handle)(Server&, const Json&);
};

struct NotificationHandler {
  const char* method;
  void (*handle)(Server&, const Json&);
};

constexpr RequestHandler kRequests[] = {
    {"shutdown", Shutdown},
    {"textDocument/hover", Hover},
    {"textDocument/inlayHint", InlayHints},
    {"textDocument/signatureHelp", SignatureHelpReply},
    {"textDocument/codeAction", CodeActions},
};

void Ignore(Server& /*s*/, const Json& /*params*/) {}

constexpr NotificationHandler kNotifications[] = {
    {"initialized", Ignore},
    {"textDocument/didOpen", DidOpen},
    {"textDocument/didChange", DidChange},
    {"textDocument/didSave", DidSave},
    {"textDocument/didClose", DidClose},
    {"workspace/didChangeWatchedFiles", DidSave},
    {"workspace/didChangeConfiguration", Ignore},
};

Reply HandleRequest(Server& s, const std::string& method, const Json& params) {
  if (s.phase == Phase::kStarting && method != "initialize")
    return Error(kServerNotInitialized, "the server is not initialized: send initialize first");
  if (s.phase == Phase::kShutDown) return Error(kInvalidRequest, "the server is shutting down: only exit is taken");
  if (method == "initialize") {
    if (s.phase == Phase::kRunning) return Error(kInvalidRequest, "initialize was already received");
    return Initialize(s, params);
  }
  for (const RequestHandler& h : kRequests)
    if (method == h.method) return h.handle(s, params);
  return Error(kMethodNotFound, "unknown method: " + method);
}

void HandleNotification(Server& s, const std::string& method, const Json& params) {
  if (method == "exit") return Exit(s, params);
  if (s.phase != Phase::kRunning) return;  // before initialize and after shutdown: dropped
  for (const NotificationHandler& h : kNotifications)
    if (method == h.method) return h.handle(s, params);
  if (method.rfind("$/", 0) != 0) Log(s, "unknown notification: " + method);
}

}  // namespace

void PublishPending(Server& s) {
  if (s.phase != Phase::kRunning) return;
  for (auto& [uri, doc] : s.docs)
    if (!doc.published) Publish(s, doc);
}

void HandleMessage(Server& s, const std::string& body) {
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) return Respond(s, nullptr, Error(kParseError, "the message is no JSON"));
  const Json* id = Member(&message, "id");
  const bool validId = id != nullptr && (id->is_number_integer() || id->is_string());
  const std::string* method = StringAt(&message, "method");
  const std::string* version = StringAt(&message, "jsonrpc");
  if (method == nullptr && id != nullptr && Member(&message, "method") == nullptr &&
      (Member(&message, "result") != nullptr || Member(&message, "error") != nullptr))
    return;  // a response to a request the server never sent
  if (!message.is_object() || version == nullptr || *version != "2.0" || method == nullptr ||
      (id != nullptr && !validId))
    return Respond(s, validId ? *id : Json(nullptr), Error(kInvalidRequest, "no JSON-RPC 2.0 request or notification"));
  const Json* params = Member(&message, "params");
  const Json& p = params != nullptr ? *params : Json::object();
  if (id == nullptr) return HandleNotification(s, *method, p);
  PublishPending(s);  // a change's diagnostics come before later answers
  Respond(s, *id, HandleRequest(s, *method, p));
}

/* }====================================================== */

void ServerDeleter::operator()(Server* s) const { delete s; }

ServerPtr MakeServer(const WriteBytes& out, const LogLine& log, const ServerOptions& options) {
  ServerPtr s(new Server);
  s->options = options;
  s->config.calls = options.calls;
  s->out = &out;
  s->log = &log;
  return s;
}

int RunServer(MessageReader& in, const WriteBytes& out, const LogLine& log, const ServerOptions& options) {
  const ServerPtr server = MakeServer(out, log, options);
  Server& s = *server;
  while (!s.exitStatus && !s.writeFailed) {
    const Frame frame = ReadFrame(in);
    if (frame.status == FrameStatus::kEnd) break;
    if (frame.status == FrameStatus::kTooLarge) {
      // It may have opened or changed a document, which the user must know
      // is not checked; which one cannot be known without reading it.
      ShowError(s,
                "skribargs: a message was not read: " + frame.error + " (a document in it is not opened or changed)");
      Respond(s, nullptr, Error(kParseError, frame.error));
    } else if (frame.status == FrameStatus::kBadFrame) {
      Log(s, "a message was dropped: " + frame.error);
      Respond(s, nullptr, Error(kParseError, frame.error));
    } else {
      HandleMessage(s, frame.body);
    }
    if (!HasBufferedInput(in)) PublishPending(s);  // the latest text only
  }
  if (s.writeFailed) {
    Log(s, "the output cannot be written: stopping");
    return kServerAborted;
  }
  if (s.exitStatus) return *s.exitStatus;
  if (s.phase == Phase::kShutDown) return kServerDone;
  Log(s, "the input ended before a shutdown request: stopping");
  return kServerAborted;
}

int RunLanguageServer(const ServerOptions& options) {
  std::string readError;
  MessageReader in;
  in.read = StandardInputBytes(&readError);
  const WriteBytes out = StandardOutputBytes();
  const LogLine log = [&readError](std::string_view line) {
    if (!readError.empty()) {  // say why the input ended before what follows from it
      std::fprintf(stderr, "skribargs-explain --lsp: cannot read standard input: %s\n", readError.c_str());
      readError.clear();
    }
    std::fprintf(stderr, "skribargs-explain --lsp: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  return RunServer(in, out, log, options);
}
