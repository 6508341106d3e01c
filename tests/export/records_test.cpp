// The records listing is lossless: the page writer rebuilds every page from it, byte for byte.
#include "export/records.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "export/textcodec.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using namespace zpbtest;
using Json = nlohmann::json;

// The listing through the sink events: the page line and every record, each ended by a line end.
std::string sinkText(const zpb::PageView& view) {
  zpb::JsonTextWriter writer(false);
  zpb::emitPageLine(writer, view);
  writer.raw("\n");
  for (const zpb::PageRecord& r : view.records) {
    zpb::emitRecord(writer, view, r);
    writer.raw("\n");
  }
  return std::string(writer.text());
}

// The listing as writeRecords formats it, its blocks joined; blocks counts them.
std::string formattedText(const zpb::PageView& view, std::size_t* blocks = nullptr) {
  struct Joined {
    std::string text;
    std::size_t blocks = 0;
  } joined;
  zpb::formatRecords(
      view,
      [](void* ctx, const char* bytes, std::size_t n) {
        auto* j = static_cast<Joined*>(ctx);
        j->text.append(bytes, n);
        ++j->blocks;
      },
      &joined);
  if (blocks != nullptr) *blocks = joined.blocks;
  return joined.text;
}

// The listing of a walk over the page at path (what the tool writes), its blocks joined.
std::string walkedText(const std::string& path) {
  std::string text;
  captureStderr([&] {
    const zpb::RecordWalk walk(path);
    zpb::formatRecords(
        walk,
        [](void* ctx, const char* bytes, std::size_t n) {
          static_cast<std::string*>(ctx)->append(bytes, n);
        },
        &text);
  });
  return text;
}

std::vector<Json> listing(const std::string& path) {
  zpb::PageView view;
  captureStderr([&] { view = zpb::loadPageView(path); });
  const std::string text = sinkText(view);
  // The listing's own formatter writes exactly what the events give, from the view and from a
  // walk of the load.
  EXPECT_EQ(formattedText(view), text);
  EXPECT_EQ(walkedText(path), text);
  std::vector<Json> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// Texts come back to bytes: each character's code is one byte.
std::string bytesOf(const Json& text) {
  std::string utf8 = text.get<std::string>(), out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>((b & 0x03) << 6 | (utf8[i + 1] & 0x3F)));
      ++i;
    }
  }
  return out;
}

