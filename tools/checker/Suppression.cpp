/*
 * Parses '-- skribargs:' comments into Suppressions and decides, finding by finding, whether a
 * comment or a file-wide switch silences it. TakeSuppression files each comment into
 * SuppressionState: line comments go into a deque sorted by the line they govern, and ignore-file,
 * disable and enable go into spans in text order, with open disables kept per code until an enable
 * closes them. SilenceFinding relies on findings arriving in nondecreasing line order, after the
 * comments of those lines are taken. Advance moves spans from pending to active and retires those
 * whose end has passed, while span silencing is counted per code. FinishSuppressedLines and
 * FinishSuppressions turn entries that never silenced anything into unused-suppression notes
 * carrying removal edits.
 */
#include "Suppression.h"

#include <algorithm>
#include <array>
#include <limits>

#include "Text.h"

namespace {

// Matched after the comment's two leading characters and any blanks, so '--skribargs:' and '--
// skribargs:' both count.
constexpr std::string_view kDirective = "skribargs:";
// Means 'to the end of the file' in an entry's end; Where prints it that way, and
// FinishSuppressions passes it to decide every remaining line comment.
constexpr int kLastLine = std::numeric_limits<int>::max();

struct DirectiveWord {
  std::string_view word;
  SuppressionKind kind;
};

// Matched as whole words: 'ignore-file' is never read as 'ignore', because the word runs to the
// next blank.
constexpr DirectiveWord kDirectiveWords[] = {{"ignore", SuppressionKind::kLine},
                                             {"ignore-file", SuppressionKind::kFile},
                                             {"disable", SuppressionKind::kDisable},
                                             {"enable", SuppressionKind::kEnable}};

// The codes a comment may name, beyond the module's hazards: the notes
// about a script's own code.
constexpr std::array<std::string_view, 2> kNoteCodes{"replaces-engine-call", "replaces-engine-constant"};

// Newline is no blank here, but '\r' is, so a CRLF line's carriage return never ends up in a word
// or the list.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// Checks the seven hazards listed here; CodeList repeats the same list, so a new hazard must go in
// both.
bool IsHazardCode(std::string_view code) {
  for (SkribHazard h :
       {SkribHazard::kReversedMissed, SkribHazard::kImplausible, SkribHazard::kAmbiguous, SkribHazard::kNotInteger,
        SkribHazard::kNarrowed, SkribHazard::kAdjusted, SkribHazard::kIgnoredArgument})
    if (code == SkribHazardCode(h)) return true;
  return false;
}

// Keeps at most the first 40 characters, so a long stray word stays short in a message.
std::string Quoted(std::string_view s) { return "'" + std::string(s.substr(0, 40)) + "'"; }

// What a suppression's list names that no comment may: why, or empty.
std::string WhyNotSilenceable(std::string_view code) {
  // Only reached for words IsCommentCode rejects, so any word but the two suppression codes is
  // reported as unknown.
  if (code == kUnusedSuppression)
    return "'unused-suppression' cannot be silenced by a comment: remove the suppression, or turn the code off with "
           "'ignore = unused-suppression' in .skribargs or --ignore unused-suppression";
  if (code == kBadSuppression) return "'bad-suppression' cannot be silenced: mend the suppression it is about";
  return "unknown code " + Quoted(code) + " in a suppression: the codes are " + CodeList(false);
}

// The list's words, split at commas and blanks.
std::vector<std::string> SplitWords(std::string_view list) {
  std::vector<std::string> words;
  while (!list.empty()) {
    // A cut at 0 means the list starts with a separator and adds no word, so runs of separators
    // collapse: 'a, b' gives 'a' (cut 1), skips the blank (cut 0), then 'b' (npos).
    const size_t cut = list.find_first_of(", \t\r");
    if (cut != 0) words.emplace_back(list.substr(0, cut));
    list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
  }
  return words;
}

/* The source around a comment */

size_t LineStartBefore(std::string_view source, size_t offset) {
  while (offset > 0 && source[offset - 1] != '\n' && source[offset - 1] != '\r') --offset;
  return offset;
}

// Past the line break at `offset`, as Lua counts them: "\n", "\r", "\r\n", "\n\r".
size_t PastLineBreak(std::string_view source, size_t offset) {
  // At the end of the source there is no break to pass.
  if (offset >= source.size()) return offset;
  const char c = source[offset++];
  // The second character joins the break only when it is the other of '\n' and '\r', so '\r\n' and
  // '\n\r' are one break but '\n\n' is two.
  if (offset < source.size() && (source[offset] == '\n' || source[offset] == '\r') && source[offset] != c) ++offset;
  return offset;
}

// A comment alone on its line goes with its line; one after code goes
// with the blanks before it.
void PlaceRemoval(HeldComment& held, std::string_view source, bool trailing) {
  const size_t begin = held.range.begin;
  // A trailing comment never takes its line, since the code before it stays.
  if (!trailing) {
    const size_t lineStart = LineStartBefore(source, begin);
    // Only spaces and tabs before the comment make it stand alone; then the removal runs from the
    // line's start through the break after it, deleting the whole line.
    if (std::all_of(source.begin() + static_cast<std::ptrdiff_t>(lineStart),
                    source.begin() + static_cast<std::ptrdiff_t>(begin),
                    [](char c) { return c == ' ' || c == '\t'; })) {
      held.removeBegin = lineStart;
      held.removeEnd = PastLineBreak(source, held.range.end);
      return;
    }
  }
  // Otherwise the removal starts at the comment and backs over the spaces and tabs before it, so
  // 'x = 1  -- skribargs: ignore' leaves 'x = 1'; the line break stays.
  held.removeBegin = begin;
  while (held.removeBegin > 0 && (source[held.removeBegin - 1] == ' ' || source[held.removeBegin - 1] == '\t'))
    --held.removeBegin;
  held.removeEnd = held.range.end;
}

HeldComment Hold(std::string_view source, const SourceRange& comment, const Suppression& s, bool trailing) {
  HeldComment held;
  held.kind = s.kind;
  held.range = comment;
  held.appliesTo = trailing ? comment.line : comment.line + 1;
  held.words = s.words;
  // The parsed list offsets are relative to the comment text; adding the comment's begin makes
  // them source offsets for the edits.
  held.listBegin = comment.begin + s.listBegin;
  held.listEnd = comment.begin + s.listEnd;
  held.reason = s.reason;
  PlaceRemoval(held, source, trailing);
  // An enable gets no entries; it only closes disables, which TakeEnable records in closes.
  if (s.kind == SuppressionKind::kEnable) return held;
  // A bare list yields one entry with an empty code, standing for every code; named codes come
  // already unique from ParseSuppression.
  if (s.all) held.entries.push_back({});
  for (const std::string& code : s.codes) held.entries.push_back({code});
  // Every entry starts covering from the comment's line to the end of the file; Close lowers end
  // for a disable, and the line form is matched by appliesTo instead.
  for (HeldEntry& e : held.entries) {
    e.begin = comment.line;
    e.end = kLastLine;
  }
  return held;
}

/* Spans: ignore-file, and disable to enable */

size_t SilencedSoFar(const SuppressionState& state, const std::string& code) {
  // The empty code asks for the total over all codes, which an every-code entry must compare
  // against.
  if (code.empty()) return state.silenced;
  const auto it = state.silencedByCode.find(code);
  return it == state.silencedByCode.end() ? 0 : it->second;
}

// An EntryRef is (index into spans, index into that comment's entries); the returned reference is
// valid only until spans grows.
HeldEntry& EntryAt(SuppressionState& state, EntryRef ref) { return state.spans[ref.first].entries[ref.second]; }

void Close(SuppressionState& state, EntryRef ref, size_t enable, int line) {
  HeldEntry& e = EntryAt(state, ref);
  e.end = line;
  e.closed = true;
  e.closedBy = enable;
  // An entry already active is queued here to retire after its end line; one not yet active is
  // queued by Activate, so each entry enters ending once.
  if (e.active) state.ending.push({e.end, ref});
}

// An enable names codes to close, or none to close every open disable;
// the codes that close nothing are its problem.
std::vector<std::string> TakeEnable(SuppressionState& state, HeldComment& enable, const Suppression& s) {
  // The index the enable takes if stored, recorded as closedBy; it is stored only when it closes
  // something, so that index holds.
  const size_t index = state.spans.size();
  std::vector<std::string> problems;
  if (s.all) {
    // A bare enable closes every open disable of every code, including bare disables under the
    // empty key, recording an empty name for each.
    for (auto& [code, refs] : state.open) {
      for (const EntryRef& ref : refs) {
        Close(state, ref, index, enable.range.line);
        enable.closes.push_back(ref);
        enable.closesNamed.emplace_back();
      }
      refs.clear();
    }
    if (enable.closes.empty()) problems.emplace_back("an enable with no disable open before it");
  }
  // A named code closes only its most recent open disable, so nested disables of one code unwind
  // innermost first; a bare disable sits under the empty key, out of a named enable's reach.
  for (const std::string& code : s.codes) {
    std::vector<EntryRef>& refs = state.open[code];
    if (refs.empty()) {
      problems.push_back("an enable of " + Quoted(code) + " with no disable of " + Quoted(code) +
                         " open before it (a disable of every code ends at a bare enable)");
      continue;
    }
    Close(state, refs.back(), index, enable.range.line);
    enable.closes.push_back(refs.back());
    enable.closesNamed.push_back(code);
    refs.pop_back();
  }
  // An enable that closed nothing is dropped, so no span refers to it and no edit ever removes it.
  if (!enable.closes.empty()) state.spans.push_back(std::move(enable));
  return problems;
}

void Activate(SuppressionState& state, EntryRef ref) {
  HeldEntry& e = EntryAt(state, ref);
  e.active = true;
  // Snapshot of the span-silenced count for this entry's code; Retire compares against it to tell
  // whether any finding of that code was silenced by a span while the entry was active.
  e.silencedAtStart = SilencedSoFar(state, e.code);
  state.active[e.code].insert(ref);
  if (e.closed) state.ending.push({e.end, ref});
}

void Retire(SuppressionState& state, EntryRef ref) {
  HeldEntry& e = EntryAt(state, ref);
  // Retiring twice, or an entry never activated, changes nothing, which lets FinishSuppressions
  // retire every entry in turn.
  if (!e.active) return;
  e.active = false;
  e.used = e.used || SilencedSoFar(state, e.code) > e.silencedAtStart;
  state.active[e.code].erase(ref);
}

// The findings asked about have reached `line`: the spans that cover it
// are active, and those that ended before it are retired.
void Advance(SuppressionState& state, int line) {
  // Spans are in text order, so pending only moves forward; a span turns active once a finding at
  // or past its comment's line is asked about.
  for (; state.pending < state.spans.size() && state.spans[state.pending].range.line <= line; ++state.pending) {
    for (size_t i = 0; i < state.spans[state.pending].entries.size(); ++i) Activate(state, {state.pending, i});
  }
  while (!state.ending.empty() && state.ending.top().first < line) {
    Retire(state, state.ending.top().second);
    state.ending.pop();
  }
}

// The span that silences a code now, the innermost; null when none does.
const HeldComment* CoveringSpan(const SuppressionState& state, std::string_view code) {
  // Checks the finding's code and the every-code key and keeps the larger EntryRef; refs order by
  // comment index first, so the latest comment in the text wins and gives the reason.
  const EntryRef* latest = nullptr;
  for (const std::string_view key : {code, std::string_view()}) {
    const auto it = state.active.find(key);
    if (it != state.active.end() && !it->second.empty() && (latest == nullptr || *it->second.rbegin() > *latest))
      latest = &*it->second.rbegin();
  }
  return latest == nullptr ? nullptr : &state.spans[latest->first];
}

bool TurnedOff(const SuppressionState& state, std::string_view code) {
  return std::find(state.off.begin(), state.off.end(), code) != state.off.end();
}

/* Deciding: what silenced nothing, and the edit that removes it */

SourceRange RangeAt(const HeldComment& held, size_t begin, size_t end, int endLine, int endColumn) {
  // Derives the column of begin by the byte distance back from the comment: a comment at column 9
  // whose removal starts 3 bytes earlier gives column 6, clamped at 1.
  const int column = held.range.column - static_cast<int>(held.range.begin - begin);
  return {begin, end, held.range.line, std::max(column, 1), endLine, endColumn};
}

// The whole comment, or the codes not kept from its list.
TextEdit RemovalEdit(const HeldComment& held, const std::vector<std::string>& removed, bool whole) {
  if (whole) {
    // When the removal took the line break, the edit ends at column 1 of the next line.
    const bool withLine = held.removeEnd > held.range.end;
    return {RangeAt(held, held.removeBegin, held.removeEnd, withLine ? held.range.line + 1 : held.range.endLine,
                    withLine ? 1 : held.range.endColumn),
            ""};
  }
  std::string list;
  // Rebuilds the list from the words as written, dropping each word equal to a removed code and
  // joining the rest with ', '; unknown words stay, and only the list's span is replaced.
  for (const std::string& w : held.words) {
    if (std::find(removed.begin(), removed.end(), w) != removed.end()) continue;
    list += (list.empty() ? "" : ", ") + w;
  }
  const int endColumn = held.range.column + static_cast<int>(held.listEnd - held.range.begin);
  return {RangeAt(held, held.listBegin, held.listEnd, held.range.line, endColumn), list};
}

std::string CodesText(const std::vector<std::string>& codes) {
  std::string out;
  // Joins with commas and ' or ' before the last: {a, b, c} gives 'a' (i 0), ', b' (i 1), ' or c'
  // (i 2).
  for (size_t i = 0; i < codes.size(); ++i) out += (i == 0 ? "" : i + 1 == codes.size() ? " or " : ", ") + codes[i];
  return out;
}

std::string Where(const HeldComment& held, int end) {
  // A line comment reports the line it governs, the others the line they stand on.
  const std::string from = std::to_string(held.kind == SuppressionKind::kLine ? held.appliesTo : held.range.line);
  if (held.kind == SuppressionKind::kLine) return "on line " + from;
  if (end == kLastLine) return "from line " + from + " to the end of the file";
  return "from line " + from + " to line " + std::to_string(end);
}

Finding UnusedNote(const SuppressionState& state, const HeldComment& held, const std::vector<std::string>& removed,
                   bool whole, int end) {
  Finding note;
  note.code = kUnusedSuppression;
  note.range = held.range;
  // The note is made even when unused-suppression is turned off, only marked silenced.
  note.silenced = TurnedOff(state, kUnusedSuppression);
  // A single empty code is a bare list's entry, so the message names no code.
  const bool every = removed.size() == 1 && removed.front().empty();
  std::string what = "the suppression";
  if (!whole) {
    std::string list;
    for (const std::string& code : removed) list += (list.empty() ? "" : ", ") + code;
    what = "'" + list + "' in the suppression";
  }
  note.message = what + " silences nothing: no " + (every ? std::string() : CodesText(removed) + " ") + "warning " +
                 Where(held, end);
  note.fix.push_back(RemovalEdit(held, removed, whole));
  return note;
}

// The entries that silenced nothing: their codes, "" for every code.
std::vector<std::string> UnusedCodes(const HeldComment& held, int* end) {
  // The caller starts *end at 0; it ends as the latest end among the unused entries, which Where
  // uses for a span's range.
  std::vector<std::string> codes;
  for (const HeldEntry& e : held.entries) {
    if (e.used) continue;
    codes.push_back(e.code);
    *end = std::max(*end, e.end);
  }
  return codes;
}

// An enable goes when every span it closed goes; else only the codes it
// named for spans that go. Empty text and range: it stays as it is.
std::optional<TextEdit> EnableEdit(const SuppressionState& state, const HeldComment& enable) {
  // A closed span goes when its entry was never used; a bare enable's entries add no name, so they
  // go only with the whole comment.
  std::vector<std::string> removed;
  size_t going = 0;
  for (size_t k = 0; k < enable.closes.size(); ++k) {
    const HeldEntry& e = state.spans[enable.closes[k].first].entries[enable.closes[k].second];
    if (e.used) continue;
    ++going;
    if (!enable.closesNamed[k].empty()) removed.push_back(enable.closesNamed[k]);
  }
  // If every span it closed goes, the enable goes whole; if none of the going ones was named, it
  // stays unchanged.
  if (going == enable.closes.size()) return RemovalEdit(enable, removed, true);
  if (removed.empty()) return std::nullopt;
  return RemovalEdit(enable, removed, false);
}

}  // namespace

