// The text writer lays a document out byte for byte as nlohmann-json does.
#include "export/jsonsink.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace {

using Json = nlohmann::ordered_json;

// Replays a parsed document as events.
void replay(const Json& j, zpb::JsonSink& sink) {
  if (j.is_object()) {
    sink.beginObject();
    for (auto it = j.begin(); it != j.end(); ++it) {
      sink.key(it.key());
      replay(it.value(), sink);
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

// A random document of nested objects and arrays, texts with every control character, quotes,
// backslashes and non-ASCII letters, negative and large numbers, empty containers.
Json randomValue(std::mt19937& rnd, int depth) {
  const int pick = static_cast<int>(rnd() % (depth > 3 ? 4 : 6));
  switch (pick) {
    case 0: {
      std::string s;
      for (unsigned n = rnd() % 6; n > 0; --n) {
        const char pool[] = {'a', '"', '\\', '\n', '\t', '\x01', '\x1f', '\x7f', '/', 'Z'};
        s.push_back(pool[rnd() % sizeof pool]);
      }
      if (rnd() % 3 == 0) s += "\xc3\xa9";
      return s;
    }
    case 1:
      return static_cast<long long>(rnd()) - 2147483648LL;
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

TEST(JsonTextWriter, Latin1BytesBecomeTheirCharacters) {
  zpb::JsonTextWriter writer(false);
  writer.beginArray();
  writer.latin1("V\xe9rifier \xb5\"");
  writer.number(0.5);
  writer.number(2.0);
  writer.endArray();
  EXPECT_EQ(writer.text(), "[\"V\xc3\xa9rifier \xc2\xb5\\\"\",0.5,2.0]");
}

}  // namespace
