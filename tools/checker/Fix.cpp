#include "Fix.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "Suppression.h"

namespace {

/*
** {======================================================
** Planning one call
** =======================================================
*/

std::string_view TextOf(std::string_view source, const SourceRange& r) {
  return source.substr(r.begin, r.end - r.begin);
}

// The text between two arguments: the comma and the blanks around it.
std::vector<std::string_view> GapsOf(const CallSite& site, std::string_view source) {
  std::vector<std::string_view> gaps;
  for (size_t i = 1; i < site.arguments.size(); ++i) {
    const size_t from = site.arguments[i - 1].end;
    gaps.push_back(source.substr(from, site.arguments[i].begin - from));
  }
  return gaps;
}

// The gaps the forward call is written with: as many as it needs, those
// that break lines kept first so that the call keeps its lines; ", " where
// the call had too few.
std::vector<std::string_view> ChooseGaps(std::vector<std::string_view> gaps, size_t needed) {
  while (gaps.size() > needed) {
    const auto flat = std::find_if(
        gaps.begin(), gaps.end(), [](std::string_view g) { return g.find_first_of("\n\r") == std::string_view::npos; });
    gaps.erase(flat != gaps.end() ? flat : gaps.begin());
  }
  while (gaps.size() < needed) gaps.emplace_back(", ");
  return gaps;
}

// Where in the reversed order the field is read; npos when it is not.
size_t PositionOf(const std::vector<OrderSlot>& order, std::string_view field) {
  for (size_t i = 0; i < order.size(); ++i)
    if (field == order[i].field) return i;
  return std::string_view::npos;
}

// The forward argument text: each argument moved to the position its field
// has in the forward order (party items' flag feeds no field and goes); a
// field the call did not give is written as the value the reader used.
// Nullopt with why when an argument would be lost.
std::optional<std::string> ForwardText(const CheckedCall& call, std::string_view source, std::string* why) {
  const std::vector<SourceRange>& args = call.site.arguments;
  const std::vector<OrderSlot> reversed = ReadingOrder(call.site.reader, true, args.size());
  const std::vector<OrderSlot> forward = ReadingOrder(call.site.reader, false, reversed.size());
  if (args.size() > reversed.size()) {
    *why = "argument " + std::to_string(reversed.size() + 1) + " is not read in the reversed order and would be lost";
    return std::nullopt;
  }
  const std::vector<std::string_view> gaps = ChooseGaps(GapsOf(call.site, source), forward.size() - 1);
  std::string text;
  for (size_t i = 0; i < forward.size(); ++i) {
    if (i > 0) text.append(gaps[i - 1]);
    const size_t from = PositionOf(reversed, forward[i].field);
    if (from < args.size()) {
      text.append(TextOf(source, args[from]));
      continue;
    }
    const RecordField* used = FindField(call.reading.fields, forward[i].field);
    if (used == nullptr) {
      *why = std::string("the record has no ") + forward[i].field;
      return std::nullopt;
    }
    text += std::to_string(used->value);
  }
  return text;
}

// The first field that reads otherwise, as "shape=255 instead of 641";
// empty when the records agree. `reversed` is left to the caller.
std::string FieldDifference(const std::vector<RecordField>& before, const std::vector<RecordField>& after) {
  for (const RecordField& b : before) {
    if (std::string_view(b.name) == "reversed") continue;
    const RecordField* a = FindField(after, b.name);
    if (a == nullptr) return std::string("no ") + b.name;
    if (a->value != b.value)
      return std::string(b.name) + "=" + std::to_string(a->value) + " instead of " + std::to_string(b.value);
  }
  return {};
}

bool IsOrderWarning(SkribHazard h) { return IsOrderCode(SkribHazardCode(h)); }

// Why the forward reading does not prove the rewrite; empty when it does.
std::string WhyNotProven(const Explained& before, const Explained& after) {
  if (!after.ok)
    return "the forward call cannot be read: " +
           (after.error.empty() ? std::string("an argument is not constant there") : after.error);
  if (after.reader != before.reader) return "the forward call would be read by another reader";
  const std::string diff = FieldDifference(before.fields, after.fields);
  if (!diff.empty()) return "the forward call would read " + diff;
  if (after.reversed) return "the forward call would itself be read reversed";
  for (const SkribFinding& f : after.findings)
    if (IsOrderWarning(f.hazard)) return std::string("the forward call would raise ") + SkribHazardCode(f.hazard);
  return {};
}

FixPlan Refuse(std::string why) { return {false, std::move(why), {}}; }

/* }====================================================== */

/*
** {======================================================
** Rewriting and proving a file
** =======================================================
*/

// The source's bytes [begin, end) replaced by texts[textBegin, textEnd):
// one buffer holds every edit's text, as a file may have many.
struct Edit {
  size_t begin = 0;
  size_t end = 0;
  size_t textBegin = 0;
  size_t textEnd = 0;
};

// Edits in the source's order that do not overlap.
std::string ApplyEdits(std::string_view source, const std::deque<Edit>& edits, std::string_view texts) {
  std::string out;
  out.reserve(source.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(source.substr(at, e.begin - at));
    out.append(texts.substr(e.textBegin, e.textEnd - e.textBegin));
    at = e.end;
  }
  out.append(source.substr(at));
  return out;
}

// What the proof compares of each call, kept small: a file may hold
// hundreds of thousands of calls.
struct CallReading {
  size_t nameHash = 0;
  int line = 0;
  int column = 0;
  const char* skipped = nullptr;
  Reader reader = Reader::kPartyItems;
  std::array<int32_t, 6> values{};  // the record's fields but `reversed`, in order
  size_t count = 0;
  size_t silenced = 0;  // findings silenced
  bool reversed = false;
  bool fixed = false;
};

CallReading ReadingOf(const CheckedCall& c) {
  CallReading r;
  r.nameHash = std::hash<std::string_view>{}(c.site.name);
  r.line = c.site.nameRange.line;
  r.column = c.site.nameRange.column;
  r.skipped = c.skipped;
  r.reader = c.reading.reader;
  r.reversed = c.reading.reversed;
  for (const RecordField& f : c.reading.fields)
    if (std::string_view(f.name) != "reversed" && r.count < r.values.size()) r.values[r.count++] = f.value;
  r.silenced = static_cast<size_t>(
      std::count_if(c.findings.begin(), c.findings.end(), [](const Finding& f) { return f.silenced; }));
  return r;
}

bool SameRecord(const CallReading& a, const CallReading& b) {
  return a.reader == b.reader && a.count == b.count && a.values == b.values;
}

// "count=1 shape=641 quality=255 frame=-359", the order left out.
std::string FieldsText(const Explained& reading) {
  std::string text;
  for (const RecordField& f : reading.fields) {
    if (std::string_view(f.name) == "reversed") continue;
    if (!text.empty()) text += ' ';
    text += std::string(f.name) + "=" + std::to_string(f.value);
  }
  return text;
}

// Why the rewritten call reads otherwise than the call it replaced; empty
// when it reads the same, forward if it was fixed.
std::string WhyReadsOtherwise(const CallReading& before, const CheckedCall& after) {
  if (before.nameHash != std::hash<std::string_view>{}(after.site.name)) return "it is no longer the same call";
  const std::string_view skippedBefore = before.skipped != nullptr ? before.skipped : "";
  const std::string_view skippedAfter = after.skipped != nullptr ? after.skipped : "";
  if (skippedBefore != skippedAfter)
    return after.skipped != nullptr ? "it would be skipped: " + std::string(after.skipped) : "it would be read";
  if (before.skipped != nullptr) return {};
  const CallReading now = ReadingOf(after);
  if (!SameRecord(now, before)) return "it would read " + FieldsText(after.reading);
  if (now.reversed != (before.reversed && !before.fixed)) return "its order would read otherwise";
  if (!before.fixed && now.silenced != before.silenced) return "its warnings would be silenced otherwise";
  return {};
}

// The calls of a source as read, and the edits that fix the reversed ones
// and remove the suppressions that silence nothing.
struct Plan {
  FileCheck status;
  std::deque<CallReading> calls;  // a deque grows without copying what it holds
  std::deque<Edit> edits;
  std::vector<Edit> removals;  // in no order
  std::string texts;           // the edits' texts
  std::vector<RefusedFix> refused;
  size_t removed = 0;  // suppressions removed
};

// An unused suppression's removal, never into a byte order mark (the scan
// sees it blanked, as the start of the first line).
void TakeRemoval(const Finding& note, std::string_view source, std::vector<Edit>& removals, std::string& texts) {
  const size_t header = source.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (const TextEdit& e : note.fix) {
    removals.push_back(
        {std::max(e.range.begin, header), std::max(e.range.end, header), texts.size(), texts.size() + e.text.size()});
    texts += e.text;
  }
}

bool IsRemovable(const Finding& note) { return note.code == kUnusedSuppression && !note.silenced; }

// The removals joined to the calls' edits, in the source's order; one that
// overlaps another edit is left for a later run.
std::deque<Edit> Merged(std::deque<Edit> edits, std::vector<Edit> removals) {
  std::sort(removals.begin(), removals.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::deque<Edit> out;
  size_t r = 0;
  for (size_t c = 0; c <= edits.size(); ++c) {
    const size_t stop = c < edits.size() ? edits[c].begin : std::numeric_limits<size_t>::max();
    for (; r < removals.size() && removals[r].begin < stop; ++r) {
      const bool fits = (out.empty() || removals[r].begin >= out.back().end) &&
                        (c == edits.size() || removals[r].end <= edits[c].begin);
      if (fits) out.push_back(removals[r]);
    }
    if (c < edits.size()) out.push_back(edits[c]);
  }
  return out;
}

void TakeCall(const CheckedCall& c, Plan& plan) {
  CallReading reading = ReadingOf(c);
  if (c.fix) {
    const SourceRange& args = c.site.argsRange;
    const bool overlaps = !plan.edits.empty() && args.begin < plan.edits.back().end;
    if (c.fix->fixable && !overlaps) {
      plan.edits.push_back({args.begin, args.end, plan.texts.size(), plan.texts.size() + c.fix->newArgs.size()});
      plan.texts += c.fix->newArgs;
      reading.fixed = true;
    } else {
      plan.refused.push_back(
          {reading.line, reading.column, c.site.name, overlaps ? "it overlaps another rewrite" : c.fix->why});
    }
  }
  plan.calls.push_back(reading);
}

Plan PlanSource(std::string_view source, const CheckSettings& settings) {
  Plan plan;
  CheckSettings planning = settings;
  planning.planFixes = true;
  planning.everyCall = false;  // no record text is needed
  CheckOutput out;
  out.call = [&plan](const CheckedCall& c) { TakeCall(c, plan); };
  out.note = [&plan, source](const Finding& note) {
    if (!IsRemovable(note)) return;
    TakeRemoval(note, source, plan.removals, plan.texts);
    ++plan.removed;
  };
  plan.status = CheckSource(source, planning, out);
  return plan;
}

// The rewritten text compiles and every call reads as it did: calls are
// compared as they come, nothing of the new text's calls is kept. The
// suppressions that the rewrite left silencing nothing go to `unused`.
std::string WhyNotSame(const std::deque<CallReading>& before, std::string_view after, const CheckSettings& settings,
                       std::vector<Finding>* unused) {
  CheckSettings plain = settings;
  plain.planFixes = false;
  plain.everyCall = false;
  plain.survey = nullptr;  // made for the text before
  size_t next = 0;
  std::string why;
  CheckOutput out;
  out.call = [&](const CheckedCall& c) {
    if (!why.empty() || next++ >= before.size()) return;
    const CallReading& b = before[next - 1];
    why = WhyReadsOtherwise(b, c);
    if (!why.empty())
      why = "after the rewrite, " + c.site.name + " at line " + std::to_string(b.line) + ", column " +
            std::to_string(b.column) + ": " + why;
  };
  out.note = [unused](const Finding& note) {
    if (unused != nullptr && IsRemovable(note)) unused->push_back(note);
  };
  const FileCheck status = CheckSource(after, plain, out);
  if (!status.ok)
    return "the rewritten text does not compile: line " + std::to_string(status.errorLine) + ": " + status.error;
  if (!why.empty()) return why;
  if (next != before.size())
    return "the rewritten text has " + std::to_string(next) + " calls, not " + std::to_string(before.size());
  return {};
}

/* }====================================================== */

/*
** {======================================================
** Line diffs
** =======================================================
*/

// Each line with its line end, if it has one ("\r\n" ends with its '\n').
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

enum class Op { kKeep, kRemove, kAdd };

// One line of a diff, with where it stands in each text: for a line only
// one text has, the other's index is that of its next line.
struct DiffLine {
  Op op;
  size_t a;
  size_t b;
};

// How far the search for the next line both texts share looks: a change
// longer than this on both sides is shown as all removed, then all added.
constexpr size_t kResyncWindow = 256;

// The nearest (removed, added) after which the texts agree again, by the
// fewest lines changed; at most the window on each side.
std::pair<size_t, size_t> NextAgreement(const std::vector<std::string_view>& a, size_t i,
                                        const std::vector<std::string_view>& b, size_t j) {
  const size_t restA = a.size() - i;
  const size_t restB = b.size() - j;
  for (size_t changed = 1; changed <= 2 * kResyncWindow; ++changed) {
    for (size_t removed = 0; removed <= changed; ++removed) {
      const size_t added = changed - removed;
      if (removed > kResyncWindow || added > kResyncWindow || removed >= restA || added >= restB) continue;
      if (a[i + removed] == b[j + added]) return {removed, added};
    }
  }
  return {std::min(restA, kResyncWindow), std::min(restB, kResyncWindow)};
}

// A common subsequence of lines, walked greedily: linear when the changes
// are short and far apart, as a rewrite's are. Not always the shortest
// diff, always a correct one.
std::vector<DiffLine> DiffLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<DiffLine> out;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out.push_back({Op::kKeep, i++, j++});
      continue;
    }
    const auto [removed, added] = NextAgreement(a, i, b, j);
    for (size_t k = 0; k < removed; ++k) out.push_back({Op::kRemove, i++, j});
    for (size_t k = 0; k < added; ++k) out.push_back({Op::kAdd, i, j++});
  }
  return out;
}

