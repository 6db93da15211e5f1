#include "Server.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Documents.h"
#include "Features.h"
#include "Modules.h"
#include "Positions.h"
#include "ScriptFiles.h"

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
constexpr int kRequestCancelled = -32800;

// The protocol's messages are a few levels deep; a value nested deeper is
// refused before it is built (copying, or parsing into, a deep value would
// cost a level of recursion per level).
constexpr size_t kMaxDepth = 64;

// The open documents: past 4,096 of them or 256 MiB of text in all, another
// is not opened (the user is told once). A text is kept whole while it is
// open, to follow the editor's changes; about four times the text in all
// stays under 1 GiB, and no editor holds that many scripts open.
constexpr size_t kMaxOpenDocuments = 4096;
constexpr size_t kMaxOpenBytes = size_t{256} << 20;

// Readings are kept for the documents most recently asked about (an editor
// shows a few at a time); the others' are dropped and found again when asked.
constexpr size_t kMaxReadings = 8;

// Messages already waiting are read ahead, up to this many bytes, so a
// request cancelled by one of them is not computed.
constexpr size_t kReadAheadBytes = size_t{1} << 20;

enum class Phase { kStarting, kRunning, kShutDown };

}  // namespace

struct Server {
  Phase phase = Phase::kStarting;
  PositionEncoding encoding = PositionEncoding::kUtf16;
  bool markdown = true;  // hovers in Markdown, else plain text
  ServerOptions options;
  ConfigLookup config;
  Documents docs;
  size_t openBytes = 0;        // the open documents' text
  bool toldOpenLimit = false;  // the user was told documents are not opened
  uint64_t clock = 0;          // counts requests about documents
  // The named values: the modules and constants files read, whose hooks
  // give open documents before the disk. What it read is dropped when one
  // of those files changed, or an open document's uses of the modules it
  // requires may have (RefreshValues).
  ModuleSet modules;
  std::map<std::string, GlobalValues, std::less<>> globals;    // by .skribargs: the engine's constants it names
  std::map<std::string, std::string, std::less<>> readStamps;  // each file the set read -> its stamp then
  std::map<std::string, std::string, std::less<>> uriByPath;   // open documents with a path, by absolute path
  std::set<std::string, std::less<>> toldConstants;            // why a constants file gives none, as told
  uint64_t edits = 0;                                          // counts the documents' edits
  bool usesChanged = false;   // a document that requires modules was opened, changed or closed
  bool filesTouched = false;  // a file was saved or changed on disk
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

Json* MutableMember(Json* j, const char* key) {
  if (j == nullptr || !j->is_object()) return nullptr;
  const auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

std::string* MutableStringAt(Json* j, const char* key) {
  Json* m = MutableMember(j, key);
  return m != nullptr && m->is_string() ? m->get_ptr<std::string*>() : nullptr;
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

void Respond(Server& s, const Json& id, Reply&& reply) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}};
  if (reply.code != 0)
    message["error"] = {{"code", reply.code}, {"message", std::move(reply.message)}};
  else
    message["result"] = std::move(reply.result);
  Send(s, message);
}

