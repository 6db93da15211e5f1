/*
 * Converts between byte offsets and editor positions. IndexLines records where each line starts.
 * PositionAt finds an offset's line by binary search over those starts, then counts characters
 * either from the line start or from the cursor's last position on that line. OffsetAt walks a
 * line's characters until the next one would pass the asked character. In UTF-16, a 4-byte UTF-8
 * character counts as two units and any other character as one.
 */
#include "Positions.h"

#include <algorithm>

#include "Text.h"

const char* EncodingName(PositionEncoding e) { return e == PositionEncoding::kUtf8 ? "utf-8" : "utf-16"; }

LineIndex IndexLines(std::string_view text) {
  LineIndex index;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "\r\n" pair is stepped over to its '\n', so it counts as one line break; a lone '\r' also
    // ends a line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') index.starts.push_back(i + 1);
  }
  return index;
}

void LineSpan(std::string_view text, const LineIndex& lines, int64_t line, size_t* begin, size_t* end) {
  // A line outside the index gives an empty span at the text's end.
  if (line < 0 || static_cast<size_t>(line) >= lines.starts.size()) {
    *begin = *end = text.size();
    return;
  }
  const auto n = static_cast<size_t>(line);
  *begin = lines.starts[n];
  *end = n + 1 < lines.starts.size() ? lines.starts[n + 1] : text.size();
  while (*end > *begin && (text[*end - 1] == '\n' || text[*end - 1] == '\r')) --*end;
}

namespace {

// A character's length in bytes (an invalid byte counts as one character)
// and in the encoding's units.
size_t CharBytes(std::string_view text, size_t i) { return std::max<size_t>(Utf8Length(text, i), 1); }

int64_t CharUnits(size_t bytes, PositionEncoding e) {
  if (e == PositionEncoding::kUtf8) return static_cast<int64_t>(bytes);
  // Example: a 4-byte emoji counts as 2 units and a 2-byte 'é' as 1; in UTF-8 both count their
  // bytes.
  return bytes == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
}

// The position of `offset`, counted on from `from` (a position at `*start`
// on the same line, *start <= offset); `*start` becomes the first character
// boundary at or after the offset.
LinePosition CountFrom(std::string_view text, size_t* start, LinePosition from, size_t offset, PositionEncoding e) {
  size_t i = *start;
  // An offset inside a multibyte character is passed over, so *start ends after that character.
  while (i < offset) {
    const size_t n = CharBytes(text, i);
    from.character += CharUnits(n, e);
    i += n;
  }
  *start = i;
  return from;
}

size_t LineAt(const LineIndex& lines, size_t offset) {
  const auto after = std::upper_bound(lines.starts.begin(), lines.starts.end(), offset);
  return static_cast<size_t>(after - lines.starts.begin()) - 1;
}

}  // namespace

LinePosition PositionAt(std::string_view text, const LineIndex& lines, size_t offset, PositionEncoding e) {
  PositionCursor fresh;
  return PositionAt(text, lines, offset, e, fresh);
}

LinePosition PositionAt(std::string_view text, const LineIndex& lines, size_t offset, PositionEncoding e,
                        PositionCursor& cursor) {
  offset = std::min(offset, text.size());
  const size_t line = LineAt(lines, offset);
  // The cursor is reused only on the same line and at or before the offset; otherwise counting
  // restarts at the line start.
  const bool onFromLast = cursor.set && cursor.offset <= offset && cursor.position.line == static_cast<int64_t>(line);
  if (!onFromLast) {
    cursor.offset = lines.starts[line];
    cursor.position = {static_cast<int64_t>(line), 0};
  }
  cursor.position = CountFrom(text, &cursor.offset, cursor.position, offset, e);
  cursor.set = true;
  return cursor.position;
}

size_t OffsetAt(std::string_view text, const LineIndex& lines, LinePosition p, PositionEncoding e) {
  if (p.line < 0) return 0;
  if (static_cast<size_t>(p.line) >= lines.starts.size()) return text.size();
  size_t i = 0;
  size_t end = 0;
  LineSpan(text, lines, p.line, &i, &end);
  for (int64_t units = 0; i < end;) {
    const size_t n = CharBytes(text, i);
    units += CharUnits(n, e);
    // Example in UTF-16 for the line "😀a" at character 1: the first character reaches 2 units,
    // which is past 1, so the loop stops at byte 0.
    if (units > p.character) break;
    i += n;
  }
  return i;
}