constexpr size_t kContext = 3;

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line);
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// "l,n" with 1-based lines; an empty range names the line before it.
std::string RangeText(size_t first, size_t count) {
  return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

// One hunk: the diff lines [from, to), which start and end with context.
void AppendHunk(std::string& out, std::span<const DiffLine> hunk, const std::vector<std::string_view>& a,
                const std::vector<std::string_view>& b) {
  size_t countA = 0;
  size_t countB = 0;
  for (const DiffLine& d : hunk) {
    if (d.op != Op::kAdd) ++countA;
    if (d.op != Op::kRemove) ++countB;
  }
  out += "@@ -" + RangeText(hunk.front().a, countA) + " +" + RangeText(hunk.front().b, countB) + " @@\n";
  for (const DiffLine& d : hunk) {
    if (d.op == Op::kKeep) AppendLine(out, ' ', a[d.a]);
    if (d.op == Op::kRemove) AppendLine(out, '-', a[d.a]);
    if (d.op == Op::kAdd) AppendLine(out, '+', b[d.b]);
  }
}

// Where the hunk that holds the change at `first` ends: it goes on while
// the next change is within twice the context, and keeps the context after.
size_t HunkEnd(const std::vector<DiffLine>& diff, size_t first) {
  size_t end = first;
  size_t kept = 0;
  for (; end < diff.size() && kept <= 2 * kContext; ++end) kept = diff[end].op == Op::kKeep ? kept + 1 : 0;
  return end - (kept > kContext ? kept - kContext : 0);
}

// A byte that makes git quote a name: a control character, a quote, a
// backslash, or one of a multi-byte (or not UTF-8) character.
bool NeedsQuoting(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7f; }

// The escape git writes for a byte that needs quoting: \t and its kin by
// name, any other as three octal digits.
std::string EscapeFor(unsigned char c) {
  if (c >= '\a' && c <= '\r') return std::string{'\\', "abtnvfr"[c - '\a']};  // \a to \r are 7 to 13
  if (c == '"' || c == '\\') return std::string{'\\', static_cast<char>(c)};
  return std::string{'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                     static_cast<char>('0' + (c & 7))};
}

// "PREFIX/NAME" as git writes it in a header, so that patch and git apply
// read the name back: quoted with C escapes when a byte needs it, and
// followed by a tab when it holds a space, so that patch does not end the
// name there.
std::string HeaderName(std::string_view prefix, std::string_view name) {
  const std::string plain = std::string(prefix) + std::string(name);
  const bool quote =
      std::any_of(name.begin(), name.end(), [](char c) { return NeedsQuoting(static_cast<unsigned char>(c)); });
  if (!quote) return name.find(' ') != std::string_view::npos ? plain + "\t" : plain;
  std::string out = "\"";
  for (const char c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsQuoting(byte))
      out += EscapeFor(byte);
    else
      out += c;
  }
  return out + "\"";
}

/* }====================================================== */

}  // namespace

