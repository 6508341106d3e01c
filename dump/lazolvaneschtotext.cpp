// lazolvaneschtotext.cpp - the text dump writer's blocks, each built in memory and written at once.
#include "dump/lazolvaneschtotext.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "base/lbdigits.h"
#include "dump/dumpfile.h"

// Ends every block: a line feed, 38 asterisks, a line feed.
#define ZPB_DUMP_SEPARATOR "\n**************************************\n"

namespace {

// Room of one block in memory. The fixed lines of the longest block (a property) take under
// 1 KiB; texts are copied in while kAfterText bytes stay free behind them, else they go to the
// stream on their own, in order.
constexpr std::size_t kBlockRoom = 4096;
constexpr std::size_t kAfterText = 1536;
// Stdio buffer of a stream the writer opens itself: the dump is eight times the page, so fewer
// and larger writes to the system matter; 64 KiB is the block size the dump's floor writes.
constexpr std::size_t kStreamBuffer = 64 * 1024;

#if defined(__GNUC__)
#define ZPB_DUMP_INLINE inline __attribute__((always_inline))
#else
#define ZPB_DUMP_INLINE inline
#endif

// One block of the dump, collected in memory and handed to the stream with one fwrite. The
// bytes are exactly what one fprintf per line wrote: labels as they stand, numbers as "%d",
// texts as "%s" (up to their first zero byte, never read as a format). The hooks keep the
// write position in a local (a store through a char pointer could alias a member) and pass it
// in and out; the end of one line and the label of the next are one constant.
class Block {
 public:
  explicit Block(FILE* stream) : stream_(stream) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char* start() { return buf_; }

  // A constant label (a string literal, without its terminating zero).
  template <std::size_t N>
  static ZPB_DUMP_INLINE char* put(char* at, const char (&label)[N]) {
    std::memcpy(at, label, N - 1);
    return at + N - 1;
  }
  // A field's value as "%d" writes it.
  static ZPB_DUMP_INLINE char* put(char* at, int value) { return lbPutInt(at, value); }
  // A text of the record; text must not be null.
  char* text(char* at, const char* text) { return this->text(at, text, std::strlen(text)); }
  // A text of the record's strings: an LBString holds no zero byte, so its length is where
  // "%s" stops, and the reader's strings know it without reading the text.
  char* text(char* at, const LBString& text) {
    const std::string_view v = text.view();
    return this->text(at, v.data(), v.size());
  }
  char* text(char* at, const char* text, std::size_t n) {
    if (n <= static_cast<std::size_t>(buf_ + kBlockRoom - at) - kAfterText)
      return copy(at, text, n);
    at = flush(at);
    if (n <= kBlockRoom - kAfterText) {
      std::memcpy(at, text, n);
      return at + n;
    }
    std::fwrite(text, 1, n, stream_);  // larger than the block: straight to the stream
    return at;
  }
  // Copies n bytes of text to at. A record's texts are mostly names of a few bytes: those are
  // two overlapping fixed-size copies (never reading outside the text) instead of a call.
  static ZPB_DUMP_INLINE char* copy(char* at, const char* text, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(at, text, 8);
      std::memcpy(at + n - 8, text + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(at, text, 4);
      std::memcpy(at + n - 4, text + n - 4, 4);
    } else if (n < 4) {
      if (n != 0) {
        at[0] = text[0];
        at[n / 2] = text[n / 2];
        at[n - 1] = text[n - 1];
      }
    } else {
      std::memcpy(at, text, n);
    }
    return at + n;
  }
  // Adds the separator and writes the block; a failed write is ignored, as every write is.
  void end(char* at) { flush(put(at, ZPB_DUMP_SEPARATOR)); }

 private:
  char* flush(char* at) {
    if (at != buf_) std::fwrite(buf_, 1, static_cast<std::size_t>(at - buf_), stream_);
    return buf_;
  }

  FILE* stream_;
  char buf_[kBlockRoom];
};

// Gives a stream the writer opened a larger buffer, owned by the writer. Without memory for it
// the stream keeps its own.
std::unique_ptr<char[]> enlargeBuffer(FILE* stream) {
  if (stream == nullptr) return nullptr;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStreamBuffer]);
  if (buffer != nullptr && std::setvbuf(stream, buffer.get(), _IOFBF, kStreamBuffer) != 0)
    buffer.reset();
  return buffer;
}

}  // namespace

LAZolvaneSchToText::LAZolvaneSchToText(LBString path)
    : LAZolvaneSchParser(path), dumpName(kFixedDumpPath) {
  dumpFile = openFixedDumpFile(kFixedDumpPath);
  ownsDumpFile = dumpFile != nullptr;
  if (dumpFile == nullptr) openError = errno;
  streamBuffer = enlargeBuffer(dumpFile);
}