std::optional<Suppression> ParseSuppression(std::string_view comment, std::string* problem) {
  if (comment.size() > 2 && comment[2] == '[') return std::nullopt;  // a long comment
  // Index 2 skips the comment's two leading dashes, so the text passed in starts with '--'.
  size_t i = SkipBlanks(comment, 2);
  // substr clamps at the text's end, so a short comment simply fails the match.
  if (comment.substr(i, kDirective.size()) != kDirective) return std::nullopt;
  i = SkipBlanks(comment, i + kDirective.size());
  size_t wordEnd = comment.find_first_of(" \t\r", i);
  if (wordEnd == std::string_view::npos) wordEnd = comment.size();
  const std::string_view word = comment.substr(i, wordEnd - i);
  const auto known = std::find_if(std::begin(kDirectiveWords), std::end(kDirectiveWords),
                                  [word](const DirectiveWord& d) { return d.word == word; });
  // An unknown word makes a malformed suppression rather than a plain comment: the problem is set
  // and an empty Suppression returned, which TakeSuppression takes as naming nothing.
  if (known == std::end(kDirectiveWords)) {
    *problem =
        Quoted(TrimBlanks(comment.substr(i))) +
        " is no suppression: write '-- skribargs:' and ignore, ignore-file, disable or enable, then the codes if "
        "any";
    return Suppression{};
  }
  Suppression s;
  s.kind = known->kind;
  // The reason starts at the first '--' after the directive word, and the list stops there.
  const size_t dashes = comment.find("--", wordEnd);
  const size_t listStop = dashes == std::string_view::npos ? comment.size() : dashes;
  if (dashes != std::string_view::npos) s.reason = std::string(TrimBlanks(comment.substr(dashes + 2)));
  s.listBegin = SkipBlanks(comment, wordEnd);
  if (s.listBegin > listStop) s.listBegin = listStop;
  s.listEnd = listStop;
  while (s.listEnd > s.listBegin && IsBlank(comment[s.listEnd - 1])) --s.listEnd;
  // An empty list puts both ends on the directive word's end, which makes all true below.
  if (s.listEnd == s.listBegin) s.listBegin = s.listEnd = wordEnd;
  s.words = SplitWords(comment.substr(s.listBegin, s.listEnd - s.listBegin));
  // all holds only for an empty list; a list of unknown words alone is not all, and its words stay
  // for the edit.
  s.all = s.listEnd == s.listBegin;
  // Only the first bad word's problem is kept, and a code written twice is named once in codes.
  for (const std::string& w : s.words) {
    if (!IsCommentCode(w)) {
      if (problem->empty()) *problem = WhyNotSilenceable(w);
    } else if (std::find(s.codes.begin(), s.codes.end(), w) == s.codes.end()) {
      s.codes.push_back(w);
    }
  }
  // Reached by a list of separators alone, such as '-- skribargs: ignore ,'.
  if (!s.all && s.words.empty()) *problem = "the suppression names no code";
  return s;
}

