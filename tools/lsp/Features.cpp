/*
 * Builds the editor features from checked calls: diagnostics, hovers, inlay hints, signature help
 * and code actions, each working from the calls of a document's readings and a byte offset or
 * range. Diagnostics collect in a DiagnosticList while calls and notes arrive, and are trimmed as
 * the list grows. DiagnosticsOf finishes the list: if the text did not compile it gives one error
 * instead, and past kMaxDiagnostics it adds a closing entry that counts the rest. Hovers and
 * signature help take the innermost call around an offset, and inlay hints and code actions take
 * the calls meeting a range, up to their caps. FixAllAction rewrites the whole text but sends only
 * the part that changed.
 */
#include "Features.h"

#include <algorithm>
#include <set>
#include <utility>

#include "Fix.h"
#include "LuaLexer.h"
#include "Text.h"

namespace {

bool Meets(const SourceRange& r, size_t begin, size_t end) { return r.begin <= end && begin <= r.end; }

// The call's name leads the message, as in "name: message". The severity stays at the Diagnostic
// default.
Diagnostic DiagnosticOf(const CheckedCall& call, const Finding& f) {
  Diagnostic d;
  d.begin = f.range.begin;
  d.end = f.range.end;
  d.code = f.code;
  d.message = call.site.name + ": " + f.message;
  return d;
}

/* Text for hovers */

// An argument's text on one line, cut after 60 bytes.
std::string OneLine(std::string_view s) {
  // Blanks at the start are dropped, and each run of blanks in the text becomes one space.
  std::string out;
  for (const char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
    if (out.size() >= 60) return out + "...";
  }
  return out;
}

// Markdown inline code that shows any text: the fence is longer than any
// run of backticks inside it. In plain text, the text itself.
std::string Code(std::string_view s, bool markdown) {
  if (!markdown) return std::string(s);
  // The fence is one backtick longer than the longest run, so "a``b" gets a fence of three.
  size_t longest = 0;
  for (size_t run = 0, i = 0; i < s.size(); ++i) {
    run = s[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A code span drops one space at each end, so the padding keeps a backtick at the edge of the
  // text from joining the fence.
  const bool pad = !s.empty() && (s.front() == '`' || s.back() == '`');
  return fence + (pad ? " " : "") + std::string(s) + (pad ? " " : "") + fence;
}

std::string Labels(const std::vector<OrderSlot>& order) {
  std::string out;
  for (const OrderSlot& slot : order) out += (out.empty() ? "" : ", ") + std::string(slot.label);
  return out;
}

// What the argument at position i feeds: "frame = -359", "flag (feeds no
// field)", or "not read".
std::string Feeds(const Explained& reading, const std::vector<OrderSlot>& order, size_t i) {
  // Arguments past the slots of the order are not read.
  if (i >= order.size()) return "not read";
  const RecordField* field = FindField(reading.fields, order[i].field);
  if (field == nullptr) return std::string(order[i].label) + " (feeds no field)";
  return std::string(order[i].label) + " = " + std::to_string(field->value);
}

// The call's name, and the reader it calls when the name is another.
std::string Title(const CheckedCall& call, bool markdown) {
  const std::string reader = ReaderName(call.site.reader);
  const std::string bold = markdown ? "**" : "";
  return bold + call.site.name + bold + (call.site.name == reader ? "" : " (" + reader + ")");
}

std::string ReadCallHover(std::string_view text, const CheckedCall& call, bool markdown) {
  const auto code = [markdown](std::string_view s) { return Code(s, markdown); };
  const Explained& r = call.reading;
  // The order is the reader's order for this direction and this argument count, so slot i lines up
  // with argument i.
  const std::vector<OrderSlot> order = ReadingOrder(call.site.reader, r.reversed, call.site.arguments.size());
  std::string md = Title(call, markdown) + " is read " + (r.reversed ? "in the reversed order" : "forward") + ": " +
                   Labels(order) + "\n\n" + code(r.text) + "\n\n";
  for (size_t i = 0; i < call.site.arguments.size(); ++i) {
    const SourceRange& a = call.site.arguments[i];
    // Argument ranges are byte offsets into text. Silenced findings are listed below, marked as
    // such.
    md += "- " + code(OneLine(text.substr(a.begin, a.end - a.begin))) + " → " + Feeds(r, order, i) + "\n";
  }
  if (!call.constants.empty()) {
    md += "\nNamed values:\n";
    for (const std::string& c : call.constants) md += "- " + code(c) + "\n";
  }
  for (const Finding& f : call.findings) {
    md += f.silenced ? "\nsilenced " : "\nwarning ";
    md += code(f.code) + ": " + f.message + "\n";
  }
  if (call.fix && call.fix->fixable)
    md += "\nQuick fix: " + code(call.site.name + "(" + OneLine(call.fix->newArgs) + ")") + "\n";
  else if (call.fix)
    md += "\nNo quick fix: " + call.fix->why + "\n";
  return md;
}

std::string SkippedCallHover(const CheckedCall& call, bool markdown) {
  return Title(call, markdown) + " is not read here (" + call.skipped + "): " + call.reason + "\n";
}

/* Inlay hints */

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the argument's text, its blanks left out (as a named value's
// name is shown), uses the name: not as part of a longer name.
bool UsesName(std::string_view compact, std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = compact.find(name); at != std::string_view::npos; at = compact.find(name, at + 1)) {
    const size_t after = at + name.size();
    // A name preceded by '.' is a field of something else: "shapes.SWORD" is found in
    // "shapes.SWORD+1", but "SWORD" is not found in "x.SWORD". Each search restarts one byte on,
    // so every occurrence is tried.
    const bool startsName = at == 0 || (!IsNameByte(compact[at - 1]) && compact[at - 1] != '.');
    if (startsName && (after == compact.size() || !IsNameByte(compact[after]))) return true;
  }
  return false;
}

// What an argument feeds, then each named value it uses with where it is
// written: "shape = 641" and "shapes.SWORD = 641 (lib/shapes.lua:2)".
std::string HintTooltip(std::string_view argument, const CheckedCall& call, const std::vector<OrderSlot>& order,
                        size_t i) {
  std::string tooltip = Feeds(call.reading, order, i);
  if (call.constants.empty()) return tooltip;
  // Blanks are removed so that "shapes . SWORD" matches the name "shapes.SWORD".
  std::string compact;
  for (const char c : argument)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  for (const std::string& c : call.constants)
    if (UsesName(compact, std::string_view(c).substr(0, c.find(" = ")))) tooltip += "\n" + c;
  return tooltip;
}

/* Signature help */

const char* OrderDocumentation(Reader reader, size_t index) {
  if (index == 0) return "the forward order";
  switch (reader) {
    case Reader::kPartyItems:
      return "the reversed order: a flag (a boolean or a number of at most 1) first; the count 1 to 255";
    case Reader::kFindNearby:
      return "the reversed order: a leading mask of 0, or of 1 to 255 with a shape of 100 to 1023";
    default: return index == 1 ? "the reversed order" : "the reversed order without a quality, which becomes any";
  }
}

SignatureHelp HelpFor(std::string_view name, Reader reader) {
  SignatureHelp help;
  // One signature per order, in ReaderOrders' order, so the indexes match those OrderIndex
  // returns.
  const std::vector<std::vector<OrderSlot>> orders = ReaderOrders(reader);
  for (size_t i = 0; i < orders.size(); ++i) {
    Signature s;
    s.label = std::string(name) + "(" + Labels(orders[i]) + ")";
    for (const OrderSlot& slot : orders[i]) s.parameters.emplace_back(slot.label);
    s.documentation = OrderDocumentation(reader, i);
    help.signatures.push_back(std::move(s));
  }
  return help;
}

// The order a read call was read in, among the reader's orders.
size_t OrderIndex(const CheckedCall& call) {
  const std::vector<OrderSlot> read = ReadingOrder(call.site.reader, call.reading.reversed, call.site.arguments.size());
  const std::vector<std::vector<OrderSlot>> orders = ReaderOrders(call.site.reader);
  for (size_t i = 0; i < orders.size(); ++i) {
    // Orders are compared by label only. When none matches, the first (forward) order is taken.
    const bool same = std::equal(orders[i].begin(), orders[i].end(), read.begin(), read.end(),
                                 [](const OrderSlot& a, const OrderSlot& b) { return a.label == b.label; });
    if (same) return i;
  }
  return 0;
}

// A call the checker found, whose parentheses hold the offset.
std::optional<SignatureHelp> HelpFromCheckedCall(std::string_view text, const std::vector<CheckedCall>& calls,
                                                 size_t offset) {
  const CheckedCall* best = nullptr;
  size_t open = 0;
  for (const CheckedCall& call : calls) {
    const CallSite& site = call.site;
    // A candidate is a parenthesised call whose '(' comes after its name and before the offset,
    // with the offset inside the call. Of these, the one starting last is the innermost.
    if (!site.parenthesised || offset <= site.nameRange.end || offset >= site.callRange.end) continue;
    const size_t paren = text.find('(', site.nameRange.end);
    if (paren >= offset) continue;
    if (best == nullptr || site.callRange.begin >= best->site.callRange.begin) {
      best = &call;
      open = paren;
    }
  }
  if (best == nullptr) return std::nullopt;
  SignatureHelp help = HelpFor(best->site.name, best->site.reader);
  if (best->reading.ok) help.activeSignature = OrderIndex(*best);
  const std::vector<SourceRange>& args = best->site.arguments;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    // Commas are searched from the end of argument i, or from the '(' if that is later. In "f(a,
    // b" with the offset at the end, the comma at 3 lies before it, so parameter 1 is active.
    const size_t comma = text.find(',', std::max(args[i].end, open));
    if (comma < offset) help.activeParameter = i + 1;
  }
  return help;
}

// A call being typed, as the checker finds it.
std::optional<SignatureHelp> HelpFromTyping(std::string_view text, const CallNames& names, size_t offset) {
  const std::optional<TypedCall> typed = CallBeingTyped(text, names, offset);
  if (!typed) return std::nullopt;
  SignatureHelp help = HelpFor(typed->name, typed->reader);
  help.activeParameter = typed->argument;
  return help;
}

/* Diagnostics */

void SortDiagnostics(std::vector<Diagnostic>& list) {
  // Stable, so diagnostics that begin at the same offset keep the order they arrived in.
  std::stable_sort(list.begin(), list.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.begin < b.begin; });
}