void Notify(Server& s, const char* method, Json params) {
  Send(s, {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void ShowError(Server& s, const std::string& message) {
  Log(s, message);
  Notify(s, "window/showMessage", {{"type", 1}, {"message", message}});
}

Json PositionJson(const Server& s, const Document& doc, size_t offset, PositionCursor& cursor) {
  const LinePosition p = PositionAt(doc.text, doc.lines, offset, s.encoding, cursor);
  return {{"line", p.line}, {"character", p.character}};
}

Json RangeJson(const Server& s, const Document& doc, size_t begin, size_t end, PositionCursor& cursor) {
  Json start = PositionJson(s, doc, begin, cursor);
  return {{"start", std::move(start)}, {"end", PositionJson(s, doc, end, cursor)}};
}

Json DiagnosticJson(const Server& s, const Document& doc, const Diagnostic& d, PositionCursor& cursor) {
  size_t begin = d.begin;
  size_t end = d.end;
  if (d.wholeLine)
    LineSpan(doc.text, doc.lines, PositionAt(doc.text, doc.lines, d.begin, PositionEncoding::kUtf8).line, &begin, &end);
  Json j = {{"range", RangeJson(s, doc, begin, end, cursor)},
            {"severity", static_cast<int>(d.severity)},
            {"source", "skribargs"},
            {"message", d.message}};
  if (!d.code.empty()) j["code"] = d.code;
  return j;
}

/* }====================================================== */

/*
** {======================================================
** Named values: modules and the engine's constants
** =======================================================
*/

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

const Document* OpenAt(const Server& s, const std::string& path) {
  const auto uri = s.uriByPath.find(AbsolutePath(path));
  if (uri == s.uriByPath.end()) return nullptr;
  const auto doc = s.docs.find(uri->second);
  return doc == s.docs.end() ? nullptr : &doc->second;
}

// What tells a file's versions apart: an open document's count of edits
// (the client's version may repeat once it is closed and opened again),
// else the file's modification time and size.
std::string StampOf(const Server& s, const std::string& path) {
  if (const Document* doc = OpenAt(s, path)) return "open " + std::to_string(doc->stamp);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return "missing";
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return "missing";
  return std::to_string(time.time_since_epoch().count()) + " " + std::to_string(size);
}

bool ReadForValues(Server& s, const std::string& path, std::string* text, std::string* error) {
  s.readStamps.insert_or_assign(path, StampOf(s, path));
  if (const Document* doc = OpenAt(s, path)) {
    *text = doc->text;
    return true;
  }
  return ReadScriptFile(path, kMaxFileBytes, text, error);
}

// An empty set; what the last one read is forgotten too when `forget`.
void FreshModules(Server& s, bool forget) {
  s.modules = ModuleSet{};
  s.modules.read = [&s](const std::string& path, std::string* text, std::string* error) {
    return ReadForValues(s, path, text, error);
  };
  s.modules.stampOf = [&s](const std::string& path) { return StampOf(s, path); };
  if (!forget) return;
  s.globals.clear();
  s.readStamps.clear();
}

// A constants file that gives none is told once: its documents are
// checked without the engine's constants.
void TellConstantsError(Server& s, const std::string& file, const std::string& why) {
  const std::string message = "skribargs: " + file + ": engine constants " + why;
  if (s.toldConstants.insert(message).second)
    ShowError(s, message);
  else
    Log(s, message);
}

ValueSources ValuesFor(Server& s, const Document& doc) {
  auto [globals, fresh] = s.globals.try_emplace(doc.names.configPath);
  if (fresh) {
    CheckSettings settings;
    settings.names = &doc.names.names;
    std::vector<std::pair<std::string, std::string>> errors;
    globals->second = ConstantsFor(s.modules, doc.names, settings, &errors);
    for (const auto& [file, why] : errors) TellConstantsError(s, file, why);
  }
  return {&s.modules, &globals->second};
}

bool MentionsRequire(const Document& doc) { return doc.text.find("require") != std::string::npos; }

bool UsesNamedValues(const Document& doc) { return MentionsRequire(doc) || !doc.names.switches.globals.empty(); }

bool FileChangedSinceRead(const Server& s) {
  for (const auto& [path, stamp] : s.readStamps)
    if (StampOf(s, path) != stamp) return true;
  return false;
}

void NoteUsesOfOpenDocuments(Server& s) {
  for (auto& [uri, doc] : s.docs) {
    if (!doc.names.ok || !MentionsRequire(doc)) continue;
    const std::string shown = doc.path.empty() ? doc.uri : ShownPath(doc.path);
    NoteModuleUses(s.modules, SearchFor(doc.names), shown, doc.text, SettingsFor(doc, ValuesFor(s, doc)));
  }
}

// Before documents are checked: when a file the named values came from
// changed (in a buffer or on disk), the set is made anew, each open
// document's uses of its modules noted first, as the command line notes
// every script's, and the documents that may read other values are
// diagnosed again. When only what the open documents do to their modules
// may have changed, the uses are noted again over what was read, which is
// kept unless they differ.
void RefreshValues(Server& s) {
  const bool filesChanged = s.filesTouched || FileChangedSinceRead(s);
  if (!filesChanged && !s.usesChanged) return;
  s.usesChanged = false;
  s.filesTouched = false;
  if (!filesChanged) {
    ModuleSet before = std::move(s.modules);
    FreshModules(s, false);
    s.modules.modules = std::move(before.modules);
    s.modules.constants = std::move(before.constants);
    s.modules.constantErrors = std::move(before.constantErrors);
    NoteUsesOfOpenDocuments(s);
    if (s.modules.changed == before.changed) return;
  }
  FreshModules(s, true);
  NoteUsesOfOpenDocuments(s);
  for (auto& [uri, doc] : s.docs) {
    if (!UsesNamedValues(doc)) continue;
    doc.readings.reset();
    doc.published = false;
  }
}

/* }====================================================== */

/*
** {======================================================
** Diagnostics
** =======================================================
*/

// Readings are dropped from the documents asked about longest ago.
void TrimReadings(Server& s) {
  for (;;) {
    size_t kept = 0;
    Document* oldest = nullptr;
    for (auto& [uri, doc] : s.docs) {
      if (!doc.readings) continue;
      ++kept;
      if (oldest == nullptr || doc.seen < oldest->seen) oldest = &doc;
    }
    if (kept <= kMaxReadings) return;
    oldest->readings.reset();
  }
}

// The document's diagnostics for its current text, found as the check's
// calls pass; none are kept after.
void Publish(Server& s, Document& doc) {
  Json diagnostics = Json::array();
  PositionCursor cursor;
  if (doc.names.ok) {
    doc.seen = ++s.clock;  // a document just changed is the one an editor asks about next
    DiagnosticList list;
    const FileCheck status = CheckDocument(
        doc, ValuesFor(s, doc), [&list](const CheckedCall& call) { AddCallDiagnostics(list, call); },
        [&list](const Finding& note) { AddNoteDiagnostic(list, note); });
    for (const Diagnostic& d : DiagnosticsOf(std::move(list), status))
      diagnostics.push_back(DiagnosticJson(s, doc, d, cursor));
    TrimReadings(s);
  } else {
    diagnostics.push_back(DiagnosticJson(s, doc, BadNamesDiagnostic(doc.names), cursor));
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
          {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix", "source.fixAll"})}}}};
}

Reply Initialize(Server& s, Json& params) {
  const Json* caps = Member(&params, "capabilities");
  if (ArrayHas(Member(Member(caps, "general"), "positionEncodings"), "utf-8")) s.encoding = PositionEncoding::kUtf8;
  const Json* formats = Member(Member(Member(caps, "textDocument"), "hover"), "contentFormat");
  s.markdown = formats == nullptr || ArrayHas(formats, "markdown");
  s.phase = Phase::kRunning;
  return Result({{"capabilities", Capabilities(s)},
                 {"serverInfo", {{"name", "skribargs-explain"}, {"version", SKRIBARGS_VERSION}}}});
}

Reply Shutdown(Server& s, Json& /*params*/) {
  s.phase = Phase::kShutDown;
  return {};
}

/* }====================================================== */

/*
** {======================================================
** Documents
** =======================================================
*/

void Forget(Server& s, const std::string& uri) {
  const auto it = s.docs.find(uri);
  if (it == s.docs.end()) return;
  s.usesChanged = s.usesChanged || MentionsRequire(it->second);
  if (const auto path = s.uriByPath.find(AbsolutePath(it->second.path));
      path != s.uriByPath.end() && path->second == uri)
    s.uriByPath.erase(path);
  s.openBytes -= it->second.text.size();
  s.docs.erase(it);
}

bool TooLarge(Server& s, const std::string& uri, size_t size) {
  if (size <= kMaxFileBytes) return false;
  ShowError(s, "skribargs: " + uri + " is not checked: it is " + std::to_string(size) + " bytes long; the limit is " +
                   std::to_string(kMaxFileBytes));
  if (s.docs.count(uri) > 0) {
    Forget(s, uri);
    ClearDiagnostics(s, uri);
  }
  return true;
}

// Whether the open documents would be past their limits with `added` bytes
// more (and one document more when `another`); the user is told once.
bool PastOpenLimits(Server& s, const std::string& uri, size_t added, bool another) {
  if (s.openBytes + added <= kMaxOpenBytes && (!another || s.docs.size() < kMaxOpenDocuments)) return false;
  const std::string message = "skribargs: " + uri + " is not checked: " + std::to_string(s.docs.size()) +
                              " documents of " + std::to_string(s.openBytes) + " bytes are open; the limits are " +
                              std::to_string(kMaxOpenDocuments) + " documents and " + std::to_string(kMaxOpenBytes) +
                              " bytes (close some to check more)";
  if (s.toldOpenLimit) {
    Log(s, message);
  } else {
    s.toldOpenLimit = true;
    ShowError(s, message);
  }
  return true;
}

void DidOpen(Server& s, Json& params) {
  Json* item = MutableMember(&params, "textDocument");
  const std::string* uri = StringAt(item, "uri");
  std::string* text = MutableStringAt(item, "text");
  if (uri == nullptr || text == nullptr) return Log(s, "didOpen without textDocument.uri and .text: ignored");
  if (TooLarge(s, *uri, text->size())) return;
  Forget(s, *uri);  // opened again: the new text replaces the old
  if (PastOpenLimits(s, *uri, text->size(), true)) return;
  s.config = ConfigLookup{s.options.calls, {}, {}, {}};  // a .skribargs file may have changed
  Document& doc = s.docs[*uri];
  doc.uri = *uri;
  doc.path = PathOfUri(*uri);
  doc.version = IntegerAt(item, "version").value_or(0);
  doc.stretch = std::make_pair(int64_t{0}, 2 * kStretchMargin);  // an editor shows a file's top first
  s.openBytes += text->size();
  SetText(doc, std::move(*text));
  doc.names = NamesForDocument(s.config, doc);
  doc.stamp = ++s.edits;
  if (!doc.path.empty()) s.uriByPath.insert_or_assign(AbsolutePath(doc.path), doc.uri);
  s.usesChanged = s.usesChanged || MentionsRequire(doc);
}

Document* OpenDocument(Server& s, const Json& params, std::string* uriOut = nullptr) {
  const std::string* uri = StringAt(Member(&params, "textDocument"), "uri");
  if (uri == nullptr) return nullptr;
  if (uriOut != nullptr) *uriOut = *uri;
  const auto it = s.docs.find(*uri);
  return it == s.docs.end() ? nullptr : &it->second;
}

// Each change applies to the text the one before it left.
void DidChange(Server& s, Json& params) {
  std::string uri;
  Document* doc = OpenDocument(s, params, &uri);
  if (doc == nullptr) return Log(s, "didChange for a document that is not open: " + uri);
  Json* changes = MutableMember(&params, "contentChanges");
  if (changes == nullptr || !changes->is_array()) return Log(s, "didChange without contentChanges: ignored");
  doc->stamp = ++s.edits;
  s.usesChanged = s.usesChanged || MentionsRequire(*doc);  // before and after the change
  for (Json& c : *changes) {
    std::string* text = MutableStringAt(&c, "text");
    ContentChange change;
    change.range = RangeIn(Member(&c, "range"));
    if (text == nullptr || (Member(&c, "range") != nullptr && !change.range)) {
      Log(s, "didChange with a change that is no text and range: " + uri + " may now differ from the editor's");
      continue;
    }
    change.text = std::move(*text);
    const size_t before = doc->text.size();
    ApplyChange(*doc, std::move(change), s.encoding);
    s.openBytes = s.openBytes - before + doc->text.size();
    if (TooLarge(s, uri, doc->text.size())) return;
    if (doc->text.size() > before && PastOpenLimits(s, uri, 0, false)) {
      Forget(s, uri);
      return ClearDiagnostics(s, uri);
    }
  }
  doc->version = IntegerAt(Member(&params, "textDocument"), "version").value_or(doc->version);
  s.usesChanged = s.usesChanged || MentionsRequire(*doc);
}

bool SameNames(const ResolvedNames& a, const ResolvedNames& b) {
  if (a.ok != b.ok || a.configPath != b.configPath || a.error != b.error) return false;
  const ConfigSwitches& x = a.switches;
  const ConfigSwitches& y = b.switches;
  if (x.ignored != y.ignored || x.modulePath != y.modulePath || x.globals != y.globals) return false;
  return std::equal(a.names.names.begin(), a.names.names.end(), b.names.names.begin(), b.names.names.end(),
                    [](const CallName& x, const CallName& y) { return x.name == y.name && x.reader == y.reader; });
}

// A save may have been a .skribargs file's: each document's names are found
// again. A file saved or changed on disk may be a module that was not
// found before: the named values are read again.
void DidSave(Server& s, Json& /*params*/) {
  s.config = ConfigLookup{s.options.calls, {}, {}, {}};
  s.filesTouched = true;
  for (auto& [uri, doc] : s.docs) {
    ResolvedNames names = NamesForDocument(s.config, doc);
    if (SameNames(names, doc.names)) continue;
    doc.names = std::move(names);
    doc.readings.reset();
    doc.published = false;
  }
}

void DidClose(Server& s, Json& params) {
  std::string uri;
  if (OpenDocument(s, params, &uri) == nullptr) return Log(s, "didClose for a document that is not open: " + uri);
  Forget(s, uri);
  ClearDiagnostics(s, uri);
}

void Exit(Server& s, Json& /*params*/) { s.exitStatus = s.phase == Phase::kShutDown ? kServerDone : kServerAborted; }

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
  if (t.doc == nullptr) return t;
  t.doc->seen = ++s.clock;
  if (!needsPosition) return t;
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

// The calls kept around [begin, end]; none when the call names are wrong.
const std::vector<CheckedCall>& CallsAround(Server& s, Document& doc, size_t begin, size_t end) {
  static const std::vector<CheckedCall> kNone;
  const Readings* readings = doc.names.ok ? ReadingsFor(doc, ValuesFor(s, doc), begin, end) : nullptr;
  TrimReadings(s);  // not this document's: it was asked about last
  return readings != nullptr ? readings->calls : kNone;
}

Reply Hover(Server& s, Json& params) {
  Target t = TargetOf(s, params, true);
  if (t.doc == nullptr) return t.error;
  const std::optional<HoverText> hover =
      HoverAt(t.doc->text, CallsAround(s, *t.doc, t.offset, t.offset), t.offset, s.markdown);
  if (!hover) return {};
  PositionCursor cursor;
  return Result({{"contents", {{"kind", s.markdown ? "markdown" : "plaintext"}, {"value", hover->contents}}},
                 {"range", RangeJson(s, *t.doc, hover->begin, hover->end, cursor)}});
}

Reply InlayHints(Server& s, Json& params) {
  Target t = TargetOf(s, params, false);
  if (t.doc == nullptr) return t.error;
  size_t begin = 0;
  size_t end = 0;
  if (!RangeOffsets(s, *t.doc, params, &begin, &end)) return Error(kInvalidParams, "no range");
  Json hints = Json::array();
  PositionCursor cursor;
  for (const InlayHint& h : InlayHintsIn(t.doc->text, CallsAround(s, *t.doc, begin, end), begin, end))
    hints.push_back({{"position", PositionJson(s, *t.doc, h.offset, cursor)},
                     {"label", h.label},
                     {"kind", 2},
                     {"paddingRight", true},
                     {"tooltip", h.tooltip}});
  return Result(std::move(hints));
}

Reply SignatureHelpReply(Server& s, Json& params) {
  Target t = TargetOf(s, params, true);
  if (t.doc == nullptr) return t.error;
  const std::optional<SignatureHelp> help = SignatureHelpAt(t.doc->text, CallsAround(s, *t.doc, t.offset, t.offset),
                                                            t.doc->names.ok ? &t.doc->names.names : nullptr, t.offset);
  if (!help) return {};
  Json signatures = Json::array();
  for (const Signature& sig : help->signatures) {
    Json parameters = Json::array();
    for (const std::string& p : sig.parameters) parameters.push_back({{"label", p}});
    signatures.push_back(
        {{"label", sig.label}, {"documentation", sig.documentation}, {"parameters", std::move(parameters)}});
  }
  return Result({{"signatures", std::move(signatures)},
                 {"activeSignature", help->activeSignature},
                 {"activeParameter", help->activeParameter}});
}

// Whether the request's `only` (absent: every kind) takes actions of a
// kind: kinds are dotted, and "source" takes "source.fixAll".
bool Wants(const Json* only, std::string_view kind) {
  if (only == nullptr) return true;
  if (!only->is_array()) return false;
  for (const Json& k : *only) {
    if (!k.is_string()) continue;
    const std::string& asked = k.get_ref<const std::string&>();
    if (kind == asked ||
        (kind.size() > asked.size() && kind.substr(0, asked.size()) == asked && kind[asked.size()] == '.'))
      return true;
  }
  return false;
}

Json ActionJson(const Server& s, const Document& doc, const CodeAction& a, const char* kind) {
  Json edits = Json::array();
  PositionCursor cursor;
  for (const Edit& e : a.edits)
    edits.push_back({{"range", RangeJson(s, doc, e.begin, e.end, cursor)}, {"newText", e.text}});
  Json action = {{"title", a.title}, {"kind", kind}, {"edit", {{"changes", {{doc.uri, std::move(edits)}}}}}};
  if (a.preferred) action["isPreferred"] = true;
  if (a.diagnostic) action["diagnostics"] = Json::array({DiagnosticJson(s, doc, *a.diagnostic, cursor)});
  return action;
}

// The actions for the calls in the range, at most kMaxCodeActions; and the
// whole file's rewrite, once, where the range holds a call to rewrite or it
// is asked for by kind (as an editor does on save).
Reply CodeActions(Server& s, Json& params) {
  Target t = TargetOf(s, params, false);
  if (t.doc == nullptr) return t.error;
  size_t begin = 0;
  size_t end = 0;
  if (!RangeOffsets(s, *t.doc, params, &begin, &end)) return Error(kInvalidParams, "no range");
  Json actions = Json::array();
  const Json* only = Member(Member(&params, "context"), "only");
  if (!t.doc->names.ok) return Result(std::move(actions));
  const std::vector<CheckedCall>& calls = CallsAround(s, *t.doc, begin, end);
  if (Wants(only, "quickfix"))
    for (const CodeAction& a : CodeActionsIn(t.doc->text, calls, begin, end))
      actions.push_back(ActionJson(s, *t.doc, a, "quickfix"));
  if (Wants(only, "source.fixAll") && (only != nullptr || OffersRewrite(calls, begin, end)))
    if (const std::optional<CodeAction> all = FixAllAction(t.doc->text, SettingsFor(*t.doc, ValuesFor(s, *t.doc))))
      actions.push_back(ActionJson(s, *t.doc, *all, "source.fixAll"));
  return Result(std::move(actions));
}

/* }====================================================== */

/*
** {======================================================
** Reading messages: the depth is bounded before anything is built
** =======================================================
*/

// nlohmann's parser builds the value through these, as its own builder
// does, and stops at the level past kMaxDepth. Strings are moved, not
// copied, out of the parser. (The names are the SAX interface's.)
// NOLINTBEGIN(readability-identifier-naming)
struct DepthLimitedBuilder {
  Json& root;
  std::vector<Json*> open;  // the arrays and objects being filled, outermost first
  Json::string_t member;    // the member the next value is, in an object
  bool tooDeep = false;
  bool malformed = false;

  // Where a new value goes: the root, an array's end or an object's member.
  Json* Place(Json&& value) {
    if (open.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *open.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[std::move(member)];
    slot = std::move(value);
    return &slot;
  }
  bool Value(Json&& value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json&& container) {
    if (open.size() == kMaxDepth) {
      tooDeep = true;
      return false;
    }
    open.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open.pop_back();
    return true;
  }

  bool null() { return Value(nullptr); }
  bool boolean(bool b) { return Value(b); }
  bool number_integer(Json::number_integer_t n) { return Value(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return Value(n); }
  bool number_float(Json::number_float_t n, const Json::string_t& /*text*/) { return Value(n); }
  bool string(Json::string_t& text) { return Value(std::move(text)); }
  bool binary(Json::binary_t& bytes) { return Value(Json::binary(std::move(bytes))); }
  bool start_object(size_t /*size*/) { return Open(Json::object()); }
  bool key(Json::string_t& name) {
    member = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(size_t /*size*/) { return Open(Json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& /*e*/) {
    malformed = true;
    return false;
  }
};
// NOLINTEND(readability-identifier-naming)

// A message read: the request or notification, or the error it gets.
struct Incoming {  // NOLINT(bugprone-exception-escape): as Reply
  Json message;
  Json id;  // the request's, when it has a valid one
  bool isRequest = false;
  std::string method;
  Reply error;             // when error.code != 0: answered to `id` (null when none was found)
  bool logError = false;   // a frame that was wrong: logged as well
  bool showError = false;  // a message not read: the user is told as well
};

bool ValidId(const Json* id) { return id != nullptr && (id->is_number_integer() || id->is_string()); }

Incoming Parse(const std::string& body) {
  Incoming in;
  DepthLimitedBuilder builder{in.message, {}, {}, false, false};
  Json::sax_parse(body, &builder, Json::input_format_t::json, true, false);
  const Json* id = Member(&in.message, "id");
  if (builder.malformed) {
    in.error = Error(kParseError, "the message is no JSON");
    return in;
  }
  if (builder.tooDeep) {  // the id, when it came before the depth did
    if (ValidId(id)) in.id = *id;
    in.error = Error(kInvalidRequest, "the message is nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return in;
  }
  const std::string* method = StringAt(&in.message, "method");
  const std::string* version = StringAt(&in.message, "jsonrpc");
  if (method == nullptr && id != nullptr && Member(&in.message, "method") == nullptr &&
      (Member(&in.message, "result") != nullptr || Member(&in.message, "error") != nullptr)) {
    in.message = nullptr;  // a response to a request the server never sent
    return in;
  }
  if (!in.message.is_object() || version == nullptr || *version != "2.0" || method == nullptr ||
      (id != nullptr && !ValidId(id))) {
    if (ValidId(id)) in.id = *id;
    in.error = Error(kInvalidRequest, "no JSON-RPC 2.0 request or notification");
    return in;
  }
  in.method = *method;
  in.isRequest = id != nullptr;
  if (in.isRequest) in.id = *id;
  return in;
}

Incoming FromFrame(Frame& frame) {
  if (frame.status == FrameStatus::kMessage) {
    Incoming in = Parse(frame.body);
    std::string().swap(frame.body);  // the text now lives in the message
    return in;
  }
  Incoming in;
  in.error = Error(kParseError, frame.error);
  // A message over the limit may have opened or changed a document, which
  // the user must know is not checked; which one cannot be known without
  // reading it.
  in.showError = frame.status == FrameStatus::kTooLarge;
  in.logError = !in.showError;
  return in;
}

/* }====================================================== */

/*
** {======================================================
** Dispatch
** =======================================================
*/

struct RequestHandler {
  const char* method;
  Reply (*handle)(Server&, Json&);
};

struct NotificationHandler {
  const char* method;
  void (*handle)(Server&, Json&);
};

constexpr RequestHandler kRequests[] = {
    {"shutdown", Shutdown},
    {"textDocument/hover", Hover},
    {"textDocument/inlayHint", InlayHints},
    {"textDocument/signatureHelp", SignatureHelpReply},
    {"textDocument/codeAction", CodeActions},
};

void Ignore(Server& /*s*/, Json& /*params*/) {}

constexpr NotificationHandler kNotifications[] = {
    {"initialized", Ignore},
    {"textDocument/didOpen", DidOpen},
    {"textDocument/didChange", DidChange},
    {"textDocument/didSave", DidSave},
    {"textDocument/didClose", DidClose},
    {"workspace/didChangeWatchedFiles", DidSave},
    {"workspace/didChangeConfiguration", Ignore},
};

Reply HandleRequest(Server& s, const std::string& method, Json& params) {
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

void HandleNotification(Server& s, const std::string& method, Json& params) {
  if (method == "exit") return Exit(s, params);
  if (s.phase != Phase::kRunning) return;  // before initialize and after shutdown: dropped
  for (const NotificationHandler& h : kNotifications)
    if (method == h.method) return h.handle(s, params);
  if (method.rfind("$/", 0) != 0) Log(s, "unknown notification: " + method);
}

// A request's id as a key: 7 and "7" differ.
std::string IdKey(const Json& id) { return id.dump(); }

// The ids that a $/cancelRequest among the messages names, each with the
// index of the last such cancel.
std::map<std::string, size_t> Cancellations(const std::vector<Incoming>& batch) {
  std::map<std::string, size_t> cancels;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].isRequest || batch[i].method != "$/cancelRequest") continue;
    const Json* id = Member(Member(&batch[i].message, "params"), "id");
    if (ValidId(id)) cancels[IdKey(*id)] = i;
  }
  return cancels;
}

void Dispatch(Server& s, Incoming& in, bool cancelled) {
  if (in.error.code != 0) {
    if (in.showError)
      ShowError(
          s, "skribargs: a message was not read: " + in.error.message + " (a document in it is not opened or changed)");
    else if (in.logError)
      Log(s, "a message was dropped: " + in.error.message);
    return Respond(s, in.id, std::move(in.error));
  }
  if (in.method.empty()) return;  // a response from the client
  Json none = Json::object();
  Json* params = MutableMember(&in.message, "params");
  Json& p = params != nullptr ? *params : none;
  if (!in.isRequest) return HandleNotification(s, in.method, p);
  if (cancelled) return Respond(s, in.id, Error(kRequestCancelled, "the request was cancelled"));
  PublishPending(s);  // a change's diagnostics come before later answers
  Respond(s, in.id, HandleRequest(s, in.method, p));
}

}  // namespace

void PublishPending(Server& s) {
  if (s.phase != Phase::kRunning) return;
  RefreshValues(s);
  for (auto& [uri, doc] : s.docs)
    if (!doc.published) Publish(s, doc);
}

namespace {

// The messages read together, in order.
void HandleBatch(Server& s, std::vector<Incoming>& batch) {
  const std::map<std::string, size_t> cancels = Cancellations(batch);
  for (size_t i = 0; i < batch.size() && !s.exitStatus; ++i) {
    const auto cancel = batch[i].isRequest ? cancels.find(IdKey(batch[i].id)) : cancels.end();
    Dispatch(s, batch[i], cancel != cancels.end() && cancel->second > i);
    batch[i].message = nullptr;  // handled: its text is not held while the rest are
  }
}

}  // namespace

void HandleFrames(Server& s, std::vector<Frame>& frames) {
  std::vector<Incoming> batch;
  batch.reserve(frames.size());
  for (Frame& f : frames) batch.push_back(FromFrame(f));
  HandleBatch(s, batch);
}

void HandleMessage(Server& s, const std::string& body) {
  std::vector<Incoming> batch;
  batch.push_back(Parse(body));
  HandleBatch(s, batch);
}

/* }====================================================== */

void ServerDeleter::operator()(Server* s) const { delete s; }

ServerPtr MakeServer(const WriteBytes& out, const LogLine& log, const ServerOptions& options) {
  ServerPtr s(new Server);
  s->options = options;
  s->config.calls = options.calls;
  FreshModules(*s, true);
  s->out = &out;
  s->log = &log;
  return s;
}

// The next message, and those already waiting behind it, up to
// kReadAheadBytes: the end of input only when nothing was read.
std::vector<Frame> ReadWaiting(MessageReader& in) {
  std::vector<Frame> frames;
  size_t bytes = 0;
  do {
    Frame f = ReadFrame(in);
    if (f.status == FrameStatus::kEnd) break;
    bytes += f.body.size() + 1;
    frames.push_back(std::move(f));
  } while (HasBufferedInput(in) && bytes < kReadAheadBytes);
  return frames;
}

int RunServer(MessageReader& in, const WriteBytes& out, const LogLine& log, const ServerOptions& options) {
  const ServerPtr server = MakeServer(out, log, options);
  Server& s = *server;
  while (!s.exitStatus && !s.writeFailed) {
    std::vector<Frame> frames = ReadWaiting(in);
    if (frames.empty()) break;
    HandleFrames(s, frames);
    frames.clear();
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
