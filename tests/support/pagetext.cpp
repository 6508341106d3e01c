// Parses page descriptions (the text form documented in pagewriter.h) into a PageWriter.
#include <cctype>
#include <climits>
#include <functional>
#include <sstream>

#include "support/pagewriter.h"

namespace zpbtest {
namespace {

// A fault within one line; fromText adds the line number.
struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Goes through unsigned char because std::tolower is undefined for negative values other than EOF,
// which a plain char above 127 can be.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits at blanks outside quotes and stops at a '#' outside quotes. Quotes stay in the
// tokens; escapes are decoded later, so \" only has to be skipped here.
std::vector<std::string> tokenize(const std::string& line) {
  // The blank test includes '\r', so lines with CRLF endings parse like others. A quote may open
  // in mid-token, so name="A B" stays one token. For example, comp 10 20 "A B" # note gives four
  // tokens, the last one still in its quotes.
  std::vector<std::string> out;
  std::string cur;
  bool inQuote = false, inToken = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!inQuote && (c == ' ' || c == '\t' || c == '\r')) {
      if (inToken) out.push_back(cur);
      cur.clear();
      inToken = false;
      continue;
    }
    // A '#' also ends a token it directly follows: 12#x yields 12, pushed after the loop.
    if (!inQuote && c == '#') break;
    // A token is marked as begun only when a character is added to it, so the tokens returned are
    // never empty. Fields::apply relies on this when it reads t[0].
    inToken = true;
    cur += c;
    // Copies the escaped character along with its backslash, so an escaped quote does not toggle
    // inQuote. A backslash that ends the line leaves the quote open and is reported below.
    if (inQuote && c == '\\' && i + 1 < line.size()) {
      cur += line[++i];
    } else if (c == '"') {
      inQuote = !inQuote;
    }
  }
  if (inQuote) throw LineError("unterminated string");
  if (inToken) out.push_back(cur);
  return out;
}

// Returns -1 for a character that is not a hex digit, so callers test the sign before they combine
// digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Looks at the first character only. It decides whether a token is a positional value; number()
// then checks the rest, so a lone "-" passes here and is refused there.
bool looksNumeric(const std::string& t) {
  return !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-');
}

// Reads decimal or 0x hex with an optional leading minus: "-0x10" gives -16. An empty text, a lone
// "-" and a bare "0x" end with i at the end of the text and are refused.
int number(const std::string& t) {
  size_t i = t.empty() || t[0] != '-' ? 0 : 1;
  const bool neg = i == 1;
  const bool hex = t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0;
  if (hex) i += 2;
  if (i == t.size()) throw LineError("expected a number, got '" + t + "'");
  long long v = 0;
  for (; i < t.size(); ++i) {
    const int d =
        hex ? hexDigit(t[i]) : (std::isdigit(static_cast<unsigned char>(t[i])) ? t[i] - '0' : -1);
    if (d < 0) throw LineError("expected a number, got '" + t + "'");
    v = v * (hex ? 16 : 10) + d;
    // Tested after each digit, so v is at most INT_MAX when it is next multiplied and the long
    // long cannot overflow. The limit holds for the magnitude, so the result is never INT_MIN;
    // kUnset depends on that.
    if (v > INT_MAX) throw LineError("number out of range: " + t);
  }
  return static_cast<int>(neg ? -v : v);
}

// Escape letters after a backslash and the bytes they stand for, position by position.
const std::string kLetters = "\\\"nrt0";
// The length is passed because the last entry is a zero byte, where construction from a plain C
// string would stop. Both strings must keep the same order, as quoted() uses a position in one as
// an index into the other.
const std::string kBytes("\\\"\n\r\t\0", 6);

// Decodes one token as tokenize() left it, with both quotes and raw escapes. The closing quote
// must be the last character, so "ab"cd is refused.
std::string quoted(const std::string& t) {
  if (t.size() < 2 || t.front() != '"') throw LineError("expected a quoted string, got " + t);
  std::string out;
  for (size_t i = 1; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      if (i + 1 != t.size()) throw LineError("text after the closing quote in " + t);
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == t.size()) break;
    const char e = t[i];
    if (e == 'x') {
      // i stands on the 'x'. The bound is checked before either digit is read, and the second
      // digit is only looked at if the first is good. For "\x41", h is 4 and l is 1, which gives
      // the byte 65. In "\x4" the closing quote is taken as the second digit and fails.
      const int h = i + 2 < t.size() ? hexDigit(t[i + 1]) : -1;
      const int l = h >= 0 ? hexDigit(t[i + 2]) : -1;
      if (l < 0) throw LineError("\\x needs two hex digits in " + t);
      out += static_cast<char>(h * 16 + l);
      // Steps over the two digits; the loop's own ++i then moves past the last of them.
      i += 2;
    } else if (kLetters.find(e) != std::string::npos) {
      out += kBytes[kLetters.find(e)];
    } else {
      throw LineError(std::string("unknown escape \\") + e + " in " + t);
    }
  }
  throw LineError("unterminated string " + t);  // not reached: tokenize checks quotes
}