LAZolvaneSchToText::LAZolvaneSchToText(LBString path, LBString dumpPath)
    : LAZolvaneSchParser(path), dumpName(dumpPath) {
  dumpFile = std::fopen(dumpName.c_str(), "w+b");
  ownsDumpFile = dumpFile != nullptr;
  if (dumpFile == nullptr) openError = errno;
  streamBuffer = enlargeBuffer(dumpFile);
}

LAZolvaneSchToText::LAZolvaneSchToText(LBString path, FILE* stream)
    : LAZolvaneSchParser(path), dumpFile(stream), dumpName("(null stream)") {
  if (dumpFile == nullptr) openError = EBADF;
}

LAZolvaneSchToText::~LAZolvaneSchToText() {
  if (ownsDumpFile && dumpFile != nullptr) std::fclose(dumpFile);  // before its buffer goes
}

LBString* LAZolvaneSchToText::getClassName() const {
  static LBClassName name("LAZolvaneSchToText");
  return name.get();
}

bool LAZolvaneSchToText::isKindOf(const char* name) const {
  return lbNameIs(name, "LAZolvaneSchToText") || LAZolvaneSchParser::isKindOf(name);
}

LBStatus* LAZolvaneSchToText::read(LBStatus* status) {
  if (dumpFile != nullptr) return LAZolvaneSchParser::read(status);
  LBString text;
  text.format("cannot open dump file %s: %s", dumpName.c_str(), std::strerror(openError));
  status->setFailure();
  status->addMessage(new LBMessage("zpb", "001", text.c_str(), nullptr, nullptr));
  return status;
}

LBStatus* LAZolvaneSchToText::close(LBStatus* status) {
  if (!ownsDumpFile || dumpFile == nullptr) return status;  // a borrowed stream is the caller's
  // Every write so far went through the stream's buffer; the flush and the close are where a
  // full disk shows. The first error seen is the one reported.
  int error = 0;
  if (std::fflush(dumpFile) != 0) error = errno;
  if (std::ferror(dumpFile) != 0 && error == 0) error = EIO;  // an earlier write failed
  if (std::fclose(dumpFile) != 0 && error == 0) error = errno;
  dumpFile = nullptr;
  ownsDumpFile = false;
  if (error == 0) return status;
  LBString text;
  text.format("cannot write dump file %s: %s", dumpName.c_str(), std::strerror(error));
  status->setFailure();
  status->addMessage(new LBMessage("zpb", "002", text.c_str(), nullptr, nullptr));
  return status;
}

void LAZolvaneSchToText::processWire(zolvane_inwire_s* wire) {
  if (dumpFile == nullptr) return;  // never write to an absent stream
  Block b(dumpFile);
  char* at = Block::put(b.start(), "\nWire Head :");
  at = Block::put(at, wire->head);
  at = Block::put(at, " \n\nWire lt :");
  at = Block::put(at, wire->lt);
  at = Block::put(at, " \n\nWire nUsed :");
  at = Block::put(at, wire->nUsed);
  switch (wire->pattern) {
    case -2:
      at = Block::put(at, " \n\nWire pattern : WIRECOLOR\n");
      break;
    case -1:
      at = Block::put(at, " \n\nWire pattern : SOLIDWIRE\n");
      break;
    case 1:
      at = Block::put(at, " \n\nWire pattern : HEAVYWIRE\n");
      break;
    default:
      at = Block::put(at, " \n\nWire pattern : ");
      at = Block::put(at, wire->pattern);
      at = Block::put(at, "\n");
  }
  at = Block::put(at, "\nWire soe :");
  at = Block::put(at, wire->soe);
  at = Block::put(at, " \n\nWire unUsed :");
  at = Block::put(at, wire->unUsed);
  at = Block::put(at, " \n\nWire X1 :");
  at = Block::put(at, wire->x1);
  at = Block::put(at, " \n\nWire Y1 :");
  at = Block::put(at, wire->y1);
  at = Block::put(at, " \n\nWire X2 :");
  at = Block::put(at, wire->x2);
  at = Block::put(at, " \n\nWire Y2 :");
  at = Block::put(at, wire->y2);
  b.end(Block::put(at, " \n"));
}

void LAZolvaneSchToText::processWireSignalProp(LBString, LBString) {}

