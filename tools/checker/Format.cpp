#include "Format.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Text.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Position(const std::string& path, int line, int column) {
  return EscapeForTerminal(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// GitHub workflow command escaping: '%', CR and LF as %25, %0D and %0A;
// the rest made safe for a terminal line, as everywhere.
std::string GithubData(std::string_view s) {
  std::string out;
  size_t start = 0;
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

void AddRange(Json& j, const SourceRange& r) {
  j["line"] = r.line;
  j["column"] = r.column;
  j["end_line"] = r.endLine;
  j["end_column"] = r.endColumn;
}

Json CallJson(const std::string& path, const CheckedCall& call) {
  Json j;
  j["file"] = ValidUtf8(path);
  j["line"] = call.site.nameRange.line;
  j["column"] = call.site.nameRange.column;
  j["end_column"] = call.site.nameRange.endColumn;
  j["call"] = ValidUtf8(call.site.name);
  j["reader"] = ReaderName(call.site.reader);
  j["input"] = ValidUtf8(call.input);
  if (call.skipped != nullptr) {
    j["skipped"] = call.skipped;
    j["reason"] = ValidUtf8(call.reason);
    return j;
  }
  for (const RecordField& f : call.reading.fields) {
    if (f.isBool)
      j[f.name] = f.value != 0;
    else
      j[f.name] = f.value;
  }
  if (!call.constants.empty()) {
    Json constants = Json::array();
    for (const std::string& c : call.constants) constants.push_back(ValidUtf8(c));
    j["constants"] = constants;
  }
  Json warnings = Json::array();
  for (const Finding& f : call.findings) {
    Json w;
    w["code"] = f.code;
    w["message"] = ValidUtf8(f.message);
    w["argument"] = f.argument;
    AddRange(w, f.range);
    w["silenced"] = f.silenced;
    warnings.push_back(w);
  }
  j["warnings"] = warnings;
  if (call.fix) {
    Json fix;
    fix["fixable"] = call.fix->fixable;
    if (call.fix->fixable)
      fix["arguments"] = ValidUtf8(call.fix->newArgs);
    else
      fix["why"] = ValidUtf8(call.fix->why);
    j["fix"] = fix;
  }
  return j;
}

std::string ConstantsText(const CheckedCall& call) {
  if (call.constants.empty()) return {};
  std::string out = " (";
  for (size_t i = 0; i < call.constants.size(); ++i) out += (i > 0 ? ", " : "") + call.constants[i];
  return out + ")";
}

bool ShowsSomething(const CheckedCall& call, bool all) {
  if (all) return true;
  return std::any_of(call.findings.begin(), call.findings.end(), [](const Finding& f) { return !f.silenced; });
}

std::string CallText(const std::string& path, const CheckedCall& call, bool all) {
  if (!ShowsSomething(call, all)) return {};
  const std::string where = Position(path, call.site.nameRange.line, call.site.nameRange.column);
  const std::string input = EscapeForTerminal(call.input);
  if (call.skipped != nullptr)
    return all ? where + "skipped: " + call.skipped + ": " + input + ": " + EscapeForTerminal(call.reason) + "\n"
               : std::string();
  std::string out;
  if (all) out += where + "call: " + input + ": " + call.reading.text + EscapeForTerminal(ConstantsText(call)) + "\n";
  for (const Finding& f : call.findings) {
    if (f.silenced && !all) continue;
    out.append(where).append(f.silenced ? "silenced: " : "").append(f.code).append(": ").append(input);
    out.append(": ").append(EscapeForTerminal(f.message)).append("\n");
  }
  return out;
}

std::string CallGithub(const std::string& path, const CheckedCall& call) {
  std::string out;
  for (const Finding& f : call.findings) {
    if (!f.silenced) out += GithubCommand("warning", path, &f.range, 0, f.code, call.input + ": " + f.message);
  }
  return out;
}

}  // namespace

void CountCall(const CheckedCall& call, CheckTotals& totals) {
  ++totals.calls;
  if (call.skipped != nullptr) ++totals.skipped;
  for (const Finding& f : call.findings) ++(f.silenced ? totals.silenced : totals.warnings);
}

std::string FormatCall(const std::string& path, const CheckedCall& call, const FormatOptions& options) {
  switch (options.format) {
    case OutputFormat::kJson: return Dump(CallJson(path, call));
    case OutputFormat::kGithub: return CallGithub(path, call);
    case OutputFormat::kText: break;
  }
  return CallText(path, call, options.all);
}

std::string FormatNote(const std::string& path, const Finding& note, const FormatOptions& options) {
  switch (options.format) {
    case OutputFormat::kJson: {
      Json j;
      j["file"] = ValidUtf8(path);
      AddRange(j, note.range);
      j["code"] = note.code;
      j["message"] = ValidUtf8(note.message);
      return Dump(j);
    }
    case OutputFormat::kGithub: return GithubCommand("warning", path, &note.range, 0, note.code, note.message);
    case OutputFormat::kText: break;
  }
  return Position(path, note.range.line, note.range.column) + note.code + ": " + EscapeForTerminal(note.message) + "\n";
}

std::string FormatFileError(const std::string& path, int line, const std::string& error, const FormatOptions& options) {
  if (options.format == OutputFormat::kGithub) return GithubCommand("error", path, nullptr, line, "", error);
  if (line > 0)
    return EscapeForTerminal(path) + ":" + std::to_string(line) + ": error: " + EscapeForTerminal(error) + "\n";
  return EscapeForTerminal(path) + ": error: " + EscapeForTerminal(error) + "\n";
}

std::string FormatSummary(const CheckTotals& totals) {
  std::string out = std::to_string(totals.calls) + " calls in " + std::to_string(totals.files) +
                    " files: " + std::to_string(totals.warnings) + " warnings, " + std::to_string(totals.skipped) +
                    " skipped";
  if (totals.silenced > 0) out += ", " + std::to_string(totals.silenced) + " silenced";
  return out + "\n";
}
