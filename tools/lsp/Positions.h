// Positions as editors count them: a line, and a character within it in
// the units of the negotiated encoding (UTF-16 code units unless the client
// offers UTF-8 bytes). The checker counts bytes; the language server turns
// its byte offsets into positions here, and positions into offsets, once.
#ifndef SKRIBARGS_LSP_POSITIONS_H
#define SKRIBARGS_LSP_POSITIONS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class PositionEncoding { kUtf16, kUtf8 };

// "utf-16" or "utf-8", as the protocol names them.
const char* EncodingName(PositionEncoding e);

struct LinePosition {
  int64_t line = 0;       // 0-based
  int64_t character = 0;  // 0-based, in the encoding's units
};

// Where each line starts; a line ends at "\n", "\r\n" or "\r", as editors
// count lines.
struct LineIndex {
  std::vector<size_t> starts{0};
};

LineIndex IndexLines(std::string_view text);

// The position of a byte offset (clamped to the text).
LinePosition PositionAt(std::string_view text, const LineIndex& lines, size_t offset, PositionEncoding e);

// The same for offsets met mostly in increasing order, as a list sorted by
// offset is written: each is counted on from the last one when it lies after
// it on the same line, so one pass counts each line's characters once.
struct PositionCursor {
  size_t offset = 0;
  LinePosition position;
  bool set = false;
};
LinePosition PositionAt(std::string_view text, const LineIndex& lines, size_t offset, PositionEncoding e,
                        PositionCursor& cursor);

// The byte offset of a position: a line past the last is the text's end, a
// character past the line's end is the line's end, and a position inside a
// character (half of a surrogate pair) is the character's start.
size_t OffsetAt(std::string_view text, const LineIndex& lines, LinePosition p, PositionEncoding e);

// The byte span of a 0-based line, without its line break.
void LineSpan(std::string_view text, const LineIndex& lines, int64_t line, size_t* begin, size_t* end);

#endif