// Two-digit hex bytes and quoted strings, in any mix.
std::vector<uint8_t> byteList(const std::vector<std::string>& toks, size_t from) {
  // Starts at `from`, so callers pass 1 to skip the statement word. The tokens 0A "hi" give the
  // bytes 0A 68 69.
  std::vector<uint8_t> out;
  for (size_t i = from; i < toks.size(); ++i) {
    const std::string& t = toks[i];
    if (!t.empty() && t[0] == '"') {
      const std::string s = quoted(t);
      out.insert(out.end(), s.begin(), s.end());
    } else if (t.size() == 2 && hexDigit(t[0]) >= 0 && hexDigit(t[1]) >= 0) {
      // Bare tokens are hex without a prefix: 10 means sixteen here, while number() would read it
      // as ten. A single digit such as 5 is refused.
      out.push_back(static_cast<uint8_t>(hexDigit(t[0]) * 16 + hexDigit(t[1])));
    } else {
      throw LineError("expected a two-digit hex byte or a string, got '" + t + "'");
    }
  }
  return out;
}

// An empty text gives an empty list, as getline then delivers no item. An empty item between
// commas, as in "1,,2", reaches number() and is refused. Callers check how many values they got.
std::vector<int> numberList(const std::string& v) {
  std::vector<int> out;
  std::stringstream in(v);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(number(item));
  return out;
}

// For "(10,20)(30,40)", the first pass finds the closing bracket at 6, reads "10,20" and moves i
// to 7, where the next bracket must open. The pairs have to be written without blanks, since
// tokenize() would split them into separate tokens.
std::vector<Pin> pinList(const std::string& v) {
  std::vector<Pin> out;
  if (v == "()" || lower(v) == "none") return out;
  size_t i = 0;
  while (i < v.size()) {
    const size_t close = v.find(')', i);
    if (v[i] != '(' || close == std::string::npos) throw LineError("pins expects (X,Y)(X,Y)...");
    const std::vector<int> xy = numberList(v.substr(i + 1, close - i - 1));
    if (xy.size() != 2) throw LineError("a pin is one (X,Y) pair");
    out.push_back({xy[0], xy[1]});
    i = close + 1;
  }
  return out;
}

// The fields one statement takes, by lower-case name, and how it reads its tokens.
struct Fields {
  // These are pointers into the record and locals of the parse function that fills the struct, so
  // a Fields must not outlive them. Names must be in lower case, because apply() lowers a key
  // before it looks it up.
  std::vector<std::pair<std::string, int*>> nums;
  std::vector<std::pair<std::string, std::string*>> strs;
  // Names of the fields that bare values fill, in order. Each must also be known to nums, strs or
  // special, because it goes through set() like a written key.
  std::vector<std::string> positional;
  // Gets each key before the two tables do. It returns true once it has consumed the key and false
  // to let the search go on.
  std::function<bool(const std::string& key, const std::string& value)> special;
  std::function<bool(const std::string& flag)> flag;

  // Tries special, then nums, then strs, and takes the first match. The table a name stands in
  // decides how its value is read: number() for nums, quoted() for strs. A string value must
  // therefore carry its quotes, as in name="R1".
  void set(const std::string& key, const std::string& value) const {
    if (special && special(key, value)) return;
    for (const auto& n : nums) {
      if (n.first == key) {
        *n.second = number(value);
        return;
      }
    }
    for (const auto& s : strs) {
      if (s.first == key) {
        *s.second = quoted(value);
        return;
      }
    }
    throw LineError("unknown field '" + key + "'");
  }

