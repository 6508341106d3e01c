// translatedpage.h - the translated page read from the page view: what the data model holds of
// each instance, wire, arc and note, made by the translator's rules over the view's records,
// and whether that is exactly what a translation gives for the page.
//
// The page's instances, wires, arcs and notes are first-set records placed by the owners' rules
// (analysis/pageitems.h). What the translator adds to them: a property's texts without their
// quotes and its visibility (ownerText, visibilityOf), a pin property's key "x2.y2", a colour
// clamped to the data model's codes, a note's box, the page border's mark. The data model shows
// in the document only where a name is made more than once (properties then merge into the
// latest instance of it), through the status's messages (which only a reading cut short by an
// exception gives) and the page of a reading cut short; translatesDirectly() tells the pages
// where none of it arises.
#ifndef ZPB_ANALYSIS_TRANSLATEDPAGE_H
#define ZPB_ANALYSIS_TRANSLATEDPAGE_H

#include <memory>
#include <string>
#include <string_view>

#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/translation.h"

class LDSchModel;
class LDPage;

namespace zpb {

// The data model's colour codes: 0 to 99; anything else becomes 0.
int translatedColor(int color);

// The box the translator gives a note: around its text along its angle.
struct NoteBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};
NoteBox noteBox(const NoteFields& note);
// The same with the text's length (its bytes up to the first zero) already taken.
NoteBox noteBox(const NoteFields& note, std::size_t textLength);

// The key of a pin property, its pin's raw pair as "%d.%d" writes it.
class PinKey {
 public:
  PinKey(int x, int y);
  std::string_view view() const { return std::string_view(text_, size_); }

 private:
  char text_[2 * 11 + 2];
  std::size_t size_ = 0;
};

// True for the name the translator marks as the page border ("PAGE_BORDER", ASCII letters
// without regard to case).
bool isPageBorderName(const char* name);

// True for a wire property's name that gives the wire's signal ("sig_name" without regard to
// case).
bool isSignalName(std::string_view name);

// True when the document made from the view and its owners alone is the one made from the data
// model the translator builds of this page: the page loaded whole and no instance name can be
// made more than once. Decided from the view before its owners are found, conservatively: no
// two PATH properties of owner kind 0 have the same value, none has the value "PAGE_BORDER",
// whether or not a component stands at their positions. (The reading pass into an LDSchModel
// adds nothing to the status of a page that loaded: neither the parser nor that model throws
// the exception that cuts a reading short.)
bool translatesDirectly(const PageView& view);

// What the page's JSON document is made of: the translator's result (loaded, names, messages),
// the data model it built, the page view of its load, the view's owners, and whether the
// document comes from the view alone (`direct`: the reading pass then did not run and the model
// holds only the page).
struct PageSource {
  PageSource();
  ~PageSource();
  TranslationResult result;
  std::unique_ptr<LDSchModel> model;
  PageView view;
  PageOwners owners;
  bool direct = false;
  // The model's page, or null.
  const LDPage* page() const;
};

// Translates the page at path (translatePage) into the source's own model, with the view of
// its load taken for viewPath (as translatePage(path, model, view, viewPath) takes it); when
// translatesDirectly(view), the reading pass is skipped, the translator and its load are freed
// and the owners found after, else the owners are found before the reading pass. The model is the
// source's own, a plain LDSchModel, so that nothing but the translator's rules can stand behind its
// document. With leaveToExit, the translator is left to the process's end
// (ReadingWatch::leaveToExit).
void translateForDocument(const std::string& path, PageSource& source, const std::string& viewPath,
                          bool leaveToExit = false);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_TRANSLATEDPAGE_H
