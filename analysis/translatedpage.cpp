// translatedpage.cpp - the translator's own rules for what it adds to the page's records.
#include "analysis/translatedpage.h"

#include <atomic>
#include <cctype>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

#include "analysis/pointindex.h"
#include "base/lbdigits.h"
#include "datamodel/ldschmodel.h"

namespace zpb {

int translatedColor(int color) { return (color < 0 || color > 99) ? 0 : color; }

NoteBox noteBox(const NoteFields& note) {
  return noteBox(note, std::char_traits<char>::length(note.text));
}

NoteBox noteBox(const NoteFields& note, std::size_t textLength) {
  // As the translator computes it, in int: the length is the text's (at most 255 bytes).
  const int length = static_cast<int>(textLength);
  const int x = note.x, y = note.y, size = note.size;
  const int h = size / 2;
  const double angle = static_cast<double>(note.angle);
  NoteBox box;
  if (angle == 0.0 || angle == 180.0) {
    box.left = x - 2;
    box.top = y + h + 2;
    box.right = x + length * size + 2;
    box.bottom = y + h - size - 2;
  } else {
    box.left = x - h - 2;
    box.top = y + 2;
    box.right = x + size - h + 2;
    box.bottom = y - length * size - 2;
  }
  return box;
}

PinKey::PinKey(int x, int y) {
  // Each number has room for its 11 characters (a sign and ten digits).
  char* end = lbPutInt(text_, x);
  *end++ = '.';
  end = lbPutInt(end, y);
  size_ = static_cast<std::size_t>(end - text_);
}

namespace {

// True when name is lower (given in lower case) without regard to ASCII case.
bool isNameNoCase(const char* name, const char* lower) {
  for (std::size_t k = 0;; ++k) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(lower[k])) return false;
    if (c == 0) return true;
  }
}

// As the translator tells a PATH property: the name without regard to ASCII case. A letter
// matches its byte with bit 5 set (only its two cases do).
bool isPathName(const char* name) {
  return (name[0] | 0x20) == 'p' && (name[1] | 0x20) == 'a' && (name[2] | 0x20) == 't' &&
         (name[3] | 0x20) == 'h' && name[4] == 0;
}

}  // namespace

bool isPageBorderName(const char* name) { return isNameNoCase(name, "page_border"); }

bool isSignalName(std::string_view n) {
  static const char kName[] = "sig_name";
  if (n.size() != sizeof kName - 1) return false;
  // A letter matches its byte with bit 5 set (only its two cases do), the '_' only itself.
  for (std::size_t k = 0; k < n.size(); ++k)
    if ((kName[k] == '_' ? n[k] : static_cast<char>(n[k] | 0x20)) != kName[k]) return false;
  return true;
}

bool translatesDirectly(const PageView& view) {
  if (!view.complete) return false;
  // Every name an instance may get: the values of the PATH properties of owner kind 0, and the
  // page border's.
  TextIndex names(view.components.size() + 1);  // as a rule one name a component
  names.emplace("PAGE_BORDER", 0);
  // Both sets: the second set's only add names that cannot be made.
  for (const PropertyFields& p : view.properties)
    if (p.owner == 0 && isPathName(p.name) && !names.emplace(p.value, 0).second) return false;
  return true;
}

PageSource::PageSource() : model(std::make_unique<LDSchModel>()) {}
PageSource::~PageSource() = default;

const LDPage* PageSource::page() const {
  return model->pages().empty() ? nullptr : model->pages().at(0);
}

void translateForDocument(const std::string& path, PageSource& source, const std::string& viewPath,
                          bool leaveToExit) {
  // The view and its owners while the translator's reader and its chains live, and before the
  // reading pass makes its records, so that the lookups' tables are gone by then.
  PageViewWatch load(viewPath);
  ReadingWatch watch;
  source.direct = false;
  watch.before = [&] {
    source.view = load.take();
    source.direct = translatesDirectly(source.view);
    // For the reading pass: found while the reader's chains live, and before the pass makes
    // its records, so that the lookups' tables are gone by then.
    if (!source.direct) source.owners = findOwners(source.view);
  };
  watch.read = [&] { return !source.direct; };
  watch.leaveToExit = leaveToExit;
  source.result = translatePage(path, *source.model, watch);
  if (!source.result.loaded) source.direct = false;
  // The load is gone by now. A small page's blocks lie between texts that live on, in pieces
  // smaller than most of what is made next (the owners' tables, the document's text), which would
  // take fresh memory beside them: the whole pages among them go back to the system first. Only
  // for the process's first document (a process that makes more takes that memory again for the
  // next page, as the reading module keeps its blocks from its second load on), and only below
  // 1 MiB: the tool grows its heap at once for a larger page (cli/heapsetup.h), in huge pages
  // that a trim would break up and give back.
#if defined(__GLIBC__)
  static std::atomic<bool> trimmed{false};
  if (source.view.fileSize < (1L << 20) && !trimmed.exchange(true, std::memory_order_relaxed))
    malloc_trim(0);
#endif
  if (source.direct) source.owners = findOwners(source.view, true);
}

}  // namespace zpb
