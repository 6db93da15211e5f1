// What an editor shows of a script, built from the checker's results:
// diagnostics as the calls of the whole text pass, hover, inlay hints,
// signature help and code actions from the calls kept around what was
// asked. Everything here is in byte offsets and plain records; the
// protocol's JSON and positions are the server's business.
#ifndef SKRIBARGS_LSP_FEATURES_H
#define SKRIBARGS_LSP_FEATURES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "Config.h"

enum class Severity { kError = 1, kWarning = 2, kInformation = 3 };

struct Diagnostic {
  size_t begin = 0;
  size_t end = 0;
  bool wholeLine = false;  // a compile error: the whole line that holds `begin`
  Severity severity = Severity::kWarning;
  std::string code;
  std::string message;
};

// At most this many diagnostics for one document: past them, one more says
// how many are not shown (an editor shows no more usefully, and the answer
// stays bounded whatever the text).
constexpr size_t kMaxDiagnostics = 5000;

// Every warning --check shows, collected as the check's calls and notes
// pass: the findings not silenced, on their argument or the call's name,
// and the suppression comments that are wrong; or the compile error at
// Lua's line.
struct DiagnosticList {
  std::vector<Diagnostic> kept;
  size_t total = 0;
};
void AddCallDiagnostics(DiagnosticList& list, const CheckedCall& call);
void AddNoteDiagnostic(DiagnosticList& list, const Finding& note);
// The first kMaxDiagnostics in the text's order, and the note of the rest.
std::vector<Diagnostic> DiagnosticsOf(DiagnosticList&& list, const FileCheck& status);

// The one error of a script whose .skribargs call names are wrong.
Diagnostic BadNamesDiagnostic(const ResolvedNames& names);

struct HoverText {
  size_t begin = 0;  // the call
  size_t end = 0;
  std::string contents;  // Markdown, or plain text
};

// For the innermost call whose name or parentheses hold the offset: the
// record, the order it was read in and which argument fed which field, the
// findings, the fix; or why the call is not read. In Markdown, or in plain
// text for a client that shows no Markdown.
std::optional<HoverText> HoverAt(std::string_view text, const std::vector<CheckedCall>& calls, size_t offset,
                                 bool markdown);

struct InlayHint {
  size_t offset = 0;    // where the argument starts
  std::string label;    // "frame:", or "unread:" for an argument the order does not read
  std::string tooltip;  // "frame = -359", then a line for each named value the argument uses, with its origin
};

// The hints of the read calls of the text that meet [begin, end], at most
// kMaxInlayHints.
constexpr size_t kMaxInlayHints = 5000;
std::vector<InlayHint> InlayHintsIn(std::string_view text, const std::vector<CheckedCall>& calls, size_t begin,
                                    size_t end);

struct Signature {
  std::string label;                    // "party_items(count, shape, quality, frame)"
  std::vector<std::string> parameters;  // each a substring of the label
  std::string documentation;
};

struct SignatureHelp {
  std::vector<Signature> signatures;  // the reader's orders, forward first
  size_t activeSignature = 0;         // the order the call was read in, when it was
  size_t activeParameter = 0;         // the argument the offset is in
};

// The orders of the call whose parentheses hold the offset. The text being
// typed rarely compiles, so a call the checker did not see is found by its
// name before an open '(' (one of `names`, the built-in ones when null).
std::optional<SignatureHelp> SignatureHelpAt(std::string_view text, const std::vector<CheckedCall>& calls,
                                             const CallNames* names, size_t offset);

struct Edit {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

struct CodeAction {
  std::string title;
  std::vector<Edit> edits;
  bool preferred = false;
  std::optional<Diagnostic> diagnostic;  // the diagnostic it resolves
};

// For the calls that meet [begin, end]: the rewrite in the order the engine
// reads (where --fix would make it), and for each warning, the suppression
// comment that silences its code on the call's line. At most
// kMaxCodeActions, the first in the text's order: each silencing edit reads
// the text up to its line, so a selection over a whole file gets the first
// few at once, not a wait.
constexpr size_t kMaxCodeActions = 20;
std::vector<CodeAction> CodeActionsIn(std::string_view text, const std::vector<CheckedCall>& calls, size_t begin,
                                      size_t end);

// Whether a rewrite is offered for a call that meets [begin, end].
bool OffersRewrite(const std::vector<CheckedCall>& calls, size_t begin, size_t end);

// Every call of the text that --fix rewrites, as one edit from the first
// changed byte to the last; none when --fix would change nothing or write
// nothing.
std::optional<CodeAction> FixAllAction(std::string_view text, const CheckSettings& settings);

#endif