bool Silences(const Suppression& s, std::string_view code) {
  return s.all || std::find(s.codes.begin(), s.codes.end(), code) != s.codes.end();
}

bool IsCommentCode(std::string_view code) {
  return IsHazardCode(code) || std::find(kNoteCodes.begin(), kNoteCodes.end(), code) != kNoteCodes.end();
}

bool IsSwitchableCode(std::string_view code) { return IsCommentCode(code) || code == kUnusedSuppression; }

std::string CodeList(bool switchable) {
  std::string out;
  // Order is the hazards, the note codes, then unused-suppression when switchable; CodesTurnedOff
  // splits this very text back into codes.
  for (SkribHazard h :
       {SkribHazard::kReversedMissed, SkribHazard::kImplausible, SkribHazard::kAmbiguous, SkribHazard::kNotInteger,
        SkribHazard::kNarrowed, SkribHazard::kAdjusted, SkribHazard::kIgnoredArgument})
    out += (out.empty() ? "" : ", ") + std::string(SkribHazardCode(h));
  for (const std::string_view code : kNoteCodes) out.append(", ").append(code);
  if (switchable) out.append(", ").append(kUnusedSuppression);
  return out;
}

bool CodesTurnedOff(const std::vector<std::string>& ignored, const std::vector<std::string>& only,
                    std::vector<std::string>* off, std::string* error) {
  // Every code of both lists is checked before off is touched, so on failure off keeps its old
  // contents.
  for (const std::vector<std::string>* list : {&ignored, &only}) {
    for (const std::string& code : *list) {
      if (IsSwitchableCode(code)) continue;
      *error = code == kBadSuppression ? "'bad-suppression' cannot be turned off: mend the suppression it is about"
                                       : "unknown code " + Quoted(code) + ": the codes are " + CodeList(true);
      return false;
    }
  }
  off->clear();
  // A code is off when ignored, or when an only list is given and lacks it; an empty only list
  // turns nothing off, while only {x} turns off every other switchable code, unused-suppression
  // included.
  for (const std::string& code : SplitWords(CodeList(true))) {
    const bool ignoredCode = std::find(ignored.begin(), ignored.end(), code) != ignored.end();
    const bool notOnly = !only.empty() && std::find(only.begin(), only.end(), code) == only.end();
    if (ignoredCode || notOnly) off->push_back(code);
  }
  return true;
}