// Calls and notes come each in the text's order, not merged: past twice the
// limit, the list is sorted and cut to one more than it (the first past the
// limit marks where the rest begin).
void TrimDiagnostics(DiagnosticList& list) {
  // Sorting waits until the list reaches twice the limit, so it runs only now and then. total
  // still counts every diagnostic.
  if (list.kept.size() < 2 * kMaxDiagnostics) return;
  SortDiagnostics(list.kept);
  list.kept.resize(kMaxDiagnostics + 1);
}

}  // namespace

// Silenced findings are neither counted nor kept.
void AddCallDiagnostics(DiagnosticList& list, const CheckedCall& call) {
  for (const Finding& f : call.findings) {
    if (f.silenced) continue;
    ++list.total;
    list.kept.push_back(DiagnosticOf(call, f));
  }
  TrimDiagnostics(list);
}

void AddNoteDiagnostic(DiagnosticList& list, const Finding& note) {
  if (note.silenced) return;
  ++list.total;
  list.kept.push_back({note.range.begin, note.range.end, false, Severity::kWarning, note.code, note.message});
  TrimDiagnostics(list);
}

std::vector<Diagnostic> DiagnosticsOf(DiagnosticList&& list, const FileCheck& status) {
  std::vector<Diagnostic> out;
  // A text that does not compile gets this one error, and the collected list is dropped.
  if (!status.ok) {
    Diagnostic d;
    d.wholeLine = true;
    d.begin = d.end = status.errorOffset;  // Lua counts lines its own way ("\n\r" is one break)
    d.severity = Severity::kError;
    d.message = status.error;
    out.push_back(std::move(d));
    return out;
  }
  SortDiagnostics(list.kept);
  if (list.kept.size() <= kMaxDiagnostics) return std::move(list.kept);
  // The first entry past the limit becomes a zero-width information marker at its start. With 30
  // found past the limit, it says "30 more".
  Diagnostic more = list.kept[kMaxDiagnostics];
  list.kept.resize(kMaxDiagnostics);
  more.end = more.begin;
  more.severity = Severity::kInformation;
  more.code.clear();
  more.message = std::to_string(list.total - kMaxDiagnostics) + " more warnings from here on are not shown (" +
                 std::to_string(kMaxDiagnostics) + " at most): skribargs-explain --check lists them all";
  list.kept.push_back(std::move(more));
  return std::move(list.kept);
}

