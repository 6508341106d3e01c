// sexpr.cpp - the S-expression tree, its writer and its reader.
#include "export/sexpr.h"

#include <cstdio>

namespace zpb::sexpr {

namespace {

// Turns a tree of nodes into S-expression text and back. Writing is a recursive walk that appends
// to one string, copying atoms as they stand and escaping strings. Reading is a recursive descent
// in which one shared position moves forward past each list, atom or string. The building and
// lookup methods work on the same nodes, which hold their children by value, so copying a node
// copies its whole subtree. Lookups that find no text return a reference to one shared empty
// string, never to a temporary.
const std::string kEmpty;

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF are invalid).
size_t utf8Length(std::string_view text, size_t i) {
  // char may be signed; without the cast a byte such as 0xC3 could be negative and pass the ASCII
  // test below.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned min;
  unsigned cp;
  // The lead byte gives the length n and the top bits of cp; min is the smallest code point that
  // needs n bytes. C0 80 decodes to 0, below 0x80, so it is refused as overlong.
  if ((c & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
  // gives 0.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = utf8Length(text, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
        // Only one byte is skipped, so the next is judged on its own: E2 82 followed by 'A' gives
        // two U+FFFD and then the 'A'.
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[5];
          // Two digits even for small values, since the reader takes at most two: byte 0x01 before
          // a '2' becomes \x012 and reads back as the same two characters.
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void writeNode(std::string& out, const Node& node, int depth) {
  if (node.isAtom()) {
    out += node.text;
    return;
  }
  if (node.isString()) {
    appendQuoted(out, node.text);
    return;
  }
  out += '(';
  bool broken = false;  // items now go on lines of their own
  for (size_t i = 0; i < node.items.size(); ++i) {
    const Node& item = node.items[i];
    // Both the list and the item must be blocks to start breaking, and broken then stays set. With
    // a and b as blocks, (a x (b) y) keeps "(a x" on one line and puts (b), y and the closing
    // parenthesis on lines of their own.
    if (node.block && item.isList() && item.block) broken = true;
    if (broken) {
      out += '\n';
      out.append(static_cast<size_t>(depth + 1) * 2, ' ');
    } else if (i > 0) {
      out += ' ';
    }
    writeNode(out, item, depth + 1);
  }
  if (broken) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }
  out += ')';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one document. list, bare and quoted are each entered with pos_ on their first character
// and leave it just past their last. text_ is a view, so the text must outlive the reader, while
// the nodes get their own copies.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Node document() {
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '(') throw ParseError("expected '('", pos_);
    Node root = list(0);
    skipSpace();
    if (pos_ != text_.size()) throw ParseError("text after the closing ')'", pos_);
    return root;
  }

 private:
  // Deep enough for any KiCad file; a bound keeps hostile input from exhausting the stack.
  static constexpr int kMaxDepth = 200;

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }

  Node list(int depth) {
    // The outermost list has depth 0. The test runs before the '(' is consumed, so the error
    // offset points at the parenthesis that goes too deep.
    if (depth > kMaxDepth) throw ParseError("lists nested too deeply", pos_);
    size_t start = pos_++;  // the '('
    Node node;
    for (;;) {
      skipSpace();
      if (pos_ >= text_.size()) throw ParseError("unclosed '('", start);
      char c = text_[pos_];
      if (c == ')') {
        ++pos_;
        return node;
      }
      if (c == '(') {
        node.items.push_back(list(depth + 1));
      } else if (c == '"') {
        node.items.push_back(quoted());
      } else {
        node.items.push_back(bare());
      }
    }
  }

  // list calls this only on a character that is no space, parenthesis or quote, so at least one
  // character is consumed and its loop advances.
  Node bare() {
    size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_]) && text_[pos_] != '(' &&
           text_[pos_] != ')' && text_[pos_] != '"')
      ++pos_;
    return makeAtom(std::string(text_.substr(start, pos_ - start)));
  }

  Node quoted() {
    size_t start = pos_++;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) throw ParseError("unclosed string", start);
      char c = text_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) throw ParseError("unclosed string", start);
      char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
          out += e;
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'v':
          out += '\v';
          break;
        case 'x': {
          // One digit is enough: \x4g gives byte 4 and then 'g'.
          int value = 0, digits = 0;
          while (digits < 2 && pos_ < text_.size() && hexValue(text_[pos_]) >= 0)
            value = value * 16 + hexValue(text_[pos_++]), ++digits;
          if (digits == 0) throw ParseError("\\x without hex digits", pos_ - 2);
          out += static_cast<char>(value);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Up to three digits, of which the low eight bits are kept: \101 gives 65, \777 gives
            // 511 and is cut to 255.
            int value = e - '0', digits = 1;
            while (digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7')
              value = value * 8 + (text_[pos_++] - '0'), ++digits;
            out += static_cast<char>(value & 0xFF);
          } else {
            throw ParseError(std::string("unknown escape \\") + e, pos_ - 2);
          }
      }
    }
    return makeString(std::move(out));
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

const std::string& Node::head() const {
  if (isList() && !items.empty() && items[0].isAtom()) return items[0].text;
  return kEmpty;
}

const Node* Node::find(std::string_view name) const {
  for (const Node& item : items)
    if (item.isList() && item.head() == name) return &item;
  return nullptr;
}

// Looks at direct children only. The pointers lead into items, so adding to this list can
// invalidate them.
std::vector<const Node*> Node::findAll(std::string_view name) const {
  std::vector<const Node*> found;
  for (const Node& item : items)
    if (item.isList() && item.head() == name) found.push_back(&item);
  return found;
}

const std::string& Node::textAt(size_t i) const {
  if (i >= items.size() || items[i].isList()) return kEmpty;
  return items[i].text;
}

// The returned reference lies inside items; adding another item to the same list may move the
// vector's storage, so finish with a child before adding its sibling.
Node& Node::add(Node node) {
  items.push_back(std::move(node));
  return items.back();
}
Node& Node::atom(std::string text) { return add(makeAtom(std::move(text))); }
Node& Node::str(std::string text) { return add(makeString(std::move(text))); }
Node& Node::list(std::string head, bool isBlock) { return add(makeList(std::move(head), isBlock)); }

Node makeList(std::string head, bool block) {
  Node node;
  node.kind = Node::Kind::List;
  node.block = block;
  node.items.reserve(4);  // most lists hold a few items: fewer reallocations of the vector
  node.items.push_back(makeAtom(std::move(head)));
  return node;
}

// The text is written without escaping, so it must hold no space, parenthesis or quote if it is to
// read back as one atom.
Node makeAtom(std::string text) {
  Node node;
  node.kind = Node::Kind::Atom;
  node.text = std::move(text);
  return node;
}

Node makeString(std::string text) {
  Node node;
  node.kind = Node::Kind::String;
  node.text = std::move(text);
  return node;
}

std::string quote(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

void append(std::string& out, const Node& node, int depth) { writeNode(out, node, depth); }

std::string write(const Node& root) {
  std::string out;
  writeNode(out, root, 0);
  out += '\n';
  return out;
}

ParseError::ParseError(const std::string& what, size_t offset)
    : std::runtime_error(what + " at offset " + std::to_string(offset)), offset_(offset) {}

Node parse(std::string_view text) { return Reader(text).document(); }

}  // namespace zpb::sexpr