std::vector<uint8_t> unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The page the listing describes, through the test-side page writer.
std::vector<uint8_t> rebuild(const std::vector<Json>& lines) {
  const Json& page = lines.at(0);
  PageWriter w(page["byteOrder"] == "big" ? Order::Big : Order::Little);
  const int h = page["headerWord"].get<int>();
  w.header(static_cast<uint16_t>(h), static_cast<uint16_t>(page["headerIgnored"].get<int>()));
  w.trailer(static_cast<uint16_t>(h), static_cast<uint16_t>(page["trailerIgnored"].get<int>()));
  w.tail(unhex(page["tail"]));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const Json& r = lines[i];
    // The byte order of the rebuilt page is the listing's; so is each record's place.
    EXPECT_EQ(w.offset(), r["offset"].get<std::size_t>());
    if (r.contains("raw")) {  // bytes its fields cannot show, as the file holds them
      w.bytes(unhex(r["raw"]));
      continue;
    }
    const std::string kind = r["kind"];
    const int head = r["head"];
    const bool second = r["set"] == 1;
    auto n = [&](const char* key) { return r.at(key).get<int>(); };
    if (kind == "wire") {
      w.add(Wire{n("x1"), n("y1"), n("x2"), n("y2"), n("lt"), n("unUsed"), n("pattern"), n("soe"),
                 head, second});
    } else if (kind == "arc") {
      w.add(Arc{n("x"), n("y"), n("radius"), n("start"), n("stop"), n("color"), n("unUsed"),
                n("soe"), head, second});
    } else if (kind == "component") {
      Comp c{n("x"),     n("y"),       n("color"),         n("unUsed"),
             n("angle"), n("spare"),   bytesOf(r["name"]), n("version"),
             {},         n("nondPin"), n("soe"),           head,
             second};
      for (const Json& p : r["pins"]) c.pins.push_back({p[0].get<int>(), p[1].get<int>()});
      w.add(c);
    } else if (kind == "note") {
      w.add(Note{n("x"), n("y"), n("color"), n("unUsed"), n("angle"), n("slant"), n("size"),
                 n("oi"), n("justification"), n("font"), bytesOf(r["text"]), n("soe"), head,
                 second});
    } else if (kind == "property") {
      w.add(Prop{n("w1"),
                 n("w2"),
                 n("color"),
                 n("unUsed"),
                 n("angle"),
                 n("slant"),
                 n("size"),
                 n("oi"),
                 n("justification"),
                 n("font"),
                 bytesOf(r["name"]),
                 bytesOf(r["value"]),
                 n("nvvv"),
                 n("owner"),
                 n("x1"),
                 n("y1"),
                 n("x2"),
                 n("y2"),
                 n("soe"),
                 head,
                 second});
    } else if (kind == "dot") {
      Dot d{n("x"), n("y"), bytesOf(r["name"]), {}, head, second};
      for (std::size_t t = 0; t < 13; ++t) d.t[t] = r["t"][t].get<int>();
      w.add(d);
    }
  }
  return w.bytes();
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordsListing, RebuildsEverySample) {
  for (const char* name : {"divider.zpb", "divider-be.zpb", "amplifier.zpb", "amplifier-be.zpb"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(ZPB_EXAMPLES_DIR) + "/" + name;
    EXPECT_EQ(rebuild(listing(path)), readBytes(path));
  }
}

// Texts of 0 to 255 bytes, now and then with a zero byte, which ends the text for the reader.
std::string randomText(std::mt19937& rnd) {
  std::string s(rnd() % 2 == 0 ? rnd() % 8 : rnd() % 256, ' ');
  for (char& c : s) c = static_cast<char>(rnd() % 50 == 0 ? 0 : 1 + rnd() % 255);
  return s;
}

int word(std::mt19937& rnd) { return static_cast<int>(rnd() % 65536) - 32768; }
int byte(std::mt19937& rnd) { return static_cast<int>(rnd() % 256) - 128; }

PageWriter randomPage(std::mt19937& rnd, Order order, unsigned most = 40) {
  PageWriter w(order);
  uint16_t h = static_cast<uint16_t>(0x0200 | (rnd() % 256));
  if ((h & 0xFF) == 2) h = 0x0203;
  w.header(h, static_cast<uint16_t>(rnd())).trailerIgnored(static_cast<uint16_t>(rnd()));
  if (rnd() % 3 == 0) w.tail({static_cast<uint8_t>(rnd()), 0, 2});
  for (unsigned n = rnd() % most; n > 0; --n) {
    const bool second = rnd() % 5 == 0;
    // A head byte that would make the record's first word the header word ends the records.
    int head = byte(rnd);
    if ((head & 0xFF) == 2) head = 3;
    // The byte after a text of even length, and an empty text's first byte, are ignored by the
    // reader; mostly zero, as writers leave them.
    w.filler(rnd() % 4 == 0 ? static_cast<uint8_t>(rnd()) : 0);
    switch (rnd() % 6) {
      case 0:
        w.add(Wire{word(rnd), word(rnd), word(rnd), word(rnd), byte(rnd), byte(rnd), word(rnd),
                   word(rnd), head, second});
        break;
      case 1:
        w.add(Arc{word(rnd), word(rnd), word(rnd), word(rnd), word(rnd), byte(rnd), byte(rnd),
                  word(rnd), head, second});
        break;
      case 2: {
        Comp c{word(rnd), word(rnd), byte(rnd), byte(rnd), word(rnd), word(rnd), randomText(rnd),
               word(rnd), {},        {},        word(rnd), head,      second};
        for (unsigned p = rnd() % 5; p > 0; --p) c.pins.push_back({word(rnd), word(rnd)});
        if (c.pins.empty() && rnd() % 2 == 0) c.nondPin = -static_cast<int>(rnd() % 100);
        w.add(c);
        break;
      }
      case 3:
        w.add(Note{word(rnd), word(rnd), byte(rnd), byte(rnd), word(rnd), word(rnd), word(rnd),
                   word(rnd), byte(rnd), byte(rnd), randomText(rnd), word(rnd), head, second});
        break;
      case 4:
        w.add(Prop{word(rnd), word(rnd), byte(rnd), byte(rnd), word(rnd),       word(rnd),
                   word(rnd), word(rnd), byte(rnd), byte(rnd), randomText(rnd), randomText(rnd),
                   word(rnd), word(rnd), word(rnd), word(rnd), word(rnd),       word(rnd),
                   word(rnd), head,      second});
        break;
      default: {
        Dot d{word(rnd), word(rnd), randomText(rnd), {}, head, second};
        for (int& t : d.t) t = word(rnd);
        w.add(d);
      }
    }
  }
  return w;
}

TEST(RecordsListing, RebuildsRandomPagesInBothOrders) {
  std::mt19937 rnd(301);
  TempDir dir;
  std::size_t raws = 0;
  for (int i = 0; i < 60; ++i) {
    for (Order order : {Order::Little, Order::Big}) {
      SCOPED_TRACE(std::to_string(i) + (order == Order::Big ? " big" : " little"));
      std::mt19937 same = rnd;
      std::vector<uint8_t> bytes = randomPage(same, order).bytes();
      std::string path = dir.write("r.zpb", bytes);
      std::vector<Json> lines = listing(path);
      ASSERT_TRUE(lines[0]["complete"].get<bool>());
      ASSERT_EQ(rebuild(lines), bytes);
      for (const Json& line : lines) raws += line.contains("raw") ? 1 : 0;
    }
    randomPage(rnd, Order::Little);
  }
  EXPECT_GT(raws, 0u);  // the pages had texts the fields cannot show
}

// A page of many blocks: the walk reads the records' bytes again through a block that moves
// along the file, and records (raw ones among them) straddle its edges.
TEST(RecordsListing, WalkOfAPageLargerThanItsBlockListsWhatTheViewLists) {
  std::mt19937 rnd(302);
  TempDir dir;
  for (Order order : {Order::Little, Order::Big}) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < 3 * 256 * 1024) bytes = randomPage(rnd, order, 60000).bytes();
    const std::vector<Json> lines = listing(dir.write("big.zpb", bytes));
    ASSERT_TRUE(lines[0]["complete"].get<bool>());
    ASSERT_EQ(rebuild(lines), bytes);
  }
}