  // Handles tokens from left to right, so a later one overwrites an earlier one: wire 1 2 3 4 x1=5
  // ends with x1 at 5. Fields that are not mentioned keep the value they had before the call.
  void apply(const std::vector<std::string>& toks) const {
    size_t pos = 0;
    // Starts at 1 because toks[0] is the statement word.
    for (size_t i = 1; i < toks.size(); ++i) {
      const std::string& t = toks[i];
      const size_t eq = t.find('=');
      // Must come before the test for '=', so that a quoted text such as "a=b" is taken as a value
      // and not split into key and value.
      if (t[0] == '"' || looksNumeric(t)) {
        // Keyed fields do not advance pos. In wire y1=7 1 2 the 1 goes to x1, and the 2 then
        // replaces the 7 in y1.
        if (pos == positional.size()) throw LineError("too many values: '" + t + "'");
        set(positional[pos++], t);
      } else if (eq != std::string::npos && eq > 0) {
        set(lower(t.substr(0, eq)), t.substr(eq + 1));
      } else if (!flag || !flag(lower(t))) {
        throw LineError("unknown flag '" + t + "'");
      }
    }
  }
};

// Adds head=N and the `second` flag (or second=0|1) to a record's fields.
Fields recordFields(int& head, int& second) {
  Fields f;
  f.nums = {{"head", &head}, {"second", &second}};
  // The comma expression sets second and yields true. It writes through a reference to the
  // caller's local, which must still exist when apply() runs. A later second=0 turns the flag off
  // again.
  f.flag = [&second](const std::string& fl) { return fl == "second" ? (second = 1, true) : false; };
  return f;
}

// Copies head and second into the record after apply() has filled the locals; these are ints
// because nums holds only int pointers. The type of R selects the PageWriter::add overload, which
// checks the ranges.
template <typename R>
void addRecord(PageWriter& pw, R& r, int head, int second) {
  r.head = head;
  r.second = second != 0;
  pw.add(r);
}

void parseWire(PageWriter& pw, const std::vector<std::string>& toks) {
  Wire r;
  int head = 0, second = 0;
  Fields f = recordFields(head, second);
  // Appended to the head and second entries from recordFields(); assigning to nums here would drop
  // those two.
  f.nums.insert(f.nums.end(), {{"x1", &r.x1},
                               {"y1", &r.y1},
                               {"x2", &r.x2},
                               {"y2", &r.y2},
                               {"lt", &r.lt},
                               {"unused", &r.unUsed},
                               {"pattern", &r.pattern},
                               {"soe", &r.soe}});
  f.positional = {"x1", "y1", "x2", "y2"};
  f.apply(toks);
  addRecord(pw, r, head, second);
}

void parseArc(PageWriter& pw, const std::vector<std::string>& toks) {
  Arc r;
  int head = 0, second = 0;
  Fields f = recordFields(head, second);
  f.nums.insert(f.nums.end(), {{"x", &r.x},
                               {"y", &r.y},
                               {"radius", &r.radius},
                               {"start", &r.start},
                               {"stop", &r.stop},
                               {"color", &r.color},
                               {"unused", &r.unUsed},
                               {"soe", &r.soe}});
  f.positional = {"x", "y", "radius", "start", "stop"};
  f.apply(toks);
  addRecord(pw, r, head, second);
}

void parseComp(PageWriter& pw, const std::vector<std::string>& toks) {
  Comp r;
  int head = 0, second = 0;
  Fields f = recordFields(head, second);
  f.nums.insert(f.nums.end(), {{"x", &r.x},
                               {"y", &r.y},
                               {"color", &r.color},
                               {"unused", &r.unUsed},
                               {"angle", &r.angle},
                               {"spare", &r.spare},
                               {"version", &r.version},
                               {"soe", &r.soe}});
  f.strs = {{"name", &r.name}};
  // Both keys need more than a plain int pointer: pins is a list, and nondPin must stay unset
  // unless the text gives it, because the writer then falls back to the number of pins.
  f.special = [&r](const std::string& key, const std::string& value) {
    if (key == "pins") r.pins = pinList(value);
    if (key == "nondpin") r.nondPin = number(value);
    return key == "pins" || key == "nondpin";
  };
  f.positional = {"x", "y", "name"};
  f.apply(toks);
  addRecord(pw, r, head, second);
}

// The text fields that notes and properties share.
void textFields(Fields& f, int& color, int& unUsed, int& angle, int& slant, int& size, int& oi,
                int& just, int& font) {
  // "justification" and "just" point to the same int, so either spelling works and the later one
  // on a line wins.
  f.nums.insert(f.nums.end(), {{"color", &color},
                               {"unused", &unUsed},
                               {"angle", &angle},
                               {"slant", &slant},
                               {"size", &size},
                               {"oi", &oi},
                               {"justification", &just},
                               {"just", &just},
                               {"font", &font}});
}

