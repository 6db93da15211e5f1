#include "Documents.h"

#include <algorithm>
#include <cctype>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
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
  return path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) != 0 && path[2] == ':';
}

}  // namespace

std::string PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  std::string_view rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');  // after the authority, empty or "localhost"
  if (slash == std::string_view::npos) return {};
  const std::string authority = PercentDecoded(rest.substr(0, slash));
  std::string path = PercentDecoded(rest.substr(slash));
  if (path.find('\0') != std::string::npos) return {};
  if (IsDriveLetter(path)) return path.substr(1);                                      // file:///c:/x is c:/x
  if (!authority.empty() && authority != "localhost") return "//" + authority + path;  // a network share
  return path;
}

ResolvedNames NamesForDocument(ConfigLookup& config, const Document& doc) {
  return NamesForScript(config, doc.path.empty() ? std::string("untitled.lua") : doc.path);
}

void SetText(Document& doc, std::string text) {
  doc.text = std::move(text);
  doc.lines = IndexLines(doc.text);
  doc.checked.reset();
  doc.published = false;
}

void ApplyChange(Document& doc, const ContentChange& change, PositionEncoding e) {
  if (!change.range) return SetText(doc, change.text);
  const size_t begin = OffsetAt(doc.text, doc.lines, change.range->first, e);
  const size_t end = std::max(begin, OffsetAt(doc.text, doc.lines, change.range->second, e));
  std::string text;
  text.reserve(doc.text.size() - (end - begin) + change.text.size());
  text.append(doc.text, 0, begin).append(change.text).append(doc.text, end);
  SetText(doc, std::move(text));
}

const CheckedFile* Checked(Document& doc) {
  if (!doc.names.ok) return nullptr;
  if (!doc.checked) {
    CheckSettings settings;
    settings.names = &doc.names.names;
    settings.planFixes = true;
    doc.checked = CheckSourceAll(doc.text, settings);
  }
  return &*doc.checked;
}
