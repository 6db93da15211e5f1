/*
 * Turns checked calls, suppression notes, file errors and totals into output in one of three
 * forms: text lines prefixed "path:line:column: ", one compact JSON object per line, or GitHub
 * workflow commands. Each unsilenced finding gets a hint from FindingHint, which shows the call
 * --fix would write when a fixable plan mends an order warning, and otherwise advice chosen by the
 * warning's code. CompileErrorColumn finds a column for a Lua compile error by feeding the source
 * to Lua's loader one byte at a time and taking the last token that starts before the point where
 * the loader stopped. Strings from the source pass through EscapeForTerminal for text and GitHub
 * output, and through ValidUtf8 for JSON.
 */
#include "Format.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "Fix.h"
#include "SkribArgsLua.h"
#include "Suppression.h"
#include "Text.h"

namespace {

using Json = nlohmann::ordered_json;

// Only the path needs escaping; the line and column are plain digits.
std::string Position(const std::string& path, int line, int column) {
  return EscapeForTerminal(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// Indent -1 gives one line per object, so a stream of objects can be split on newlines; the
// replace handler substitutes invalid UTF-8 instead of throwing.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// GitHub workflow command escaping: '%', CR and LF as %25, %0D and %0A;
// the rest made safe for a terminal line, as everywhere.
std::string GithubData(std::string_view s) {
  std::string out;
  size_t start = 0;
  // The loop runs to i == size so the run after the last special byte is flushed. Each run between
  // specials is escaped, then the special is written as its code: "a%b\n" gives "a", "%25", "b",
  // "%0A".
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '%' && s[i] != '\r' && s[i] != '\n') continue;
    out += EscapeForTerminal(s.substr(start, i - start));
    if (i < s.size()) out += s[i] == '%' ? "%25" : s[i] == '\r' ? "%0D" : "%0A";
    start = i + 1;
  }
  return ValidUtf8(out);
}

// Property values also escape ':' and ','.
std::string GithubProperty(std::string_view s) {
  std::string out;
  // Works on GithubData's output, so the '%' of an earlier "%25" is not escaped again; ':' and ','
  // would otherwise end or split a property.
  for (const char c : GithubData(s)) {
    if (c == ':')
      out += "%3A";
    else if (c == ',')
      out += "%2C";
    else
      out += c;
  }
  return out;
}

// Columns only within one line, as the runner takes them; its end column
// is the last one the range covers.
std::string GithubCommand(const char* kind, const std::string& path, const SourceRange* range, int line,
                          std::string_view title, std::string_view message) {
  std::string out = std::string("::") + kind + " file=" + GithubProperty(path);
  if (range != nullptr) {
    out += ",line=" + std::to_string(range->line);
    // The range's endColumn is one past the last covered column, so 1 is taken off: column 5,
    // endColumn 9 gives col=5,endColumn=8. The max keeps an empty range from ending before it
    // starts. A range over several lines gives lines only, no columns.
    if (range->endLine == range->line) {
      out += ",col=" + std::to_string(range->column);
      out += ",endColumn=" + std::to_string(std::max(range->column, range->endColumn - 1));
    } else {
      out += ",endLine=" + std::to_string(range->endLine);
    }
  } else if (line > 0) {
    out += ",line=" + std::to_string(line);
  }
  if (!title.empty()) out += ",title=" + GithubProperty(title);
  return out + "::" + GithubData(EscapeForTerminal(message)) + "\n";
}

/*
** {======================================================
** What the author can do
** =======================================================
*/

// The call a fix writes, on one line: the call's name and the new
// arguments.
std::string FixedCallText(const CheckedCall& call) {
  std::vector<Token> tokens;
  // Dereferences call.fix, so the caller must have a fixable plan. The new arguments are lexed
  // again and laid out on one line within kMaxCallBytes; lexing stops at the end or at the first
  // error token.
  LuaLexer lexer = MakeLuaLexer(call.fix->newArgs, false);
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.kind != TokenKind::kError; t = NextToken(lexer))
    tokens.push_back(t);
  return TokensOnOneLine(tokens, kMaxCallBytes, call.site.name + "(") + ")";
}