void LAZolvaneSchToText::processArc(zolvane_inarc_s* arc) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  char* at = Block::put(b.start(), "\n Arc Color :");
  at = Block::put(at, arc->color);
  at = Block::put(at, " \n\n Arc Head :");
  at = Block::put(at, arc->head);
  at = Block::put(at, " \n\n Arc radius :");
  at = Block::put(at, arc->radius);
  at = Block::put(at, " \n\n Arc nUsed :");
  at = Block::put(at, arc->nUsed);
  at = Block::put(at, " \n\nArc soe :");
  at = Block::put(at, arc->soe);
  at = Block::put(at, " \n\nArc unUsed :");
  at = Block::put(at, arc->unUsed);
  at = Block::put(at, " \n\nArc Start :");
  at = Block::put(at, arc->start);
  at = Block::put(at, " \n\nArc Stop :");
  at = Block::put(at, arc->stop);
  at = Block::put(at, " \n\nArc X :");
  at = Block::put(at, arc->x);
  at = Block::put(at, " \n\nArc Y :");
  at = Block::put(at, arc->y);
  b.end(Block::put(at, " \n"));
}

void LAZolvaneSchToText::processComponent(zolvane_incomp_s* component, LBString) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  char* at = Block::put(b.start(), "\nComponent Name :");
  at = b.text(at, component->name);
  at = Block::put(at, " \n\nComponent Head :");
  at = Block::put(at, component->head);
  at = Block::put(at, " \n\nComponent nUsed :");
  at = Block::put(at, component->nUsed);
  at = Block::put(at, " \n\nComponent X :");
  at = Block::put(at, component->x);
  at = Block::put(at, " \n\nComponent Y :");
  at = Block::put(at, component->y);
  at = Block::put(at, " \n\nComponent Color :");
  at = Block::put(at, component->color);
  at = Block::put(at, " \n\nComponent unUsed :");
  at = Block::put(at, component->unUsed);
  at = Block::put(at, " \n\nComponent Angle :");
  at = Block::put(at, component->angle);
  at = Block::put(at, " \n\nComponent Version :");
  at = Block::put(at, component->version);
  at = Block::put(at, " \n\nComponent nondPin :");
  at = Block::put(at, component->nondPin);
  if (component->pins != nullptr) {
    at = Block::put(at, " \n\nComponent Pin X :");
    at = Block::put(at, component->pins[0]);
    at = Block::put(at, " \n\nComponent Pin Y:");
    at = Block::put(at, component->pins[1]);
  }
  at = Block::put(at, " \n\nComponent soe :");
  at = Block::put(at, component->soe);
  b.end(Block::put(at, " \n"));
}

void LAZolvaneSchToText::processNote(zolvane_innote_s* note) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  char* at = Block::put(b.start(), "\nNote Note Angle: ");
  at = Block::put(at, note->angle);
  at = Block::put(at, "\n\nNote Note Color: ");
  at = Block::put(at, note->color);
  at = Block::put(at, "\n\nNote Note Font: ");
  at = Block::put(at, note->font);
  at = Block::put(at, "\n\nNote Note Head : ");
  at = Block::put(at, note->head);
  switch (note->justification) {  // the name, then the number in every case
    case 0:
      at = Block::put(at, "\n\nNote Note Justification: LEFTJUST\n");
      break;
    case 1:
      at = Block::put(at, "\n\nNote Note Justification: CENTERJUST\n");
      break;
    case 2:
      at = Block::put(at, "\n\nNote Note Justification: RIGHTJUST\n");
      break;
    default:
      at = Block::put(at, "\n");
      break;
  }
  at = Block::put(at, "\nNote Note Justification: ");
  at = Block::put(at, note->justification);
  at = Block::put(at, "\n\nNote Note nUsed: ");
  at = Block::put(at, note->nUsed);
  at = Block::put(at, "\n\nNote Note Oi: ");
  at = Block::put(at, note->oi);
  at = Block::put(at, "\n\nNote Note Size: ");
  at = Block::put(at, note->size);
  at = Block::put(at, "\n\nNote Note Slant: ");
  at = Block::put(at, note->slant);
  at = Block::put(at, "\n\nNote Note Unused: ");
  at = Block::put(at, note->unUsed);
  at = Block::put(at, "\n\nNote Note Soe: ");
  at = Block::put(at, note->soe);
  at = Block::put(at, "\n\nNote Note Text: ");
  at = b.text(at, note->text);
  b.end(Block::put(at, "\n"));
}

