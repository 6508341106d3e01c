// sexpr.h - S-expressions as KiCad files use them: a tree, a writer and a reader.
//
// A node is a list, a bare atom (a keyword or a number, written as it stands) or a quoted
// string. The writer quotes every string and escapes what a quoted string cannot hold as it
// stands: the double quote and the backslash with a backslash, line feed, carriage return and
// tab as \n, \r and \t, every other control character (below 0x20, and 0x7F) as \xHH with two
// hex digits; bytes that are not valid UTF-8 become U+FFFD, so the output is always valid
// UTF-8. The reader takes back everything the writer makes (and the octal and single-letter C
// escapes KiCad's own reader knows), so that parse(write(tree)) gives the tree again.
#ifndef ZPB_EXPORT_SEXPR_H
#define ZPB_EXPORT_SEXPR_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zpb::sexpr {

struct Node {
  enum class Kind { List, Atom, String };
  Kind kind = Kind::List;
  std::string text;         // the atom or the string (unescaped, UTF-8); empty for a list
  std::vector<Node> items;  // the list's items
  // Layout only: a list marked as a block puts each item from its first block item on (and every
  // item after that) on a line of its own, indented by two spaces per level.
  bool block = false;

  bool isList() const { return kind == Kind::List; }
  bool isAtom() const { return kind == Kind::Atom; }
  bool isString() const { return kind == Kind::String; }
  // A list's first item when it is an atom ("wire" of (wire ...)), else "".
  const std::string& head() const;
  // The first item list whose head is name, or null.
  const Node* find(std::string_view name) const;
  // Every item list whose head is name, in order.
  std::vector<const Node*> findAll(std::string_view name) const;
  // Items as text: item i's atom or string text; "" when there is no such item or it is a list.
  const std::string& textAt(size_t i) const;

  // Building.
  Node& add(Node node);                              // appends, returns the appended node
  Node& atom(std::string text);                      // appends an atom
  Node& str(std::string text);                       // appends a string
  Node& list(std::string head, bool block = false);  // appends (head ...) and returns it
};

Node makeList(std::string head, bool block = false);
Node makeAtom(std::string text);
Node makeString(std::string text);

// The quoted form of text, escaped as described above.
std::string quote(std::string_view text);

// The tree as text, followed by a line end.
std::string write(const Node& root);

// Appends node as write() lays it out at nesting depth (its own lines indented by two spaces per
// level), without a line end: for writers that emit a long file item by item.
void append(std::string& out, const Node& node, int depth);

// A parse failure: what went wrong and the byte offset where.
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& what, size_t offset);
  size_t offset() const { return offset_; }

 private:
  size_t offset_;
};

// Exactly one top-level list (whitespace around it allowed). Throws ParseError.
Node parse(std::string_view text);

}  // namespace zpb::sexpr

#endif  // ZPB_EXPORT_SEXPR_H