// Samples with a few bytes changed at random: what loads rebuilds to the same bytes; what breaks
// lists records that tile the file from the header to where it broke.
TEST(RecordsListing, MutatedSamplesListExactlyWhatTheyHold) {
  std::mt19937 rnd(301);
  TempDir dir;
  for (const char* name : {"divider.zpb", "amplifier-be.zpb"}) {
    const std::vector<uint8_t> sample = readBytes(std::string(ZPB_EXAMPLES_DIR) + "/" + name);
    for (int i = 0; i < 150; ++i) {
      std::vector<uint8_t> bytes = sample;
      for (unsigned n = 1 + rnd() % 4; n > 0; --n) bytes[rnd() % bytes.size()] ^= 1 << rnd() % 8;
      if (rnd() % 4 == 0) bytes.resize(rnd() % bytes.size());
      SCOPED_TRACE(std::string(name) + " mutation " + std::to_string(i));
      std::vector<Json> lines = listing(dir.write("m.zpb", bytes));
      const Json& page = lines.at(0);
      if (page["complete"].get<bool>()) {
        ASSERT_EQ(rebuild(lines), bytes);
        continue;
      }
      if (page["byteOrder"].is_null()) continue;  // no header: nothing was read
      std::size_t end = 4;
      for (std::size_t k = 1; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k]["offset"].get<std::size_t>(), end);
        end += lines[k]["length"].get<std::size_t>();
      }
      EXPECT_EQ(page["failure"]["offset"].get<std::size_t>(), end);
    }
  }
}