Diagnostic BadNamesDiagnostic(const ResolvedNames& names) {
  Diagnostic d;
  d.wholeLine = true;
  d.severity = Severity::kError;
  // Without a configuration file the error came from the --call options; otherwise it is located
  // as path:line.
  const std::string where =
      names.configPath.empty() ? std::string("--call") : names.configPath + ":" + std::to_string(names.errorLine);
  d.message = "not checked: the call names are wrong: " + where + ": " + names.error;
  return d;
}

std::optional<HoverText> HoverAt(std::string_view text, const std::vector<CheckedCall>& calls, size_t offset,
                                 bool markdown) {
  const CheckedCall* best = nullptr;
  for (const CheckedCall& call : calls) {
    const SourceRange& r = call.site.callRange;
    // The range is half-open here, so an offset at the call's end is outside it. The call starting
    // last among those around the offset is kept.
    if (offset < r.begin || offset >= r.end) continue;
    if (best == nullptr || r.begin >= best->site.callRange.begin) best = &call;  // the innermost
  }
  if (best == nullptr) return std::nullopt;
  const std::string md =
      best->skipped != nullptr ? SkippedCallHover(*best, markdown) : ReadCallHover(text, *best, markdown);
  return HoverText{best->site.callRange.begin, best->site.callRange.end, md};
}

