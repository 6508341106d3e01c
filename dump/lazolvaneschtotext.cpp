// lazolvaneschtotext.cpp - the text dump writer's blocks, each built in memory and written at once.
#include "dump/lazolvaneschtotext.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "dump/dumpfile.h"

// Ends every block: a line feed, 38 asterisks, a line feed.
#define ZPB_DUMP_SEPARATOR "\n**************************************\n"

namespace {

// Room of one block in memory. The longest block the reader can produce (a property with two
// texts of 255 bytes) takes about 1.3 KiB; longer texts from other record sources go out in
// pieces, in order.
constexpr std::size_t kBlockRoom = 4096;
// The most characters of one int in decimal: a sign and ten digits.
constexpr std::size_t kIntChars = 11;
// Stdio buffer of a stream the writer opens itself: the dump is eight times the page, so fewer
// and larger writes to the system matter; 64 KiB is the block size the dump's floor writes.
constexpr std::size_t kStreamBuffer = 64 * 1024;

// One block of the dump, collected in memory and handed to the stream with one fwrite. The
// bytes are exactly what one fprintf per line wrote: labels as they stand, numbers as "%d",
// texts as "%s" (up to their first zero byte, never read as a format).
class Block {
 public:
  explicit Block(FILE* stream) : stream_(stream) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // A constant label (a string literal, without its terminating zero).
  template <std::size_t N>
  Block& put(const char (&label)[N]) {
    return bytes(label, N - 1);
  }
  Block& put(int value) {
    if (kBlockRoom - used_ < kIntChars) flush();
    used_ =
        static_cast<std::size_t>(std::to_chars(buf_ + used_, buf_ + kBlockRoom, value).ptr - buf_);
    return *this;
  }
  // A text of the record; text must not be null.
  Block& text(const char* text) { return bytes(text, std::strlen(text)); }
  // Adds the separator and writes the block; a failed write is ignored, as every write is.
  void end() {
    put(ZPB_DUMP_SEPARATOR);
    flush();
  }

 private:
  Block& bytes(const char* data, std::size_t n) {
    if (n > kBlockRoom - used_) {
      flush();
      if (n > kBlockRoom) {  // larger than the whole buffer: straight to the stream
        std::fwrite(data, 1, n, stream_);
        return *this;
      }
    }
    std::memcpy(buf_ + used_, data, n);
    used_ += n;
    return *this;
  }
  void flush() {
    if (used_ > 0) std::fwrite(buf_, 1, used_, stream_);
    used_ = 0;
  }

  FILE* stream_;
  std::size_t used_ = 0;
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
  b.put("\nWire Head :").put(wire->head).put(" \n");
  b.put("\nWire lt :").put(wire->lt).put(" \n");
  b.put("\nWire nUsed :").put(wire->nUsed).put(" \n");
  switch (wire->pattern) {
    case -2:
      b.put("\nWire pattern : WIRECOLOR\n");
      break;
    case -1:
      b.put("\nWire pattern : SOLIDWIRE\n");
      break;
    case 1:
      b.put("\nWire pattern : HEAVYWIRE\n");
      break;
    default:
      b.put("\nWire pattern : ").put(wire->pattern).put("\n");
  }
  b.put("\nWire soe :").put(wire->soe).put(" \n");
  b.put("\nWire unUsed :").put(wire->unUsed).put(" \n");
  b.put("\nWire X1 :").put(wire->x1).put(" \n");
  b.put("\nWire Y1 :").put(wire->y1).put(" \n");
  b.put("\nWire X2 :").put(wire->x2).put(" \n");
  b.put("\nWire Y2 :").put(wire->y2).put(" \n");
  b.end();
}

void LAZolvaneSchToText::processWireSignalProp(LBString, LBString) {}

void LAZolvaneSchToText::processArc(zolvane_inarc_s* arc) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  b.put("\n Arc Color :").put(arc->color).put(" \n");
  b.put("\n Arc Head :").put(arc->head).put(" \n");
  b.put("\n Arc radius :").put(arc->radius).put(" \n");
  b.put("\n Arc nUsed :").put(arc->nUsed).put(" \n");
  b.put("\nArc soe :").put(arc->soe).put(" \n");
  b.put("\nArc unUsed :").put(arc->unUsed).put(" \n");
  b.put("\nArc Start :").put(arc->start).put(" \n");
  b.put("\nArc Stop :").put(arc->stop).put(" \n");
  b.put("\nArc X :").put(arc->x).put(" \n");
  b.put("\nArc Y :").put(arc->y).put(" \n");
  b.end();
}

void LAZolvaneSchToText::processComponent(zolvane_incomp_s* component, LBString) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  b.put("\nComponent Name :").text(component->name.c_str()).put(" \n");
  b.put("\nComponent Head :").put(component->head).put(" \n");
  b.put("\nComponent nUsed :").put(component->nUsed).put(" \n");
  b.put("\nComponent X :").put(component->x).put(" \n");
  b.put("\nComponent Y :").put(component->y).put(" \n");
  b.put("\nComponent Color :").put(component->color).put(" \n");
  b.put("\nComponent unUsed :").put(component->unUsed).put(" \n");
  b.put("\nComponent Angle :").put(component->angle).put(" \n");
  b.put("\nComponent Version :").put(component->version).put(" \n");
  b.put("\nComponent nondPin :").put(component->nondPin).put(" \n");
  if (component->pins != nullptr) {
    b.put("\nComponent Pin X :").put(component->pins[0]).put(" \n");
    b.put("\nComponent Pin Y:").put(component->pins[1]).put(" \n");
  }
  b.put("\nComponent soe :").put(component->soe).put(" \n");
  b.end();
}

