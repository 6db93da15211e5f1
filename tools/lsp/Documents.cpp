/*
 * Turns file: URIs into local paths, keeps each open document's text and line index in step with
 * the editor's edits, and checks a document so that the calls on a stretch of its lines are kept
 * as its readings. SetText and ApplyChange both drop the readings and clear published, so any edit
 * means a new check before readings are used again. ReadingsFor picks a stretch of kStretchMargin
 * lines either side of the asked byte range and runs CheckDocument. If the kept calls ran out
 * before reaching the range, it checks again with only the asked lines.
 */
#include "Documents.h"

#include <algorithm>
#include <cctype>

#include "Suppression.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%XY" with two hex digits becomes one byte, so "%41" gives "A"; a '%' without two hex
// digits after it is copied as written, so "a%2" stays "a%2".
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // hi stays -1 unless a '%' has two bytes after it, and lo is read only when hi is a digit, so
    // s[i + 2] is never read past the end.
    const int hi = s[i] == '%' && i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(s[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool IsDriveLetter(std::string_view path) {
  // The byte goes through unsigned char because std::isalpha is undefined for negative values
  // other than EOF.
  return path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) != 0 && path[2] == ':';
}

}  // namespace

std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  std::string_view rest = uri.substr(kScheme.size());
  // Query and fragment are cut on the raw text, before decoding, so an encoded "%3F" stays part of
  // the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');  // after the authority, empty or "localhost"
  if (slash == std::string_view::npos) return {};
  const std::string authority = PercentDecoded(rest.substr(0, slash));
  std::string path = PercentDecoded(rest.substr(slash));
  // Decoding "%00" would put a NUL byte into the path, so such a URI gives empty instead.
  if (path.find('\0') != std::string::npos) return {};
  // This is tested before the authority, so a drive path is returned without any host even when
  // one is written.
  if (IsDriveLetter(path)) return path.substr(1);                                      // file:///c:/x is c:/x
  if (!authority.empty() && authority != "localhost") return "//" + authority + path;  // a network share
  return path;
}

ResolvedNames NamesForDocument(ConfigLookup& config, const Document& doc) {
  // An unsaved document has an empty path and is looked up as "untitled.lua", so NamesForScript
  // always gets a file name.
  return NamesForScript(config, doc.path.empty() ? std::string("untitled.lua") : doc.path);
}

// The index is rebuilt from scratch. The readings and the published flag both describe the old
// text, so they are dropped.
void SetText(Document& doc, std::string text) {
  doc.text = std::move(text);
  doc.lines = IndexLines(doc.text);
  doc.readings.reset();
  doc.published = false;
}

namespace {

// Whether a line starts at offset p (0 < p <= text's size): after "\n", or
// after a "\r" that no "\n" follows.
bool LineStartsAt(std::string_view text, size_t p) {
  // Needs p > 0 for text[p - 1]. For "a\r\nb", offset 2 follows a '\r' that has a '\n' after it
  // and is no start, while offset 3 is one.
  const char before = text[p - 1];
  return before == '\n' || (before == '\r' && (p == text.size() || text[p] != '\n'));
}

// The line index after [begin, end) of the old text became `inserted`
// bytes: the starts inside are found again, the ones after it moved.
void MendLines(LineIndex& lines, std::string_view text, size_t begin, size_t end, size_t inserted) {
  std::vector<size_t>& starts = lines.starts;
  // The search starts past the first entry, so the first line's start is never erased. lo..hi are
  // the starts in [begin, end]: each of them depends on a byte that was replaced, or, after a
  // '\r', on the byte at begin.
  const auto lo = std::lower_bound(starts.begin() + 1, starts.end(), begin);
  const auto hi = std::upper_bound(lo, starts.end(), end);
  // Starts after the old end shift by the change in length: replacing [10, 14) with 2 bytes moves
  // a start at 20 to 18.
  for (auto it = hi; it != starts.end(); ++it) *it = *it - (end - begin) + inserted;
  std::vector<size_t> inside;
  // Only offsets from begin to the end of the inserted bytes are tested again, and offset 0 never
  // is.
  for (size_t p = std::max<size_t>(begin, 1); p <= begin + inserted; ++p)
    if (LineStartsAt(text, p)) inside.push_back(p);
  // The shifted later starts are all above begin + inserted, so inserting the new starts where the
  // old ones were keeps the vector sorted.
  const auto at = starts.erase(lo, hi);
  starts.insert(at, inside.begin(), inside.end());
}

// Both ranges are closed, so touching counts: [5, 10] meets [10, 12].
bool Meets(const SourceRange& r, size_t begin, size_t end) { return r.begin <= end && begin <= r.end; }

bool Covers(const Readings& r, size_t begin, size_t end) { return r.begin <= begin && end <= r.end; }

int64_t LineOf(const LineIndex& lines, size_t offset) {
  const auto after = std::upper_bound(lines.starts.begin(), lines.starts.end(), offset);
  return static_cast<int64_t>(after - lines.starts.begin()) - 1;
}

// Texts up to this size are checked with Lua's compile on a second thread
// beside the scan, every call collected first (a few tens of megabytes for
// the densest such text); longer ones stream, one call at a time.
constexpr size_t kConcurrentCheckBytes = size_t{512} << 10;

}  // namespace