std::vector<InlayHint> InlayHintsIn(std::string_view text, const std::vector<CheckedCall>& calls, size_t begin,
                                    size_t end) {
  std::vector<InlayHint> out;
  for (const CheckedCall& call : calls) {
    // Only calls read without error get hints. The cap counts hints across all calls, not per
    // call.
    if (!call.reading.ok || !Meets(call.site.callRange, begin, end)) continue;
    const std::vector<OrderSlot> order =
        ReadingOrder(call.site.reader, call.reading.reversed, call.site.arguments.size());
    for (size_t i = 0; i < call.site.arguments.size(); ++i) {
      if (out.size() == kMaxInlayHints) return out;
      // An argument past the order's slots is labelled "unread:".
      const std::string label = i < order.size() ? std::string(order[i].label) + ":" : "unread:";
      const SourceRange& a = call.site.arguments[i];
      out.push_back({a.begin, label, HintTooltip(text.substr(a.begin, a.end - a.begin), call, order, i)});
    }
  }
  return out;
}

std::optional<SignatureHelp> SignatureHelpAt(std::string_view text, const std::vector<CheckedCall>& calls,
                                             const CallNames* names, size_t offset) {
  // A call the checker found comes first. Otherwise the call being typed is found with the
  // document's names, or with the built-in names, which are built once, when names is null.
  if (std::optional<SignatureHelp> help = HelpFromCheckedCall(text, calls, offset)) return help;
  static const CallNames kBuiltIn = BuiltInCallNames();
  return HelpFromTyping(text, names != nullptr ? *names : kBuiltIn, offset);
}