void parseNote(PageWriter& pw, const std::vector<std::string>& toks) {
  Note r;
  int head = 0, second = 0;
  Fields f = recordFields(head, second);
  f.nums.insert(f.nums.end(), {{"x", &r.x}, {"y", &r.y}, {"soe", &r.soe}});
  // Has to run before apply(), which only knows the fields listed by then.
  textFields(f, r.color, r.unUsed, r.angle, r.slant, r.size, r.oi, r.justification, r.font);
  f.strs = {{"text", &r.text}};
  f.positional = {"x", "y", "text"};
  f.apply(toks);
  addRecord(pw, r, head, second);
}

void parseProp(PageWriter& pw, const std::vector<std::string>& toks) {
  Prop r;
  int head = 0, second = 0;
  Fields f = recordFields(head, second);
  f.nums.insert(f.nums.end(), {{"w1", &r.w1},
                               {"w2", &r.w2},
                               {"nvvv", &r.nvvv},
                               {"owner", &r.owner},
                               {"x1", &r.x1},
                               {"y1", &r.y1},
                               {"x2", &r.x2},
                               {"y2", &r.y2},
                               {"soe", &r.soe}});
  textFields(f, r.color, r.unUsed, r.angle, r.slant, r.size, r.oi, r.justification, r.font);
  f.strs = {{"name", &r.name}, {"value", &r.value}};
  // at=X1,Y1 sets the first point and leaves x2 and y2 as they are; at=X1,Y1,X2,Y2 sets both.
  // Other keys return false, so set() goes on to the tables.
  f.special = [&r](const std::string& key, const std::string& value) {
    if (key != "at") return false;
    const std::vector<int> at = numberList(value);
    if (at.size() != 2 && at.size() != 4) throw LineError("at expects X1,Y1 or X1,Y1,X2,Y2");
    r.x1 = at[0];
    r.y1 = at[1];
    if (at.size() == 4) {
      r.x2 = at[2];
      r.y2 = at[3];
    }
    return true;
  };
  f.positional = {"name", "value"};
  f.apply(toks);
  addRecord(pw, r, head, second);
}

void parseDot(PageWriter& pw, const std::vector<std::string>& toks) {
  Dot r;
  int head = 0, second = 0;
  Fields f = recordFields(head, second);
  f.nums.insert(f.nums.end(), {{"x", &r.x}, {"y", &r.y}});
  // Makes each word reachable by its own key, t0, t1 and so on, next to the list form t=... below.
  for (size_t i = 0; i < r.t.size(); ++i) f.nums.push_back({"t" + std::to_string(i), &r.t[i]});
  f.strs = {{"name", &r.name}};
  f.special = [&r](const std::string& key, const std::string& value) {
    if (key != "t") return false;
    const std::vector<int> t = numberList(value);
    // Checked before the copy, which would otherwise run past the end of r.t. A shorter list is
    // allowed: t=1,2 sets the first two words and leaves the rest.
    if (t.size() > r.t.size()) throw LineError("a dot has 13 words t0 to t12");
    for (size_t i = 0; i < t.size(); ++i) r.t[i] = t[i];
    return true;
  };
  f.positional = {"x", "y", "name"};
  f.apply(toks);
  addRecord(pw, r, head, second);
}

// Header and trailer words are given as host integers, signed or not.
uint16_t toWord(int v, const char* what) {
  // Accepts the signed and the unsigned range of 16 bits, so -1 and 65535 both become 0xFFFF.
  if (v < -32768 || v > 65535) {
    throw LineError(std::string(what) + " = " + std::to_string(v) + " does not fit in a word");
  }
  return static_cast<uint16_t>(v & 0xFFFF);
}

// Marks a word the text did not give. number() cannot return INT_MIN, so no written value is
// mistaken for it. It must be tested before toWord(), which would refuse it as out of range.
constexpr int kUnset = INT_MIN;

void parseHeader(PageWriter& pw, const std::vector<std::string>& toks) {
  int h = kUnset, ignored = 0;
  Fields f;
  f.nums = {{"h", &h}, {"ignored", &ignored}};
  f.positional = {"h", "ignored"};
  f.apply(toks);
  if (h == kUnset) throw LineError("header needs its word H");
  pw.header(toWord(h, "H"), toWord(ignored, "ignored"));
}

