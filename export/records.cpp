// records.cpp - the records listing, one JSON object per line.
#include "export/records.h"

namespace zpb {

namespace {

bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned long code, least;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, code = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, code = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, code = b & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

void nullable(JsonSink& sink, const char* key, bool present, long long value) {
  sink.key(key);
  if (present)
    sink.integer(value);
  else
    sink.null();
}

}  // namespace

void emitPath(JsonSink& sink, const std::string& path) {
  if (validUtf8(path))
    sink.string(path);
  else
    sink.latin1(path);
}

void emitPageLine(JsonSink& sink, const PageView& v) {
  sink.beginObject();
  sink.memberString("format", "zpb-records");
  sink.member("version", kRecordsVersion);
  sink.key("path");
  emitPath(sink, v.path);
  sink.key("byteOrder");
  if (v.header)
    sink.string(v.bigEndian ? "big" : "little");
  else
    sink.null();
  nullable(sink, "headerWord", v.header, v.headerWord);
  nullable(sink, "headerIgnored", v.header, static_cast<int16_t>(v.headerIgnored));
  nullable(sink, "fileSize", v.fileSize >= 0, v.fileSize);
  sink.member("records", static_cast<long long>(v.records.size()));
  sink.memberBool("complete", v.complete);
  nullable(sink, "trailerOffset", v.complete, v.trailerOffset);
  nullable(sink, "trailerIgnored", v.complete, static_cast<int16_t>(v.trailerIgnored));
  sink.member("afterTrailer", v.afterTrailer);
  sink.memberString("tail", hex(v.tail));
  sink.key("failure");
  if (v.complete) {
    sink.null();
  } else {
    sink.beginObject();
    sink.member("offset", v.failure.offset);
    sink.member("consumed", v.failure.consumed);
    sink.key("kind");
    if (v.failure.inRecord)
      sink.string(kindName(v.failure.kind));
    else
      sink.null();
    nullable(sink, "set", v.failure.inRecord, v.failure.set);
    sink.endObject();
  }
  sink.endObject();
}

void emitRecord(JsonSink& s, const PageView& v, const PageRecord& r) {
  s.beginObject();
  s.member("offset", r.offset);
  s.member("length", r.length);
  s.member("set", r.set);
  s.memberString("kind", kindName(r.kind));
  switch (r.kind) {
    case RecordKind::Wire: {
      const WireFields& f = v.wire(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x1", f.x1);
      s.member("y1", f.y1);
      s.member("x2", f.x2);
      s.member("y2", f.y2);
      s.member("lt", f.lt);
      s.member("unUsed", f.unUsed);
      s.member("pattern", f.pattern);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Arc: {
      const ArcFields& f = v.arc(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.member("radius", f.radius);
      s.member("start", f.start);
      s.member("stop", f.stop);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Component: {
      const ComponentFields& f = v.component(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("angle", f.angle);
      s.member("spare", f.spare);
      s.memberLatin1("name", f.name);
      s.member("version", f.version);
      s.member("nondPin", f.nondPin);
      s.key("pins");
      s.beginArray();
      for (const PinPair& p : f.pins) {
        s.beginArray();
        s.integer(p.x);
        s.integer(p.y);
        s.endArray();
      }
      s.endArray();
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Note: {
      const NoteFields& f = v.note(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("angle", f.angle);
      s.member("slant", f.slant);
      s.member("size", f.size);
      s.member("oi", f.oi);
      s.member("justification", f.justification);
      s.member("font", f.font);
      s.memberLatin1("text", f.text);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Property: {
      const PropertyFields& f = v.property(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("w1", f.w1);
      s.member("w2", f.w2);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("angle", f.angle);
      s.member("slant", f.slant);
      s.member("size", f.size);
      s.member("oi", f.oi);
      s.member("justification", f.justification);
      s.member("font", f.font);
      s.memberLatin1("name", f.name);
      s.memberLatin1("value", f.value);
      s.member("nvvv", f.nvvv);
      s.member("owner", f.owner);
      s.member("x1", f.x1);
      s.member("y1", f.y1);
      s.member("x2", f.x2);
      s.member("y2", f.y2);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Dot: {
      const DotFields& f = v.dot(r);
      s.member("drawingNo", f.drawingNo);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.memberLatin1("name", f.name);
      s.key("t");
      s.beginArray();
      for (int16_t t : f.t) s.integer(t);
      s.endArray();
      break;
    }
  }
  if (!r.raw.empty()) s.memberString("raw", hex(r.raw));
  s.endObject();
}

void writeRecords(OutputFile& out, const PageView& view) {
  JsonTextWriter writer(out, false);
  emitPageLine(writer, view);
  writer.raw("\n");
  for (const PageRecord& r : view.records) {
    emitRecord(writer, view, r);
    writer.raw("\n");
  }
  writer.flush();
}

}  // namespace zpb
