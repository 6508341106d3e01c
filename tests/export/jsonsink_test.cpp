// The text writer lays a document out byte for byte as nlohmann-json does.
#include "export/jsonsink.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace {

using Json = nlohmann::ordered_json;

// Replays a parsed document as events.
// Members with a scalar value go through the one-call shorthands every other time.
void replay(const Json& j, zpb::JsonSink& sink) {
  if (j.is_object()) {
    sink.beginObject();
    bool shorthand = false;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const Json& v = it.value();
      shorthand = !shorthand;
      if (shorthand && v.is_string())
        sink.memberString(it.key(), v.get<std::string>());
      else if (shorthand && v.is_number_integer())
        sink.member(it.key(), v.get<long long>());
      else if (shorthand && v.is_boolean())
        sink.memberBool(it.key(), v.get<bool>());
      else {
        sink.key(it.key());
        replay(v, sink);
      }
    }
    sink.endObject();
  } else if (j.is_array()) {
    sink.beginArray();
    for (const Json& e : j) replay(e, sink);
    sink.endArray();
  } else if (j.is_string()) {
    sink.string(j.get<std::string>());
  } else if (j.is_boolean()) {
    sink.boolean(j.get<bool>());
  } else if (j.is_number_integer()) {
    sink.integer(j.get<long long>());
  } else if (j.is_null()) {
    sink.null();
  }
}