// A fix is proven to read the same record forward with no order warning
// (see PlanFix), so it mends exactly the call's order warnings.
bool FixMends(const CheckedCall& call, const Finding& f) {
  // Only order codes are mended; any other warning on a fixable call keeps its hint by code.
  return call.fix && call.fix->fixable && IsOrderCode(f.code);
}

// "count, shape, quality, frame": the order the reader reads forward.
std::string ForwardOrder(Reader r) {
  std::string out;
  // The forward order for four arguments, with its labels joined by ", ".
  for (const OrderSlot& slot : ReadingOrder(r, false, 4)) out.append(out.empty() ? "" : ", ").append(slot.label);
  return out;
}

// The value the record holds for the field the finding's argument feeds,
// as text; empty when it feeds none.
std::string ValueRead(const CheckedCall& call, const Finding& f) {
  // The argument number is 1-based; 0 or less means the finding names no argument.
  if (f.argument <= 0) return {};
  // The order the engine actually used for this call, reversed or not, so argument 2 of a reversed
  // call maps to the second slot of the reversed order.
  const std::vector<OrderSlot> order =
      ReadingOrder(call.reading.reader, call.reading.reversed, call.site.arguments.size());
  const auto at = static_cast<size_t>(f.argument) - 1;
  if (at >= order.size()) return {};
  const RecordField* field = FindField(call.reading.fields, order[at].field);
  // Empty when the record has no field for that slot.
  return field == nullptr ? std::string() : std::to_string(field->value);
}

std::string SilenceWithReason(std::string_view code) {
  return "silence it with a reason: -- skribargs: ignore " + std::string(code) + " -- why";
}

std::string AmbiguousHint(const CheckedCall& call) {
  const std::string order = ForwardOrder(call.reading.reader);
  // Without any plan the author is pointed at --fix; with a plan, its why field says why the
  // rewrite was refused.
  if (!call.fix) return "write it in the forward order, " + order + ", as --fix does";
  return "--fix cannot rewrite it (" + call.fix->why + "): write it in the forward order, " + order + ", or " +
         SilenceWithReason(SkribHazardCode(SkribHazard::kAmbiguous));
}

// By code: what mends the finding by hand, or silences it when it may be
// meant.
std::string HintByCode(const CheckedCall& call, const Finding& f) {
  const std::string value = ValueRead(call, f);
  const std::string_view code = f.code;
  // Tested in order. Narrowed and adjusted get a concrete value only when ValueRead finds one, and
  // otherwise fall through to the silencing hint at the end.
  if (code == SkribHazardCode(SkribHazard::kReversedMissed))
    return "bring the value into range for the reversed order, or write the forward order: " +
           ForwardOrder(call.reading.reader);
  if (code == SkribHazardCode(SkribHazard::kImplausible))
    return "check the values against the order " + ForwardOrder(call.reading.reader) + ", or " +
           SilenceWithReason(code);
  if (code == SkribHazardCode(SkribHazard::kAmbiguous)) return AmbiguousHint(call);
  if (code == SkribHazardCode(SkribHazard::kNotInteger)) return "write an integer";
  if (!value.empty() &&
      (code == SkribHazardCode(SkribHazard::kNarrowed) || code == SkribHazardCode(SkribHazard::kAdjusted)))
    return "write " + value + ", the value the engine reads";
  if (code == SkribHazardCode(SkribHazard::kIgnoredArgument)) return "drop it: the engine never reads it";
  return "if it is meant, " + SilenceWithReason(code);
}

/* }====================================================== */

/*
** {======================================================
** Where a compile error is
** =======================================================
*/

// The text with what Lua skips at a file's start blanked: a byte order
// mark, then a first line starting with '#'. Offsets and columns stay.
std::string AsLuaReadsIt(std::string_view source) {
  std::string text(source);
  size_t start = 0;
  // The mark becomes three spaces instead of being removed, so every later byte keeps its offset
  // and column.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.replace(0, 3, "   ");
    start = 3;
  }
  // The '#' line is blanked up to, not including, its '\n', so line numbers stay the same.
  if (start < text.size() && text[start] == '#')
    for (size_t i = start; i < text.size() && text[i] != '\n'; ++i) text[i] = ' ';
  return text;
}

// Lua's compiler, fed one byte at a time, stops at its error having read
// the token it names and one byte past it.
struct ByteFeed {
  std::string_view text;
  size_t given = 0;
  bool ended = false;  // the compiler asked past the end
};