void parseTrailer(PageWriter& pw, const std::vector<std::string>& toks) {
  int word = kUnset, ignored = kUnset;
  TrailerMode mode = TrailerMode::Full;
  Fields f;
  f.nums = {{"word", &word}, {"ignored", &ignored}};
  f.positional = {"word", "ignored"};
  f.flag = [&mode](const std::string& fl) {
    if (fl != "none" && fl != "first-only") return false;
    // Any second mode flag is refused, even a repeat of the first, because the mode has already
    // left Full.
    if (mode != TrailerMode::Full) throw LineError("trailer takes one of none, first-only");
    mode = fl == "none" ? TrailerMode::None : TrailerMode::FirstWord;
    return true;
  };
  f.apply(toks);
  // Without a word the writer's trailer word is not touched; if it was never set, bytes() repeats
  // the header word there.
  if (word != kUnset) pw.trailer(toWord(word, "trailer word"));
  // Must follow trailer(), which also sets the ignored word and would overwrite the value given
  // here.
  if (ignored != kUnset) pw.trailerIgnored(toWord(ignored, "ignored"));
  // Set by each trailer statement, so one without a flag brings the mode back to Full.
  pw.trailerMode(mode);
}

void parseString(PageWriter& pw, const std::vector<std::string>& toks) {
  std::string s;
  int len = -1;
  Fields f;
  f.strs = {{"text", &s}};
  f.nums = {{"len", &len}};
  f.positional = {"text"};
  f.apply(toks);
  // Without len the declared length is that of the text, which must then fit in 255 bytes. With it
  // the two may differ: str "A" len=5 declares five bytes but stores one.
  if (len < 0) {
    pw.string(s);
  } else {
    pw.string(s, len);
  }
}

void parseLine(PageWriter& pw, const std::string& line) {
  const std::vector<std::string> toks = tokenize(line);
  // Blank lines and lines with only a comment give no tokens and add nothing.
  if (toks.empty()) return;
  const std::string what = lower(toks[0]);
  if (what == "wire") return parseWire(pw, toks);
  if (what == "arc") return parseArc(pw, toks);
  if (what == "comp") return parseComp(pw, toks);
  if (what == "note") return parseNote(pw, toks);
  if (what == "prop") return parseProp(pw, toks);
  if (what == "dot") return parseDot(pw, toks);
  if (what == "str") return parseString(pw, toks);
  if (what == "header") return parseHeader(pw, toks);
  if (what == "trailer") return parseTrailer(pw, toks);
  if (what == "header-bytes") {
    pw.rawHeader(byteList(toks, 1));
  } else if (what == "tail") {
    pw.tail(byteList(toks, 1));
  } else if (what == "bytes") {
    pw.bytes(byteList(toks, 1));
  } else if (what == "word") {
    if (toks.size() < 2) throw LineError("word needs at least one value");
    // Words are added one by one, so a bad value leaves the earlier ones in pw. fromText() then
    // throws and its local writer is dropped, so no caller sees the partial line.
    for (size_t i = 1; i < toks.size(); ++i) pw.word(toWord(number(toks[i]), "word"));
  } else if (what == "filler") {
    // A missing or surplus value becomes -1 and falls into the range error below. The filler is
    // read when a string is added, so the statement affects only the strings that follow it.
    const int v = toks.size() == 2 ? number(toks[1]) : -1;
    if (v < 0 || v > 255) throw LineError("filler takes one byte value 0 to 255");
    pw.filler(static_cast<uint8_t>(v));
  } else if (what == "order") {
    const std::string o = toks.size() == 2 ? lower(toks[1]) : "";
    if (o != "little" && o != "big") throw LineError("order is little or big");
    // Words are kept as host values until bytes() serialises them, so the order need not be set
    // before the records.
    pw.setOrder(o == "big" ? Order::Big : Order::Little);
  } else {
    throw LineError("unknown statement '" + toks[0] + "'");
  }
}

}  // namespace

// Puts the line number in front of the message and also keeps it in line_ as a number.
TextError::TextError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

// Feeds the text line by line to one writer and stops at the first fault. The writer is returned
// only when every line has parsed.
PageWriter fromText(const std::string& text, Order order) {
  PageWriter pw(order);
  std::istringstream in(text);
  std::string line;
  // n starts at 1 and also counts blank and comment lines, so it matches what a text editor shows.
  for (int n = 1; std::getline(in, line); ++n) {
    try {
      parseLine(pw, line);
    } catch (const LineError& e) {
      // LineError is private to this file, so it is turned into the public type here, where the
      // line number is known.
      throw TextError(n, e.what());
    } catch (const std::invalid_argument& e) {  // a value the writer refuses
      // std::invalid_argument derives from logic_error, not from runtime_error as LineError does,
      // so it needs its own handler.
      throw TextError(n, e.what());
    }
  }
  return pw;
}

}  // namespace zpbtest
