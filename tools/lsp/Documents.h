// The documents an editor has open: their text at the client's version,
// the call names in force for each (from the .skribargs file found from its
// path), and the checker's results for the text, kept until it changes.
#ifndef SKRIBARGS_LSP_DOCUMENTS_H
#define SKRIBARGS_LSP_DOCUMENTS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Check.h"
#include "Config.h"
#include "Positions.h"

struct Document {
  std::string uri;
  std::string path;  // of a file: URI, else empty
  int64_t version = 0;
  std::string text;
  LineIndex lines;
  ResolvedNames names;
  std::optional<CheckedFile> checked;  // for `text`, when checked since it last changed
  bool published = false;              // its diagnostics for `text` were sent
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

// Applies the change and forgets the checker's results.
void ApplyChange(Document& doc, const ContentChange& change, PositionEncoding e);

void SetText(Document& doc, std::string text);

// The checker's results for the document's text, checked now if need be.
// Null when the call names are wrong and nothing is checked.
const CheckedFile* Checked(Document& doc);

#endif