bool IsOrderCode(std::string_view code) {
  return code == SkribHazardCode(SkribHazard::kAmbiguous) || code == SkribHazardCode(SkribHazard::kReversedMissed) ||
         code == SkribHazardCode(SkribHazard::kImplausible);
}

FixPlan PlanFix(const CheckedCall& call, std::string_view source, const ArgumentRereader& reread) {
  if (call.skipped != nullptr || !call.reading.ok || !call.reading.reversed)
    return Refuse("the call is not read reversed");
  if (!call.site.parenthesised) return Refuse("the call has no parentheses to rewrite");
  if (call.site.commentInside) return Refuse("a comment lies inside the parentheses");
  std::string why;
  std::optional<std::string> text = ForwardText(call, source, &why);
  if (!text) return Refuse(std::move(why));
  why = WhyNotProven(call.reading, reread(*text));
  if (!why.empty()) return Refuse(std::move(why));
  return {true, {}, std::move(*text)};
}

// A suppression that silenced only the warning of a call the rewrite
// mended silences nothing after it: it goes in the same run, proven again,
// so that one run reaches what a second would.
void RemoveUnusedAfter(const Plan& plan, std::vector<Finding>& unused, const CheckSettings& settings, FileFix& out) {
  std::vector<Edit> removals;
  std::string texts;
  for (const Finding& note : unused) TakeRemoval(note, out.text, removals, texts);
  const std::deque<Edit> edits = Merged({}, std::move(removals));
  std::string after = ApplyEdits(out.text, edits, texts);
  if (!WhyNotSame(plan.calls, after, settings, nullptr).empty()) return;  // left for the next run
  out.text = std::move(after);
  out.removed += unused.size();
}

