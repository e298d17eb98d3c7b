#include "diag/wrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace diag {
namespace {

// The report's paragraphs: every line after the same indent, at most the
// width in bytes, an over-long word alone.
TEST(Wrap, Table) {
  struct Row {
    std::string text;
    int64_t width;
    std::string indent;
    std::string want;
  };
  const std::string a37(37, 'a'), b38(38, 'b'), b39(39, 'b'), x80(80, 'x');
  const std::vector<Row> rows = {
      {"", 78, "  ", ""},
      {" \t\n\r\v\f  ", 78, "  ", ""},
      // 2 + 37 + 1 + 38 = 78 bytes: still one line.
      {a37 + " " + b38, 78, "  ", "  " + a37 + " " + b38},
      {a37 + " " + b39, 78, "  ", "  " + a37 + "\n  " + b39},
      {"one " + x80 + " two", 78, "  ", "  one\n  " + x80 + "\n  two"},
      {x80, 78, "  ", "  " + x80},
      {"  alpha\tbeta\n\ngamma \r\n delta  ", 78, "   ",
       "   alpha beta gamma delta"},
      // No-break space, ideographic space, thin space, NEL: all separate.
      {"alpha\u00a0beta\u3000gamma\u2009delta\u0085end", 78, "",
       "alpha beta gamma delta end"},
      // A zero-width space is not white space and an invalid byte is part
      // of its word.
      {"alpha\u200bbeta a\xffz", 78, "", "alpha\u200bbeta a\xffz"},
      // Widths count bytes: "ééé" is six bytes.
      {"abcd \u00e9\u00e9\u00e9", 10, "", "abcd\n\u00e9\u00e9\u00e9"},
      {"ab \u00e9\u00e9\u00e9", 10, "", "ab \u00e9\u00e9\u00e9"},
      {"one two three four", 9, "    ",
       "    one\n    two\n    three\n    four"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(wrap(row.text, row.width, row.indent), row.want)
        << "text [" << row.text << "] width " << row.width;
  }
}

// Lines break at blanks, never between a number and its unit, and never
// past the width.
TEST(Hanging, Table) {
  struct Row {
    std::string text;
    int64_t width;
    std::string want;
    std::string first = "  ", rest = "    ";
  } rows[] = {
      {"short", 20, "  short"},
      {"one two three four", 12, "  one two\n    three\n    four"},
      {"lost over 8 s", 14, "  lost over\n    8 s"},
      {"lost (23 %)", 10, "  lost\n    (23 %)"},
      {"a (1 min 28 s)", 10, "  a (1 min\n    28 s)"},
      {"unbreakable_long_word next", 10, "  unbreakable_long_word\n    next"},
      // A head with its own text: after its blank the words follow at
      // once, and a long first word stays on the head's line.
      {"88 pings, 20 lost", 22, "  10.0.0.1 88 pings,\n           20 lost",
       "  10.0.0.1 ", "           "},
      {"unbreakable_long_word", 10, "  10.0.0.1 unbreakable_long_word",
       "  10.0.0.1 ", "           "},
      // A head that does not end in a blank is parted from its word.
      {"a b", 10, "-> a b", "->", "  "},
      {"", 10, "", "  head ", "  "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Hanging(r.text, r.width, r.first, r.rest), r.want);
  }
}

// A name too wide for its column keeps what fits and ends in the mark; a
// cell's words wrap, and only a word wider than the cell is cut.
TEST(Cut, Table) {
  struct Row {
    std::string text;
    int64_t width;
    std::string cut;
    std::vector<std::string> cell;
  } rows[] = {
      {"", 5, "", {""}},
      {"short", 5, "short", {"short"}},
      {"edge-a.orl.example", 10, "edge-a.or~", {"edge-a.or~"}},
      // Characters, not bytes: "São" is three of them.
      {"S\u00e3o Paulo", 8, "S\u00e3o Pau~", {"S\u00e3o", "Paulo"}},
      {"VANTARIUM Orlando - borde de transito A",
       19,
       "VANTARIUM Orlando~",
       {"VANTARIUM Orlando -", "borde de transito A"}},
      {"a verylongwordindeed b", 8, "a veryl~", {"a", "verylon~", "b"}},
      {"abc", 1, "~", {"~"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Cut(r.text, r.width), r.cut);
    EXPECT_EQ(CellLines(r.text, r.width), r.cell);
  }
}

}  // namespace
}  // namespace diag