const char* FeedOneByte(lua_State* /*L*/, void* data, size_t* size) {
  auto* feed = static_cast<ByteFeed*>(data);
  // At the end the reader returns size 0, which ends the load, and records that the compiler asked
  // for more.
  feed->ended = feed->given == feed->text.size();
  *size = feed->ended ? 0 : 1;
  // given is advanced first and then the size is taken back off, so the pointer is the byte just
  // handed out, or the end when the size is 0.
  return feed->text.data() + (feed->given += *size) - *size;
}

// The offset just past the token a compile error names; the text's size
// when the compile stops at its end.
size_t WhereCompileStops(std::string_view text) {
  // A fresh state for each call; 0 when it cannot be made.
  lua_State* L = luaL_newstate();
  if (L == nullptr) return 0;
  ByteFeed feed{text, 0, false};
  const bool failed = lua_load(L, FeedOneByte, &feed, "=file", "t") != LUA_OK;
  lua_close(L);
  // A successful load, a read to the end, or no byte read at all means no stop point inside the
  // text. Otherwise the last byte given lies one past the token: if the token ends at offset 12,
  // the feed gave 14 bytes and 13 is returned.
  if (!failed || feed.ended || feed.given == 0) return text.size();
  return feed.given - 1;
}

/* }====================================================== */

void AddRange(Json& j, const SourceRange& r) {
  j["line"] = r.line;
  j["column"] = r.column;
  j["end_line"] = r.endLine;
  j["end_column"] = r.endColumn;
}

// The rewrite --fix makes: the call it writes, the text that replaces the
// arguments and their range; or why there is none.
Json FixJson(const CheckedCall& call) {
  Json fix;
  // Only called when the call has a plan. A refused plan carries only why; a fixable one carries
  // the one-line call and the argument text that replaces argsRange.
  fix["fixable"] = call.fix->fixable;
  if (!call.fix->fixable) {
    fix["why"] = ValidUtf8(call.fix->why);
    return fix;
  }
  fix["input"] = ValidUtf8(FixedCallText(call));
  fix["text"] = ValidUtf8(call.fix->newArgs);
  AddRange(fix, call.site.argsRange);
  return fix;
}

Json WarningJson(const CheckedCall& call, const Finding& f) {
  Json w;
  w["code"] = f.code;
  w["message"] = ValidUtf8(f.message);
  w["argument"] = f.argument;
  AddRange(w, f.range);
  w["silenced"] = f.silenced;
  // The reason appears only on silenced findings and the hint only on unsilenced ones, so no
  // warning has both.
  if (f.silenced && !f.reason.empty()) w["reason"] = ValidUtf8(f.reason);
  if (!f.silenced) w["hint"] = ValidUtf8(FindingHint(call, f));
  return w;
}

// A call's reading: what a call explained alone and a call in a file
// share, in one order.
void AddReading(Json& j, const CheckedCall& call) {
  j["call"] = ValidUtf8(call.site.name);
  j["reader"] = ReaderName(call.site.reader);
  j["input"] = ValidUtf8(call.input);
  // A skipped call carries only its name, reader, input and why: no fields, order, warnings or
  // fix.
  if (call.skipped != nullptr) {
    j["skipped"] = call.skipped;
    j["reason"] = ValidUtf8(call.reason);
    return;
  }
  for (const RecordField& f : call.reading.fields) {
    // Boolean fields become JSON true or false, the rest numbers; each field's own name is its
    // key.
    if (f.isBool)
      j[f.name] = f.value != 0;
    else
      j[f.name] = f.value;
  }
  j["order"] = call.reading.reversed ? "reversed" : "kavix";
  if (!call.constants.empty()) {
    Json constants = Json::array();
    for (const std::string& c : call.constants) constants.push_back(ValidUtf8(c));
    j["constants"] = constants;
  }
  Json warnings = Json::array();
  for (const Finding& f : call.findings) warnings.push_back(WarningJson(call, f));
  j["warnings"] = warnings;
  if (call.fix) j["fix"] = FixJson(call);
}

Json CallJson(const std::string& path, const CheckedCall& call) {
  Json j;
  j["file"] = ValidUtf8(path);
  // The location is the call's name, not its arguments.
  j["line"] = call.site.nameRange.line;
  j["column"] = call.site.nameRange.column;
  j["end_column"] = call.site.nameRange.endColumn;
  AddReading(j, call);
  return j;
}