void LAZolvaneSchToText::processProperty(zolvane_inprop_s* property) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  char* at = Block::put(b.start(), "\nProperty Name :");
  at = b.text(at, property->name);
  at = Block::put(at, " \n\nProperty Value :");
  at = b.text(at, property->value);
  at = Block::put(at, " \n\nProperty Angle :");
  at = Block::put(at, property->angle);
  at = Block::put(at, " \n\nProperty Color :");
  at = Block::put(at, property->color);
  at = Block::put(at, " \n\nProperty Font :");
  at = Block::put(at, property->font);
  at = Block::put(at, " \n\nProperty head :");
  at = Block::put(at, property->head);
  at = Block::put(at, " \n\nProperty Justification :");
  at = Block::put(at, property->justification);
  at = Block::put(at, " \n\nProperty nUsed :");
  at = Block::put(at, property->nUsed);
  at = Block::put(at, " \n\nProperty Oi :");
  at = Block::put(at, property->oi);
  at = Block::put(at, " \n\nProperty Size :");
  at = Block::put(at, property->size);
  at = Block::put(at, " \n\nProperty Slant :");
  at = Block::put(at, property->slant);
  at = Block::put(at, " \n\nProperty Unused :");
  at = Block::put(at, property->unUsed);
  switch (property->owner) {
    case 0:
      at = Block::put(at, " \n\nProperty Owner : BODYOWNS\n");
      break;
    case 1:
      at = Block::put(at, " \n\nProperty Owner : WIREOWNS\n");
      break;
    case 4:
      at = Block::put(at, " \n\nProperty Owner : PROPOWNS\n");
      break;
    case 256:
      at = Block::put(at, " \n\nProperty Owner : ISPINPROP\n");
      break;
    default:
      at = Block::put(at, " \n\nProperty Owner : ");
      at = Block::put(at, property->owner);
      at = Block::put(at, "\n");
  }
  at = Block::put(at, "\nProperty X1 :");
  at = Block::put(at, property->x1);
  at = Block::put(at, " \n\nProperty Y1 :");
  at = Block::put(at, property->y1);
  at = Block::put(at, " \n\nProperty X2 :");
  at = Block::put(at, property->x2);
  at = Block::put(at, " \n\nProperty Y2 :");
  at = Block::put(at, property->y2);
  at = Block::put(at, " \n\nProperty soe :");
  at = Block::put(at, property->soe);
  switch (property->nvvv) {
    case 0:
      at = Block::put(at, " \n\nProperty nvvv : MAYBEDEFPROP\n");
      break;
    case 1:
      at = Block::put(at, " \n\nProperty nvvv : VALUVIS\n");
      break;
    case 256:
      at = Block::put(at, " \n\nProperty nvvv : NAMEVIS\n");
      break;
    case 512:
      at = Block::put(at, " \n\nProperty nvvv : ISDEFPROP\n");
      break;
    case 1024:
      at = Block::put(at, " \n\nProperty nvvv : INVISIBLE\n");
      break;
    case 1025:
      at = Block::put(at, " \n\nProperty nvvv : VISIBLE\n");
      break;
    default:
      at = Block::put(at, " \n\nProperty nvvv: ");
      at = Block::put(at, property->nvvv);
      at = Block::put(at, " \n");
  }
  b.end(at);
}

void LAZolvaneSchToText::processDot(zolvane_inconn_s* dot) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  char* at = Block::put(b.start(), "\nDot Name :");
  at = b.text(at, dot->name != nullptr ? dot->name : "");
  at = Block::put(at, " \n\nDot Drawing No :");
  at = Block::put(at, dot->drawingNo);
  at = Block::put(at, " \n\nDot Head :");
  at = Block::put(at, dot->head);
  at = Block::put(at, " \n\nDot X :");
  at = Block::put(at, dot->x);
  at = Block::put(at, " \n\nDot Y :");
  at = Block::put(at, dot->y);
  at = Block::put(at, " \n\nDot Angle :");
  at = Block::put(at, dot->angle);
  at = Block::put(at, " \n\nDot Bubbleable :");
  at = Block::put(at, dot->bubbleable);
  at = Block::put(at, " \n\nDot Default State :");
  at = Block::put(at, dot->defaultState);
  at = Block::put(at, " \n\nDot F :");
  at = Block::put(at, dot->f);
  at = Block::put(at, " \n\nDot Justification :");
  at = Block::put(at, dot->justification);
  at = Block::put(at, " \n\nDot Size :");
  at = Block::put(at, dot->size);
  at = Block::put(at, " \n\nDot Soe :");
  at = Block::put(at, dot->soe);
  at = Block::put(at, " \n\nDot X2 :");
  at = Block::put(at, dot->x2);
  at = Block::put(at, " \n\nDot X3 :");
  at = Block::put(at, dot->x3);
  at = Block::put(at, " \n\nDot Xdisp :");
  at = Block::put(at, dot->xdisp);
  b.end(Block::put(at, " \n"));
}