TEST(RecordsListing, BrokenPageListsTheRecordsReadWholeAndWhereItBroke) {
  PageWriter w;
  w.wire(0, 0, 100, 0).comp(10, 10, "RES", {{1, 2}, {3, 4}}).note(5, 5, "cut here");
  const std::vector<RecordInfo> placed = w.records();
  TempDir dir;
  std::string path = dir.write("cut.zpb", w.prefix(placed[2].offset + 20));
  std::vector<Json> lines = listing(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0]["complete"].get<bool>());
  EXPECT_EQ(lines[0]["records"], 2);
  EXPECT_EQ(lines[0]["failure"]["offset"], placed[2].offset);
  EXPECT_EQ(lines[0]["failure"]["kind"], "note");
  EXPECT_TRUE(lines[0]["trailerOffset"].is_null());
  EXPECT_EQ(lines[2]["pins"], Json::parse("[[1,2],[3,4]]"));
}

// Views no load gives: every field at its extremes, texts of every byte, raw bytes, many pins,
// lines longer than a block and listings of many blocks, in each text encoding. The formatter
// writes what the sink events write, byte for byte.
struct HandView {
  std::deque<std::string> texts;  // the fields' texts point here; a deque never moves them
  zpb::PageView view;
  const char* keep(std::string s) {
    texts.push_back(std::move(s));
    return texts.back().c_str();
  }
};

std::unique_ptr<HandView> handView(std::mt19937& rnd, std::size_t records, std::size_t longPins) {
  auto h = std::make_unique<HandView>();
  zpb::PageView& v = h->view;
  v.path = "hand \xff.zpb";
  v.opened = v.header = true;
  v.complete = rnd() % 2 == 0;
  v.failure.inRecord = !v.complete;
  v.fileSize = static_cast<long>(rnd() % 3) - 1;
  auto word = [&] {
    const int edge[] = {-32768, 32767, -1, 0, 9, 10, 99, 100, 9999, 10000, -10000};
    return static_cast<int16_t>(rnd() % 2 ? edge[rnd() % 11] : static_cast<int>(rnd() % 65536));
  };
  auto byte = [&] { return static_cast<int8_t>(rnd() % 256); };
  auto text = [&] {
    std::string s(rnd() % 3 == 0 ? rnd() % 256 : rnd() % 9, ' ');
    for (char& c : s) c = static_cast<char>(1 + rnd() % 255);
    return h->keep(s);
  };
  long offset = rnd() % 2 ? 4 : 0x7ffffff0L;
  for (std::size_t i = 0; i < records; ++i) {
    zpb::PageRecord r;
    r.offset = offset;
    r.length = 2 + static_cast<long>(rnd() % 600);
    offset += r.length;
    r.set = static_cast<int>(rnd() % 2);
    r.kind = i == 1 ? zpb::RecordKind::Component : zpb::kAllKinds[rnd() % 6];
    switch (r.kind) {
      case zpb::RecordKind::Wire:
        r.index = v.wires.size();
        v.wires.push_back(
            {byte(), byte(), word(), word(), word(), word(), byte(), byte(), word(), word()});
        break;
      case zpb::RecordKind::Arc:
        r.index = v.arcs.size();
        v.arcs.push_back(
            {byte(), byte(), word(), word(), word(), word(), word(), byte(), byte(), word()});
        break;
      case zpb::RecordKind::Component: {
        zpb::ComponentFields f{byte(), byte(), word(), word(), byte(), byte(), word(),
                               word(), text(), word(), word(), {},     word()};
        std::size_t pins = i == 1 ? longPins : rnd() % 4;
        for (std::size_t p = 0; p < pins; ++p) v.pinPairs.push_back({word(), word()});
        f.pins.count = pins;
        r.index = v.components.size();
        v.components.push_back(f);
        break;
      }
      case zpb::RecordKind::Note:
        r.index = v.notes.size();
        v.notes.push_back({byte(), byte(), word(), word(), byte(), byte(), word(), word(), word(),
                           word(), byte(), byte(), text(), word()});
        break;
      case zpb::RecordKind::Property:
        r.index = v.properties.size();
        {
          // Drawn in the file's order of fields, whatever the struct's order.
          zpb::PropertyFields f;
          f.nUsed = byte(), f.head = byte(), f.w1 = word(), f.w2 = word();
          f.color = byte(), f.unUsed = byte();
          f.angle = word(), f.slant = word(), f.size = word(), f.oi = word();
          f.justification = byte(), f.font = byte();
          f.name = text(), f.value = text();
          f.nvvv = word(), f.owner = word(), f.x1 = word(), f.y1 = word(), f.x2 = word(),
          f.y2 = word(), f.soe = word();
          v.properties.push_back(f);
          break;
        }
      case zpb::RecordKind::Dot: {
        zpb::DotFields f{byte(), byte(), word(), word(), text(), {}};
        for (int16_t& t : f.t) t = word();
        r.index = v.dots.size();
        v.dots.push_back(f);
        break;
      }
    }
    if (rnd() % 5 == 0) {
      std::vector<uint8_t> raw(static_cast<std::size_t>(r.length));
      for (uint8_t& b : raw) b = static_cast<uint8_t>(rnd());
      v.keepRaw(r, raw.data());
    }
    v.records.push_back(std::move(r));
  }
  v.placePins();
  return h;
}