void LAZolvaneSchToText::processNote(zolvane_innote_s* note) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  b.put("\nNote Note Angle: ").put(note->angle).put("\n");
  b.put("\nNote Note Color: ").put(note->color).put("\n");
  b.put("\nNote Note Font: ").put(note->font).put("\n");
  b.put("\nNote Note Head : ").put(note->head).put("\n");
  switch (note->justification) {  // the name, then the number in every case
    case 0:
      b.put("\nNote Note Justification: LEFTJUST\n");
      break;
    case 1:
      b.put("\nNote Note Justification: CENTERJUST\n");
      break;
    case 2:
      b.put("\nNote Note Justification: RIGHTJUST\n");
      break;
    default:
      break;
  }
  b.put("\nNote Note Justification: ").put(note->justification).put("\n");
  b.put("\nNote Note nUsed: ").put(note->nUsed).put("\n");
  b.put("\nNote Note Oi: ").put(note->oi).put("\n");
  b.put("\nNote Note Size: ").put(note->size).put("\n");
  b.put("\nNote Note Slant: ").put(note->slant).put("\n");
  b.put("\nNote Note Unused: ").put(note->unUsed).put("\n");
  b.put("\nNote Note Soe: ").put(note->soe).put("\n");
  b.put("\nNote Note Text: ").text(note->text.c_str()).put("\n");
  b.end();
}

void LAZolvaneSchToText::processProperty(zolvane_inprop_s* property) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  b.put("\nProperty Name :").text(property->name.c_str()).put(" \n");
  b.put("\nProperty Value :").text(property->value.c_str()).put(" \n");
  b.put("\nProperty Angle :").put(property->angle).put(" \n");
  b.put("\nProperty Color :").put(property->color).put(" \n");
  b.put("\nProperty Font :").put(property->font).put(" \n");
  b.put("\nProperty head :").put(property->head).put(" \n");
  b.put("\nProperty Justification :").put(property->justification).put(" \n");
  b.put("\nProperty nUsed :").put(property->nUsed).put(" \n");
  b.put("\nProperty Oi :").put(property->oi).put(" \n");
  b.put("\nProperty Size :").put(property->size).put(" \n");
  b.put("\nProperty Slant :").put(property->slant).put(" \n");
  b.put("\nProperty Unused :").put(property->unUsed).put(" \n");
  switch (property->owner) {
    case 0:
      b.put("\nProperty Owner : BODYOWNS\n");
      break;
    case 1:
      b.put("\nProperty Owner : WIREOWNS\n");
      break;
    case 4:
      b.put("\nProperty Owner : PROPOWNS\n");
      break;
    case 256:
      b.put("\nProperty Owner : ISPINPROP\n");
      break;
    default:
      b.put("\nProperty Owner : ").put(property->owner).put("\n");
  }
  b.put("\nProperty X1 :").put(property->x1).put(" \n");
  b.put("\nProperty Y1 :").put(property->y1).put(" \n");
  b.put("\nProperty X2 :").put(property->x2).put(" \n");
  b.put("\nProperty Y2 :").put(property->y2).put(" \n");
  b.put("\nProperty soe :").put(property->soe).put(" \n");
  switch (property->nvvv) {
    case 0:
      b.put("\nProperty nvvv : MAYBEDEFPROP\n");
      break;
    case 1:
      b.put("\nProperty nvvv : VALUVIS\n");
      break;
    case 256:
      b.put("\nProperty nvvv : NAMEVIS\n");
      break;
    case 512:
      b.put("\nProperty nvvv : ISDEFPROP\n");
      break;
    case 1024:
      b.put("\nProperty nvvv : INVISIBLE\n");
      break;
    case 1025:
      b.put("\nProperty nvvv : VISIBLE\n");
      break;
    default:
      b.put("\nProperty nvvv: ").put(property->nvvv).put(" \n");
  }
  b.end();
}

void LAZolvaneSchToText::processDot(zolvane_inconn_s* dot) {
  if (dumpFile == nullptr) return;
  Block b(dumpFile);
  b.put("\nDot Name :").text(dot->name != nullptr ? dot->name : "").put(" \n");
  b.put("\nDot Drawing No :").put(dot->drawingNo).put(" \n");
  b.put("\nDot Head :").put(dot->head).put(" \n");
  b.put("\nDot X :").put(dot->x).put(" \n");
  b.put("\nDot Y :").put(dot->y).put(" \n");
  b.put("\nDot Angle :").put(dot->angle).put(" \n");
  b.put("\nDot Bubbleable :").put(dot->bubbleable).put(" \n");
  b.put("\nDot Default State :").put(dot->defaultState).put(" \n");
  b.put("\nDot F :").put(dot->f).put(" \n");
  b.put("\nDot Justification :").put(dot->justification).put(" \n");
  b.put("\nDot Size :").put(dot->size).put(" \n");
  b.put("\nDot Soe :").put(dot->soe).put(" \n");
  b.put("\nDot X2 :").put(dot->x2).put(" \n");
  b.put("\nDot X3 :").put(dot->x3).put(" \n");
  b.put("\nDot Xdisp :").put(dot->xdisp).put(" \n");
  b.end();
}
