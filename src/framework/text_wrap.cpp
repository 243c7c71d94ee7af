#include "framework/text_wrap.h"

#include <algorithm>

namespace ovrex::framework {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first character of a unit: a letter, "%", "µ" or "°".
bool starts_unit(std::string_view word) {
  if (word.empty()) return false;
  if (is_letter(word[0]) || word[0] == '%') return true;
  return word.substr(0, 2) == "\u00B5" || word.substr(0, 2) == "\u00B0";
}

std::size_t utf8_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// A piece that is never broken at its inner spaces, and the spaces before it.
struct Chunk {
  std::string_view gap, text;
};

// The words of a paragraph that starts with a word, a number joined to the unit after it.
std::vector<Chunk> chunks_of(std::string_view paragraph) {
  std::vector<Chunk> chunks;
  std::size_t pos = 0;
  while (pos < paragraph.size()) {
    const std::size_t word_start = paragraph.find_first_not_of(' ', pos);
    if (word_start == std::string_view::npos) break;
    std::size_t word_end = paragraph.find(' ', word_start);
    if (word_end == std::string_view::npos) word_end = paragraph.size();
    const std::string_view gap = paragraph.substr(pos, word_start - pos);
    const std::string_view word = paragraph.substr(word_start, word_end - word_start);
    if (!chunks.empty() && is_digit(chunks.back().text.back()) && starts_unit(word)) {
      const char* begin = chunks.back().text.data();
      chunks.back().text = std::string_view(begin, static_cast<std::size_t>(word.data() + word.size() - begin));
    } else {
      chunks.push_back({gap, word});
    }
    pos = word_end;
  }
  return chunks;
}

// Lines being filled: the current line and its width.
struct LineFiller {
  float width;
  const TextMeasure& measure;
  std::vector<std::string>& out;
  std::string line;
  float line_width = 0;
  bool has_content = false;

  void break_line() {
    out.push_back(std::move(line));
    line.clear();
    line_width = 0;
  }

  void place(const Chunk& chunk) {
    const float chunk_width = measure(chunk.text);
    if (has_content) {
      const float gap_width = measure(chunk.gap);
      if (line_width + gap_width + chunk_width <= width) {
        line.append(chunk.gap).append(chunk.text);
        line_width += gap_width + chunk_width;
        return;
      }
      break_line();
    }
    if (line_width + chunk_width <= width) {
      line.append(chunk.text);
      line_width += chunk_width;
      has_content = true;
      return;
    }
    // A number with its unit that no line can hold: its words go one by one after all.
    if (const std::size_t space = chunk.text.find(' '); space != std::string_view::npos) {
      const std::size_t next = chunk.text.find_first_not_of(' ', space);
      place({{}, chunk.text.substr(0, space)});
      place({chunk.text.substr(space, next - space), chunk.text.substr(next)});
      return;
    }
    // A word wider than a whole line: as many characters as fit on each line, at least one.
    has_content = true;
    std::string_view rest = chunk.text;
    while (!rest.empty()) {
      std::size_t take = 0;
      float taken_width = line_width;
      while (take < rest.size()) {
        const std::size_t n = std::min(utf8_length(rest[take]), rest.size() - take);
        const float w = measure(rest.substr(take, n));
        if (take > 0 && taken_width + w > width) break;
        take += n;
        taken_width += w;
      }
      line.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (rest.empty()) {
        line_width = taken_width;
      } else {
        break_line();
      }
    }
  }
};

void wrap_paragraph(std::string_view paragraph, float width, const TextMeasure& measure,
                    std::vector<std::string>& out) {
  const std::size_t indent = std::min(paragraph.find_first_not_of(' '), paragraph.size());
  std::string indent_text(paragraph.substr(0, indent));
  const float indent_width = measure(indent_text);
  LineFiller filler{width, measure, out, std::move(indent_text), indent_width};
  for (const Chunk& chunk : chunks_of(paragraph.substr(indent))) filler.place(chunk);
  out.push_back(std::move(filler.line));
}

// The width of a paragraph on one line, summed as the line filler sums it.
float paragraph_width(std::string_view paragraph, const TextMeasure& measure) {
  const std::size_t indent = std::min(paragraph.find_first_not_of(' '), paragraph.size());
  float width = measure(paragraph.substr(0, indent));
  bool has_content = false;
  for (const Chunk& chunk : chunks_of(paragraph.substr(indent))) {
    const float chunk_width = measure(chunk.text);
    if (has_content) width += measure(chunk.gap) + chunk_width;
    else width += chunk_width;
    has_content = true;
  }
  return width;
}

}  // namespace

float unbroken_width(std::string_view text, const TextMeasure& measure) {
  float widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    widest = std::max(widest, paragraph_width(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                                 : end - start),
                                              measure));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return widest;
}

std::vector<std::string> wrap_text(std::string_view text, float width, const TextMeasure& measure) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    wrap_paragraph(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), width,
                   measure, out);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace ovrex::framework
