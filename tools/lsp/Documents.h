// The documents an editor has open: their text at the client's version,
// the call names in force for each (from the .skribargs file found from its
// path), and the readings of a stretch of the text: the checked calls that
// hovers, inlay hints, signature help and code actions look at. Memory
// stays in proportion to the text: a document keeps no call outside its
// stretch, and a stretch at most kMaxKeptCalls calls.
#ifndef SKRIBARGS_LSP_DOCUMENTS_H
#define SKRIBARGS_LSP_DOCUMENTS_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Check.h"
#include "Config.h"
#include "Modules.h"
#include "Positions.h"

// The calls kept for one stretch of a document; past this many, the
// stretch ends before the first call not kept.
constexpr size_t kMaxKeptCalls = 1000;
// A stretch reaches this many lines around what was asked, so the requests
// an editor sends after a change (inlay hints for the screen, code actions
// at the cursor) are answered from one check.
constexpr int64_t kStretchMargin = 100;

// The checked calls that meet [begin, end] (byte offsets), every one of
// them when `whole`, else those before the first call that was not kept.
struct Readings {
  size_t begin = 0;
  size_t end = 0;
  bool whole = true;
  std::pair<size_t, size_t> asked;  // the request they were found for
  FileCheck status;
  std::vector<CheckedCall> calls;  // in the text's order
};

struct Document {
  std::string uri;
  std::string path;  // of a file: URI, else empty
  int64_t version = 0;
  std::string text;
  LineIndex lines;
  ResolvedNames names;
  bool published = false;  // its diagnostics for `text` were sent
  // The lines (0-based, inclusive) whose calls the next check keeps.
  std::optional<std::pair<int64_t, int64_t>> stretch;
  std::optional<Readings> readings;  // for `text`, when kept since it last changed
  uint64_t seen = 0;                 // when a request last asked about it
  uint64_t stamp = 0;                // the server's count of edits when its text last changed
};

using Documents = std::map<std::string, Document, std::less<>>;

// The local path of a file: URI, percent-decoded ("file:///a%20b.lua" is
// "/a b.lua", "file:///c%3A/x.lua" is "c:/x.lua"); empty for any other URI.
std::string PathOfUri(std::string_view uri);

// The call names for a document: those of the .skribargs file found from
// its path upward (from the current directory for a document with no path),
// then the --call options.
ResolvedNames NamesForDocument(ConfigLookup& config, const Document& doc);

// A change: the range (LSP positions) replaced by the text, or the whole
// text when there is no range.
struct ContentChange {
  std::optional<std::pair<LinePosition, LinePosition>> range;
  std::string text;
};

// Applies the change in place (the text after it moves, nothing else is
// copied; the line index is mended, not rebuilt) and forgets the readings.
void ApplyChange(Document& doc, ContentChange&& change, PositionEncoding e);

void SetText(Document& doc, std::string text);

// Where a document's named values come from: the modules it requires,
// read through one set (whose hooks give open documents first), and the
// engine's constants its .skribargs names.
struct ValueSources {
  ModuleSet* modules = nullptr;           // null: no module is read
  const GlobalValues* globals = nullptr;  // null: no engine constants
};

// The settings a document is checked with: its call names, fixes planned,
// and its named values (no engine constants in a file that defines them).
CheckSettings SettingsFor(const Document& doc, const ValueSources& values);

// Checks the document's text (its call names must be ok), showing each call
// and note to the callbacks as they pass, and keeps the calls of its
// stretch as its readings. Calls pass only for a text that compiles.
using SeeCall = std::function<void(const CheckedCall&)>;
using SeeNote = std::function<void(const Finding&)>;
FileCheck CheckDocument(Document& doc, const ValueSources& values, const SeeCall& seeCall, const SeeNote& seeNote);

// Readings that hold every call meeting [begin, end], checked now if need
// be (the calls up to kMaxKeptCalls where more meet it). Null when the call
// names are wrong and nothing is checked.
const Readings* ReadingsFor(Document& doc, const ValueSources& values, size_t begin, size_t end);

#endif
