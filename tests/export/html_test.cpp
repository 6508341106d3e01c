// html_test.cpp - the viewer's data texts: JSON strings that a script element can carry.
#include "export/html.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

// What the JSON library writes for the same text with every non-ASCII character escaped, and
// its '<', '>' and '&' then written as \u escapes.
std::string libraryForm(const std::string& utf8) {
  std::string raw = nlohmann::ordered_json(utf8).dump(
      -1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  for (char c : raw) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

TEST(ScriptJsonString, WritesWhatTheJsonLibraryWrites) {
  const std::string cases[] = {
      "",
      "R1",
      "a<b>c&d</script><!--",
      "quote \" backslash \\ slash /",
      std::string("\0\x01\x08\x09\x0A\x0B\x0C\x0D\x1F\x7F", 10),
      "\xC2\x80\xC3\xA9\xC3\xBF",               // two-byte characters
      "\xE2\x82\xAC \xE2\x80\xA8\xE2\x80\xA9",  // the euro sign, U+2028, U+2029
      "\xEF\xBF\xBD\xEF\xBB\xBF",               // U+FFFD, U+FEFF
      "\xF0\x9F\x94\x8C and \xF4\x8F\xBF\xBF",  // beyond U+FFFF: surrogate pairs
      // Not UTF-8: stray continuations, overlong forms, surrogates, beyond U+10FFFF, cut short.
      "a\x80z",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "end \xE2\x82",
      "\xF0\x9F\x94",
  };
  for (const std::string& text : cases) {
    std::string out = "x";
    zpb::appendScriptJsonString(out, text);
    EXPECT_EQ(out, "x" + libraryForm(text)) << "text of " << text.size() << " bytes";
    EXPECT_EQ(out.find_first_of("<>&"), std::string::npos);
    for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
}

TEST(ScriptJsonString, ReadsBackAsTheText) {
  const std::string text = "R\xC3\xA9 <10k> & \xF0\x9F\x94\x8C\n\"q\"";
  std::string out;
  zpb::appendScriptJsonString(out, text);
  EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), text);
}

}  // namespace