std::vector<CodeAction> CodeActionsIn(std::string_view text, const std::vector<CheckedCall>& calls, size_t begin,
                                      size_t end) {
  std::vector<CodeAction> out;
  // The pair is marked before the edit is tried, so a line where no suppression can be written is
  // not tried again for that code.
  std::set<std::pair<int, std::string>> silencing;  // (line, code): one action each
  for (const CheckedCall& call : calls) {
    if (!Meets(call.site.callRange, begin, end)) continue;
    if (call.fix && call.fix->fixable) {
      if (out.size() == kMaxCodeActions) break;
      CodeAction fix;
      fix.title = "Write in the order the engine reads: " + call.site.name + "(" + OneLine(call.fix->newArgs) + ")";
      fix.edits.push_back({call.site.argsRange.begin, call.site.argsRange.end, call.fix->newArgs});
      fix.preferred = true;
      out.push_back(std::move(fix));
    }
    // Suppressions go on the line of the call's name, even for a call spanning several lines.
    const int line = call.site.nameRange.line;
    for (const Finding& f : call.findings) {
      if (out.size() == kMaxCodeActions) return out;
      if (f.silenced || !silencing.insert({line, f.code}).second) continue;
      const TextEdit edit = SuppressionEdit(text, line, f.code);
      if (edit.text.empty()) continue;
      CodeAction silence;
      silence.title = "Silence " + f.code + " on this line";
      silence.edits.push_back({edit.range.begin, edit.range.end, edit.text});
      silence.diagnostic = DiagnosticOf(call, f);
      out.push_back(std::move(silence));
    }
  }
  return out;
}

bool OffersRewrite(const std::vector<CheckedCall>& calls, size_t begin, size_t end) {
  return std::any_of(calls.begin(), calls.end(), [&](const CheckedCall& call) {
    return call.fix && call.fix->fixable && Meets(call.site.callRange, begin, end);
  });
}

namespace {

// What the whole-file fix does: it rewrites calls, removes suppressions
// that silence nothing, or both.
std::string FixAllTitle(const FileFix& fixed) {
  if (fixed.fixed == 0)
    return "Remove the suppressions that silence nothing (" + Counted(fixed.removed, "comment", "comments") + ")";
  std::string title =
      "Write every call in this file in the order the engine reads (" + Counted(fixed.fixed, "call", "calls");
  if (fixed.removed > 0)
    title += ", " + Counted(fixed.removed, "unused suppression", "unused suppressions") + " removed";
  return title + ")";
}

}  // namespace

// Only the changed middle is sent: "abcXdef" fixed to "abcYZdef" has a head of 3 and a tail of 3,
// giving one edit of [3, 4) with "YZ".
std::optional<CodeAction> FixAllAction(std::string_view text, const CheckSettings& settings) {
  const FileFix fixed = FixSource(text, settings);
  if (!fixed.ok || (fixed.fixed == 0 && fixed.removed == 0)) return std::nullopt;
  const std::string_view after = fixed.text;
  size_t head = 0;
  while (head < text.size() && head < after.size() && text[head] == after[head]) ++head;
  size_t tail = 0;
  // The tail is limited to what the head left, so the two never overlap: "aa" to "aaa" gives head
  // 2, tail 0.
  while (tail < text.size() - head && tail < after.size() - head &&
         text[text.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  CodeAction all;
  all.title = FixAllTitle(fixed);
  all.edits.push_back({head, text.size() - tail, std::string(after.substr(head, after.size() - head - tail))});
  return all;
}