TEST(RecordsListing, FormatterWritesWhatTheEventsWrite) {
  struct Case {
    const char* what;
    std::size_t records, longPins;
    zpb::TextEncoding encoding;
    std::size_t leastBlocks;
  };
  const Case cases[] = {
      {"small views", 40, 3, zpb::TextEncoding::Latin1, 1},
      {"a line longer than a block", 4, 40000, zpb::TextEncoding::Latin1, 2},
      {"many blocks", 6000, 2, zpb::TextEncoding::Latin1, 4},
      {"cp1252", 3000, 2, zpb::TextEncoding::Cp1252, 2},
      {"utf8", 3000, 2, zpb::TextEncoding::Utf8, 2},
  };
  std::mt19937 rnd(77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zpb::setPageTextEncoding(c.encoding);
    for (int round = 0; round < 8; ++round) {
      const std::unique_ptr<HandView> h = handView(rnd, c.records, c.longPins);
      std::size_t blocks = 0;
      const std::string formatted = formattedText(h->view, &blocks);
      ASSERT_EQ(formatted, sinkText(h->view)) << "round " << round;
      EXPECT_GE(blocks, c.leastBlocks);
    }
  }
  zpb::setPageTextEncoding(zpb::TextEncoding::Latin1);
}

// setOutputBlock makes the listing's blocks larger than its own: the same bytes, in blocks of
// about the size set (a line never split), none larger.
TEST(RecordsListing, BlocksOfTheSetSizeJoinToTheSameListing) {
  std::mt19937 rnd(79);
  const std::unique_ptr<HandView> h = handView(rnd, 24000, 3);
  const std::string expected = sinkText(h->view);
  for (const std::size_t block : {std::size_t(0), std::size_t(1) << 20}) {
    SCOPED_TRACE(block);
    zpb::setOutputBlock(block);
    const std::size_t size = block == 0 ? zpb::kRecordsBlock : block;
    std::vector<std::size_t> sizes;
    std::string joined;
    struct Seen {
      std::vector<std::size_t>* sizes;
      std::string* joined;
    } seen{&sizes, &joined};
    zpb::formatRecords(
        h->view,
        [](void* ctx, const char* bytes, std::size_t n) {
          auto* s = static_cast<Seen*>(ctx);
          s->sizes->push_back(n);
          s->joined->append(bytes, n);
        },
        &seen);
    EXPECT_EQ(joined, expected);
    ASSERT_GE(sizes.size(), 3u);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_LE(sizes[i], size) << i;
      EXPECT_GT(sizes[i], size - 16 * 1024) << i;
    }
  }
  zpb::setOutputBlock(0);
}

// writeRecords hands the same bytes to an output file.
TEST(RecordsListing, WritesTheFormattedListingToTheFile) {
  std::mt19937 rnd(78);
  const std::unique_ptr<HandView> h = handView(rnd, 3000, 5);
  TempDir dir;
  const std::string path = dir.path("listing.jsonl");
  {
    zpb::OutputFile out(path);
    ASSERT_TRUE(out.isOpen());
    zpb::writeRecords(out, h->view);
    ASSERT_TRUE(out.close());
  }
  const std::vector<uint8_t> bytes = readBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), sinkText(h->view));
}

}  // namespace