std::string ConstantsText(const CheckedCall& call) {
  if (call.constants.empty()) return {};
  std::string out = " (";
  for (size_t i = 0; i < call.constants.size(); ++i) out += (i > 0 ? ", " : "") + call.constants[i];
  return out + ")";
}

bool HasUnsilenced(const CheckedCall& call) {
  return std::any_of(call.findings.begin(), call.findings.end(), [](const Finding& f) { return !f.silenced; });
}

// "CODE: CALL: MESSAGE; HINT", or "silenced: CODE: CALL: MESSAGE"; the
// call left out when it is empty.
std::string FindingText(const CheckedCall& call, const Finding& f, const std::string& input) {
  // Silenced findings show their reason after " -- "; unsilenced ones show the hint after "; ".
  std::string out = f.silenced ? "silenced: " : "";
  out.append(f.code).append(": ");
  if (!input.empty()) out.append(input).append(": ");
  out.append(EscapeForTerminal(f.message));
  if (f.silenced && !f.reason.empty()) out.append(" -- ").append(EscapeForTerminal(f.reason));
  if (!f.silenced) out.append("; ").append(EscapeForTerminal(FindingHint(call, f)));
  return out + "\n";
}

std::string CallText(const std::string& path, const CheckedCall& call, bool all) {
  // Unless everything is listed, a call with nothing unsilenced writes nothing, and a skipped call
  // writes nothing either.
  if (!all && !HasUnsilenced(call)) return {};
  const std::string where = Position(path, call.site.nameRange.line, call.site.nameRange.column);
  const std::string input = EscapeForTerminal(call.input);
  if (call.skipped != nullptr)
    return all ? where + "skipped: " + call.skipped + ": " + input + ": " + EscapeForTerminal(call.reason) + "\n"
               : std::string();
  std::string out;
  // When listing everything, a "call:" line with the reading and any constants comes before the
  // findings.
  if (all) out += where + "call: " + input + ": " + call.reading.text + EscapeForTerminal(ConstantsText(call)) + "\n";
  for (const Finding& f : call.findings) {
    if (!f.silenced || all) out += where + FindingText(call, f, input);
  }
  return out;
}

std::string CallGithub(const std::string& path, const CheckedCall& call) {
  std::string out;
  for (const Finding& f : call.findings) {
    // Silenced findings are never sent as annotations; the code becomes the annotation's title.
    if (!f.silenced)
      out += GithubCommand("warning", path, &f.range, 0, f.code,
                           call.input + ": " + f.message + "; " + FindingHint(call, f));
  }
  return out;
}

}  // namespace

void CountCall(const CheckedCall& call, CheckTotals& totals) {
  ++totals.calls;
  if (call.skipped != nullptr) ++totals.skipped;
  // Each finding counts once, as silenced or as a warning.
  for (const Finding& f : call.findings) ++(f.silenced ? totals.silenced : totals.warnings);
}

std::string FindingHint(const CheckedCall& call, const Finding& f) {
  // A proven rewrite replaces the advice by code for the warnings it mends.
  if (FixMends(call, f)) return "--fix writes: " + FixedCallText(call);
  return HintByCode(call, f);
}

std::string NoteHint(const Finding& note) {
  if (note.code == kBadSuppression) return "name known codes, or remove the comment";
  if (note.code == kUnusedSuppression) return "remove it; --fix removes it";
  return SilenceWithReason(note.code);
}

std::string FormatCall(const std::string& path, const CheckedCall& call, const FormatOptions& options) {
  switch (options.format) {
    // Quiet JSON drops calls whose findings are all silenced; GitHub output ignores the all and
    // quiet options; text lists everything only when all is set and quiet is not.
    case OutputFormat::kJson: return options.quiet && !HasUnsilenced(call) ? std::string() : Dump(CallJson(path, call));
    case OutputFormat::kGithub: return CallGithub(path, call);
    case OutputFormat::kText: break;
  }
  return CallText(path, call, options.all && !options.quiet);
}