FileFix FixSource(std::string_view source, const CheckSettings& settings) {
  FileFix out;
  Plan plan = PlanSource(source, settings);
  out.refused = std::move(plan.refused);
  if (!plan.status.ok) {
    out.errorLine = plan.status.errorLine;
    out.error = plan.status.error;
  } else if (!plan.edits.empty() || !plan.removals.empty()) {
    const size_t calls = plan.edits.size();
    const std::deque<Edit> edits = Merged(std::move(plan.edits), std::move(plan.removals));
    std::string after = ApplyEdits(source, edits, plan.texts);
    std::vector<Finding> unused;
    out.error = WhyNotSame(plan.calls, after, settings, &unused);
    if (out.error.empty()) {
      out.ok = true;
      out.text = std::move(after);
      out.fixed = calls;
      out.removed = plan.removed;
      if (!unused.empty()) RemoveUnusedAfter(plan, unused, settings, out);
      return out;
    }
  } else {
    out.ok = true;
  }
  out.text = std::string(source);  // the text as it was: nothing to fix, or nothing proven
  return out;
}

std::string UnifiedDiff(const std::string& path, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<DiffLine> diff = DiffLines(a, b);
  std::string out = "--- " + HeaderName("a/", path) + "\n+++ " + HeaderName("b/", path) + "\n";
  size_t k = 0;
  while (k < diff.size()) {
    while (k < diff.size() && diff[k].op == Op::kKeep) ++k;
    if (k == diff.size()) break;
    const size_t from = k - std::min(k, kContext);
    const size_t to = HunkEnd(diff, k);
    AppendHunk(out, std::span<const DiffLine>(diff).subspan(from, to - from), a, b);
    k = to;
  }
  return out;
}