std::vector<std::string> TakeSuppression(SuppressionState& state, std::string_view source, const SourceRange& comment,
                                         const Suppression& s, bool trailing) {
  HeldComment held = Hold(source, comment, s, trailing);
  if (s.kind == SuppressionKind::kEnable) return TakeEnable(state, held, s);
  if (held.entries.empty()) return {};  // it names nothing it can silence: its problem says so
  if (s.kind == SuppressionKind::kLine) {
    // upper_bound puts the comment after those governing the same line, keeping lines sorted by
    // appliesTo with ties in text order for SilenceFinding's lower_bound.
    const auto at = std::upper_bound(state.lines.begin(), state.lines.end(), held.appliesTo,
                                     [](int line, const HeldComment& c) { return line < c.appliesTo; });
    state.lines.insert(at, std::move(held));
    return {};
  }
  const size_t index = state.spans.size();
  // Each disable entry is pushed on the open stack of its code, '' for a bare list, for TakeEnable
  // to pop; ignore-file entries are never opened, so they run to the file's end.
  if (s.kind == SuppressionKind::kDisable)
    for (size_t i = 0; i < held.entries.size(); ++i) state.open[held.entries[i].code].push_back({index, i});
  state.spans.push_back(std::move(held));
  return {};
}

void SilenceFinding(SuppressionState& state, Finding& f, int line) {
  if (f.code == kBadSuppression || f.code == kUnusedSuppression) return;  // no comment hides its own fault
  // Advance first, so the active sets match this line.
  Advance(state, line);
  const std::string* reason = nullptr;
  // Every line comment governing this line is checked, and each matching entry marked used even
  // when an earlier one already silenced the finding.
  const auto first = std::lower_bound(state.lines.begin(), state.lines.end(), line,
                                      [](const HeldComment& c, int l) { return c.appliesTo < l; });
  for (auto it = first; it != state.lines.end() && it->appliesTo == line; ++it) {
    for (HeldEntry& e : it->entries) {
      if (!e.code.empty() && e.code != f.code) continue;
      e.used = true;
      f.silenced = true;
      if (reason == nullptr && !it->reason.empty()) reason = &it->reason;
    }
  }
  // Only span silencing is counted, per code and in total, since Retire reads a span's use from
  // these counts.
  if (const HeldComment* span = CoveringSpan(state, f.code)) {
    ++state.silencedByCode[f.code];
    ++state.silenced;
    f.silenced = true;
    if (reason == nullptr && !span->reason.empty()) reason = &span->reason;
  }
  // A turned-off code still goes to the comments first, so their entries count as used and are not
  // reported unused.
  if (TurnedOff(state, f.code)) f.silenced = true;
  // The first line comment with a reason wins, then the covering span's.
  if (reason != nullptr) f.reason = *reason;
}