std::string FormatNote(const std::string& path, const Finding& note, const FormatOptions& options) {
  const std::string hint = NoteHint(note);
  // Silenced notes appear only in JSON and in text when listing everything; GitHub output and
  // ordinary text drop them.
  const bool listsSilenced =
      options.format == OutputFormat::kJson || (options.format == OutputFormat::kText && options.all);
  if (note.silenced && !listsSilenced) return {};
  switch (options.format) {
    case OutputFormat::kJson: {
      Json j;
      j["file"] = ValidUtf8(path);
      AddRange(j, note.range);
      j["code"] = note.code;
      j["message"] = ValidUtf8(note.message);
      if (note.silenced) {
        j["silenced"] = true;
      } else {
        j["hint"] = ValidUtf8(hint);
      }
      return Dump(j);
    }
    case OutputFormat::kGithub:
      return GithubCommand("warning", path, &note.range, 0, note.code, note.message + "; " + hint);
    case OutputFormat::kText: break;
  }
  if (note.silenced)
    return Position(path, note.range.line, note.range.column) + "silenced: " + note.code + ": " +
           EscapeForTerminal(note.message) + "\n";
  return Position(path, note.range.line, note.range.column) + note.code + ": " + EscapeForTerminal(note.message) +
         "; " + EscapeForTerminal(hint) + "\n";
}

std::string FormatFileError(const FileError& e, const FormatOptions& options) {
  if (options.format == OutputFormat::kGithub) {
    // Without a column only the line is sent. With one, the range from column to column+1 becomes
    // col and endColumn both equal to the column in GithubCommand.
    if (e.column <= 0) return GithubCommand("error", e.path, nullptr, e.line, "", e.error);
    const SourceRange at{0, 0, e.line, e.column, e.line, e.column + 1};
    return GithubCommand("error", e.path, &at, e.line, "", e.error);
  }
  if (options.format == OutputFormat::kJson) {
    Json j;
    j["file"] = ValidUtf8(e.path);
    // Line and column are left out when unknown (0), as in the text form below.
    if (e.line > 0) j["line"] = e.line;
    if (e.line > 0 && e.column > 0) j["column"] = e.column;
    j["error"] = ValidUtf8(e.error);
    return Dump(j);
  }
  std::string where = EscapeForTerminal(e.path);
  if (e.line > 0) where += ":" + std::to_string(e.line);
  if (e.line > 0 && e.column > 0) where += ":" + std::to_string(e.column);
  return where + ": error: " + EscapeForTerminal(e.error) + "\n";
}

int CompileErrorColumn(std::string_view source, int line, std::string_view error) {
  // Only a message ending in "near '...'" names a token; anything else returns 0, meaning no
  // column.
  if (line <= 0 || error.empty() || error.back() != '\'' || error.find(" near '") == std::string_view::npos) return 0;
  const std::string text = AsLuaReadsIt(source);
  const size_t end = WhereCompileStops(text);
  LuaLexer lexer = MakeLuaLexer(text, false);
  Token named;
  // The named token is the last one starting before the stop offset. Its column is returned only
  // when it lies on the line Lua reported, else 0.
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.offset < end; t = NextToken(lexer)) named = t;
  return named.kind != TokenKind::kEnd && named.line == line ? named.column : 0;
}

std::string FormatSummary(const CheckTotals& totals) {
  // Calls, files and warnings are always shown, with singular or plural nouns; the skipped count
  // always appears as a number; silenced and errors appear only when above zero.
  std::string out = Counted(totals.calls, "call", "calls") + " in " + Counted(totals.files, "file", "files") + ": " +
                    Counted(totals.warnings, "warning", "warnings") + ", " + std::to_string(totals.skipped) +
                    " skipped";
  if (totals.silenced > 0) out += ", " + std::to_string(totals.silenced) + " silenced";
  if (totals.errors > 0) out += ", " + Counted(totals.errors, "error", "errors");
  return out + "\n";
}

std::string FormatExplained(const CheckedCall& call, const FormatOptions& options) {
  if (options.format == OutputFormat::kJson) {
    if (options.quiet && !HasUnsilenced(call)) return {};
    Json j;
    AddReading(j, call);
    return Dump(j);
  }
  // Quiet drops the reading text, but every finding, silenced ones too, is still listed, without a
  // call prefix.
  std::string out = options.quiet ? std::string() : call.reading.text + "\n";
  for (const Finding& f : call.findings) out += FindingText(call, f, "");
  return out;
}