// A random document of nested objects and arrays, texts (short and long, runs of plain bytes
// with escapes anywhere) with every control character, quotes, backslashes and non-ASCII
// letters, negative, large and extreme numbers, empty containers.
Json randomValue(std::mt19937& rnd, int depth) {
  const int pick = static_cast<int>(rnd() % (depth > 3 ? 4 : 6));
  switch (pick) {
    case 0: {
      std::string s;
      const bool mostlyPlain = rnd() % 2 == 0;
      for (unsigned n = rnd() % (mostlyPlain ? 40 : 6); n > 0; --n) {
        const char pool[] = {'a', '"', '\\', '\n', '\t', '\x01', '\x1f', '\x7f', '/', 'Z', ' '};
        s.push_back(mostlyPlain && rnd() % 8 != 0 ? 'a' + rnd() % 26 : pool[rnd() % sizeof pool]);
      }
      if (rnd() % 3 == 0) s += "\xc3\xa9";
      return s;
    }
    case 1: {
      const long long extremes[] = {0,
                                    9,
                                    10,
                                    -9,
                                    -10,
                                    99,
                                    100,
                                    -100,
                                    999999999999999999LL,
                                    1000000000000000000LL,
                                    std::numeric_limits<long long>::max(),
                                    std::numeric_limits<long long>::min()};
      if (rnd() % 4 == 0) return extremes[rnd() % (sizeof extremes / sizeof extremes[0])];
      return (static_cast<long long>(rnd()) - 2147483648LL) >> (rnd() % 32);
    }
    case 2:
      return rnd() % 2 == 0;
    case 3:
      return nullptr;
    case 4: {
      Json a = Json::array();
      for (unsigned n = rnd() % 4; n > 0; --n) a.push_back(randomValue(rnd, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      for (unsigned n = rnd() % 4; n > 0; --n)
        o["k" + std::to_string(rnd() % 10) + (n % 2 ? "\"" : "")] = randomValue(rnd, depth + 1);
      return o;
    }
  }
}

TEST(JsonTextWriter, LaysOutDocumentsAsNlohmannJsonDoes) {
  std::mt19937 rnd(301);
  for (int i = 0; i < 300; ++i) {
    Json doc = randomValue(rnd, 0);
    for (bool pretty : {true, false}) {
      zpb::JsonTextWriter writer(pretty);
      replay(doc, writer);
      ASSERT_EQ(writer.text(), doc.dump(pretty ? 2 : -1)) << i;
    }
  }
}

// Members with literal keys: the writer's own type takes its prepared path for them, a JsonSink
// the string form; nested deep enough for indentation past one run of spaces, every member kind
// first and after others, empty containers between.
template <typename Sink>
void literalKeys(Sink& s, int depth) {
  s.beginObject();
  if (depth % 3 == 0) s.memberBool("first", true);
  s.member("n", depth - 3);
  s.memberString("text", "a\"b\n");
  s.memberLatin1("bytes", "\xe9t\xe9");
  s.memberBool("yes", depth % 2 == 0);
  s.key("list");
  s.beginArray();
  if (depth > 0) {
    literalKeys(s, depth - 1);
    s.integer(depth);
  }
  s.endArray();
  s.key("empty");
  s.beginObject();
  s.endObject();
  s.member("big", 1LL << 40);
  s.endObject();
}

Json literalKeysJson(int depth) {
  Json o = Json::object();
  if (depth % 3 == 0) o["first"] = true;
  o["n"] = depth - 3;
  o["text"] = "a\"b\n";
  o["bytes"] = "\xc3\xa9t\xc3\xa9";
  o["yes"] = depth % 2 == 0;
  o["list"] = Json::array();
  if (depth > 0) {
    o["list"].push_back(literalKeysJson(depth - 1));
    o["list"].push_back(depth);
  }
  o["empty"] = Json::object();
  o["big"] = 1LL << 40;
  return o;
}

TEST(JsonTextWriter, LiteralKeysLayOutAsOtherKeys) {
  for (bool pretty : {true, false}) {
    const std::string expected = literalKeysJson(20).dump(pretty ? 2 : -1);
    zpb::JsonTextWriter direct(pretty);
    literalKeys(direct, 20);
    EXPECT_EQ(direct.text(), expected) << pretty;
    zpb::JsonTextWriter through(pretty);
    literalKeys(static_cast<zpb::JsonSink&>(through), 20);
    EXPECT_EQ(through.text(), expected) << pretty;
  }
}

// A pair written in place is the text of its two numbers, at the ends of their range and at the
// writer's buffer edge (many members, so that some start where the buffer has to grow).
TEST(JsonTextWriter, PairMembersAreTheTextsOfTheirNumbers) {
  const int values[] = {0, -1, 9, -10, 99999, 100000, -32768, 32767, INT_MIN, INT_MAX};
  for (bool pretty : {true, false}) {
    Json expected = Json::array();
    zpb::JsonTextWriter w(pretty);
    w.beginArray();
    for (int round = 0; round < 300; ++round)
      for (int x : values)
        for (int y : values) {
          w.beginObject();
          w.memberPair("key", x, '.', y);
          w.endObject();
          expected.push_back({{"key", std::to_string(x) + "." + std::to_string(y)}});
        }
    w.endArray();
    EXPECT_EQ(w.text(), expected.dump(pretty ? 2 : -1)) << pretty;
  }
}

// Page bytes of every value, in texts long and short, as members and as values.
TEST(JsonTextWriter, EveryLatin1ByteBecomesItsCharacter) {
  std::mt19937 rnd(7);
  for (int i = 0; i < 200; ++i) {
    std::string bytes, utf8;
    for (unsigned n = rnd() % 30; n > 0; --n) {
      const unsigned char b = rnd() % 3 == 0 ? static_cast<unsigned char>(rnd()) : 'a' + rnd() % 26;
      bytes.push_back(static_cast<char>(b));
      if (b < 0x80) {
        utf8.push_back(static_cast<char>(b));
      } else {
        utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    zpb::JsonTextWriter writer(false);
    writer.beginObject();
    writer.memberLatin1("m", bytes);
    writer.key("v");
    writer.latin1(bytes);
    writer.endObject();
    ASSERT_EQ(writer.text(), (Json{{"m", utf8}, {"v", utf8}}.dump())) << i;
  }
}

TEST(JsonTextWriter, Latin1BytesBecomeTheirCharacters) {
  zpb::JsonTextWriter writer(false);
  writer.beginArray();
  writer.latin1("V\xe9rifier \xb5\"");
  writer.number(0.5);
  writer.number(2.0);
  writer.endArray();
  EXPECT_EQ(writer.text(), "[\"V\xc3\xa9rifier \xc2\xb5\\\"\",0.5,2.0]");
}

// Numbers as std::to_chars writes their shortest form, with ".0" after a whole number in plain
// digits: every 16-bit whole number (the page's angles, which take a short path) and the values
// at its edges.
TEST(JsonTextWriter, NumbersAreTheirShortestForm) {
  std::vector<double> values = {-0.0,        0.5,   -0.5,   9999.5,       1e5,      2e4,      -2e4,
                                123456789.0, 1e300, 1e-300, std::nan(""), INFINITY, -INFINITY};
  for (int v = -70000; v <= 70000; ++v) values.push_back(v);
  for (bool pretty : {true, false}) {
    zpb::JsonTextWriter writer(pretty);
    writer.beginArray();
    std::string expected = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      writer.number(values[i]);
      char text[64];
      char* end = std::to_chars(text, text + sizeof text, values[i]).ptr;
      std::string one(text, end);
      if (!std::isfinite(values[i]))
        one = "null";
      else if (one.find_first_of(".e") == std::string::npos)
        one += ".0";
      expected += (i > 0 ? "," : "") + std::string(pretty ? "\n  " : "") + one;
    }
    writer.endArray();
    expected += pretty ? "\n]" : "]";
    ASSERT_EQ(writer.text(), expected) << pretty;
  }
  // The same through the static writer the page's layouts use.
  char text[64];
  EXPECT_EQ(std::string(text, zpb::JsonTextWriter::writeNumber(text, -0.0)), "-0.0");
  EXPECT_EQ(std::string(text, zpb::JsonTextWriter::writeNumber(text, -9999)), "-9999.0");
}

}  // namespace