void FinishSuppressedLines(SuppressionState& state, int line, std::vector<Finding>& unused) {
  // Line comments for lines before `line` can match nothing more when findings come in line order;
  // each is decided once and dropped.
  while (!state.lines.empty() && state.lines.front().appliesTo < line) {
    const HeldComment& held = state.lines.front();
    int end = 0;
    const std::vector<std::string> codes = UnusedCodes(held, &end);
    // When every entry is unused the whole comment goes; otherwise only the unused codes are cut
    // from its list.
    if (!codes.empty()) unused.push_back(UnusedNote(state, held, codes, codes.size() == held.entries.size(), end));
    state.lines.pop_front();
  }
}

void FinishSuppressions(SuppressionState& state, std::vector<Finding>& unused) {
  // kLastLine decides every remaining line comment.
  FinishSuppressedLines(state, kLastLine, unused);
  // Retiring every entry settles used from the counts for entries still active at the file's end.
  for (size_t c = 0; c < state.spans.size(); ++c)
    for (size_t e = 0; e < state.spans[c].entries.size(); ++e) Retire(state, {c, e});
  std::vector<bool> attached(state.spans.size(), false);  // an enable's edit goes with one note
  for (const HeldComment& held : state.spans) {
    // Enables hold no entries; they go along with the notes of the disables they closed.
    if (held.kind == SuppressionKind::kEnable) continue;
    int end = 0;
    const std::vector<std::string> codes = UnusedCodes(held, &end);
    if (codes.empty()) continue;
    Finding note = UnusedNote(state, held, codes, codes.size() == held.entries.size(), end);
    for (const HeldEntry& e : held.entries) {
      // Each enable's edit joins the first note of an unused disable it closed, so its removal is
      // offered once.
      if (e.used || !e.closed || attached[e.closedBy]) continue;
      attached[e.closedBy] = true;
      if (std::optional<TextEdit> edit = EnableEdit(state, state.spans[e.closedBy])) note.fix.push_back(*edit);
    }
    unused.push_back(std::move(note));
  }
}