void ApplyChange(Document& doc, ContentChange&& change, PositionEncoding e) {
  if (!change.range) return SetText(doc, std::move(change.text));
  const size_t begin = OffsetAt(doc.text, doc.lines, change.range->first, e);
  // A range whose end comes before its start becomes an insertion at begin.
  const size_t end = std::max(begin, OffsetAt(doc.text, doc.lines, change.range->second, e));
  doc.text.replace(begin, end - begin, change.text);
  // Runs after the replace, because LineStartsAt reads the new text.
  MendLines(doc.lines, doc.text, begin, end, change.text.size());
  doc.readings.reset();
  doc.published = false;
}

CheckSettings SettingsFor(const Document& doc, const ValueSources& values) {
  CheckSettings settings;
  settings.names = &doc.names.names;
  settings.planFixes = true;
  std::string unknown;  // none: the configuration's codes were checked as it was read
  CodesTurnedOff(doc.names.switches.ignored, {}, &settings.codesOff, &unknown);
  if (doc.path.empty() || !IsConstantsFile(doc.names, doc.path))
    settings.globals = values.globals;  // else it defines them
  if (values.modules == nullptr) return settings;
  // The lambda captures the pointers to the module set and to doc.names.names, not the document,
  // so it is valid only while both live. Each required module is checked with just the names and
  // globals, so no fixes are planned and no codes are turned off there.
  settings.modules = [set = values.modules, search = SearchFor(doc.names), names = settings.names,
                      globals = values.globals](std::string_view name) {
    CheckSettings inModules;
    inModules.names = names;
    inModules.globals = globals;
    return RequireModule(*set, search, name, inModules);
  };
  return settings;
}

FileCheck CheckDocument(Document& doc, const ValueSources& values, const SeeCall& seeCall, const SeeNote& seeNote) {
  Readings kept;
  if (doc.stretch) {
    size_t ignored = 0;
    // Stretch lines are clamped to the last line, so a stretch past the end of the text ends
    // there. Only the first line's begin and the last line's end are kept.
    const auto last = static_cast<int64_t>(doc.lines.starts.size()) - 1;
    LineSpan(doc.text, doc.lines, std::min(doc.stretch->first, last), &kept.begin, &ignored);
    LineSpan(doc.text, doc.lines, std::min(doc.stretch->second, last), &ignored, &kept.end);
  }
  // Every call goes to seeCall. A call is stored only when a stretch exists, the readings are
  // still whole, and the call meets the kept byte span.
  const auto take = [&](CheckedCall&& call) {
    if (seeCall) seeCall(call);
    if (!doc.stretch || !kept.whole || !Meets(call.site.callRange, kept.begin, kept.end)) return;
    if (kept.calls.size() < kMaxKeptCalls) return kept.calls.push_back(std::move(call));
    kept.whole = false;  // the stretch ends before this call
    // If the call that did not fit starts at or before the span, the span becomes [1, 0], which
    // covers no range. Otherwise, a call at offset 5000 ends the span at 4999.
    if (call.site.callRange.begin <= kept.begin) {
      kept.begin = 1;
      kept.end = 0;
    } else {
      kept.end = call.site.callRange.begin - 1;
    }
  };
  const CheckSettings settings = SettingsFor(doc, values);
  if (doc.text.size() <= kConcurrentCheckBytes) {
    CheckedFile file = CheckSourceAll(doc.text, settings);
    for (CheckedCall& call : file.calls) take(std::move(call));
    if (seeNote)
      for (const Finding& note : file.notes) seeNote(note);
    kept.status = std::move(file.status);
  } else {
    CheckOutput out;
    out.call = take;
    out.note = [&seeNote](const Finding& note) {
      if (seeNote) seeNote(note);
    };
    kept.status = CheckSource(doc.text, settings, out);
  }
  // The status is copied out before kept is moved into the document.
  FileCheck status = kept.status;
  if (doc.stretch)
    doc.readings = std::move(kept);
  else
    doc.readings.reset();
  return status;
}

const Readings* ReadingsFor(Document& doc, const ValueSources& values, size_t begin, size_t end) {
  if (!doc.names.ok) return nullptr;
  const std::pair<size_t, size_t> asked(begin, end);
  // Readings are reused when they cover the range, or when this exact range was already answered
  // even if it was cut short, so a repeated request does not check again.
  if (doc.readings && (Covers(*doc.readings, begin, end) || doc.readings->asked == asked)) return &*doc.readings;
  const int64_t first = LineOf(doc.lines, begin);
  const int64_t last = LineOf(doc.lines, end);
  // Only the first line is clamped at 0. CheckDocument clamps a last line that runs past the text.
  doc.stretch = std::make_pair(std::max<int64_t>(first - kStretchMargin, 0), last + kStretchMargin);
  CheckDocument(doc, values, nullptr, nullptr);
  const std::vector<CheckedCall>& calls = doc.readings->calls;
  // The range is not covered and the first kept call ends before begin, so calls in the margin
  // above used up kMaxKeptCalls. The second check keeps only the asked lines.
  if (!Covers(*doc.readings, begin, end) && !calls.empty() && calls.front().site.callRange.end < begin) {
    doc.stretch = std::make_pair(first, last);  // the calls before the range took the room: only what was asked
    CheckDocument(doc, values, nullptr, nullptr);
  }
  // Set after any second check, because each CheckDocument replaces the readings.
  doc.readings->asked = asked;
  return &*doc.readings;
}
