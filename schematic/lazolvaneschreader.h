// lazolvaneschreader.h - LAZolvaneSchReader: loads one page and hands its records out.
//
// The constructor loads the whole page file at once into raw chains held in a
// zone of the reader's own. Afterwards the six cursor pairs walk the first
// record set kind by kind; each First or Next call builds a new record object
// (through the virtual builder of its kind, so a subclass's builder takes
// part). Within one kind the records come in the reverse of their file order.
// Records of the second set are kept but never handed out.
//
// Ownership: the caller owns every record it receives; the reader keeps only a
// pointer to the latest of each kind and never deletes one. Records stay valid
// after the reader is gone: their strings share the interned texts (LBString::share), and a
// dot's name is the interned text itself. Interned texts live for the process unless
// newTextEpoch() is called; then they, and every copy of a string that shares one (the data
// model's names and values made from the records), are valid while the reader lives or a
// LAZolvaneSchTextHold taken before the page was read is kept (see below).
//
// Failure: a page that cannot be loaded leaves isReadBinarySuccess() false
// after the reading module printed its one line on the standard error stream
// (or gave it to the thread's LAZolvaneSchMessageSink).
// A path of more than ZPB_MAX_PATH bytes is refused the same way, with the
// system's report for ENAMETOOLONG. Walks on a failed reader, Next before
// First and Next after the end return null. The LBStatus* arguments are
// passed along and never written.
//
// Not copyable: the zone belongs to one reader.
//
// Threads: each reader (and the parser, consumer and data model around it) is used by one
// thread at a time; readers on different threads, of distinct or identical pages, run at the
// same time. What they share, the table of interned texts and the class names, is safe to use
// from any thread.
//
// Texts: the page's texts are interned in a process-wide table, one copy per text, so that
// equal texts of readers alive together are one pointer. The reader holds the table's epoch
// current at its construction until it is destroyed. A long-running host that reads many pages
// calls newTextEpoch() from time to time (the folder runner does after every few pages): the
// texts of readers that are all gone are then freed, and memory follows the pages alive.
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHREADER_H
#define ZPB_SCHEMATIC_LAZOLVANESCHREADER_H

#include <cstddef>

#include "base/lbobject.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "module/zpb_export.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "schematic/lazolvaneschdatatype.h"

// The longest path a reader accepts, in bytes: paths have always gone through a
// buffer of 1000 bytes with its terminating zero.
#define ZPB_MAX_PATH 999

class ZPB_API LAZolvaneSchReader : public LBObject {
 public:
  using zolvane_inwire_s = LAZolvaneSchDatatype::zolvane_inwire_s;
  using zolvane_inarc_s = LAZolvaneSchDatatype::zolvane_inarc_s;
  using zolvane_incomp_s = LAZolvaneSchDatatype::zolvane_incomp_s;
  using zolvane_innote_s = LAZolvaneSchDatatype::zolvane_innote_s;
  using zolvane_inprop_s = LAZolvaneSchDatatype::zolvane_inprop_s;
  using zolvane_inconn_s = LAZolvaneSchDatatype::zolvane_inconn_s;

  // Loads the page file at path; see isReadBinarySuccess().
  explicit LAZolvaneSchReader(LBString path);
  LAZolvaneSchReader(const LAZolvaneSchReader&) = delete;
  LAZolvaneSchReader& operator=(const LAZolvaneSchReader&) = delete;
  // Frees the zone with every raw chain; deletes no record object.
  ~LAZolvaneSchReader() override;

  // One process-wide "LAZolvaneSchReader".
  LBString* getClassName() const override;
  // True for exactly "LAZolvaneSchReader", else LBObject's answer.
  bool isKindOf(const char* name) const override;

  // Ends the text table's current epoch (see above): the texts that only readers destroyed
  // by now interned are freed, the others when the last reader that interned them is
  // destroyed. Any thread, at any time.
  static void newTextEpoch();
  // The number of interned texts the process holds now.
  static std::size_t getTextCount();

  // True when the page was loaded (also after releaseChains()).
  bool isReadBinarySuccess() const { return page != nullptr || chainsReleased; }
  // The raw chains of the first record set, or null on a failed load; valid while the reader
  // lives. For code that builds records itself (the parser) instead of through the builders.
  const binset_s* getFirstRecordSet() const { return firstSet(); }
  // Frees the raw chains before the reader is destroyed, for a user that has copied what it
  // needs of them: afterwards getFirstRecordSet() is null and the walks return null, while the
  // page's texts stay valid as long as the reader lives. Does nothing and returns false when the
  // load failed or was watched (a watch's observer may keep the chains as long as the reader
  // lives), or the chains are gone already.
  bool releaseChains();
  // True when releaseChains() would free the chains.
  bool mayReleaseChains() const { return page != nullptr && !loadWatched; }

  // Builders: a new record from the node under the kind's cursor (null when
  // the cursor stands on nothing). First: restart at the chain's head. Next:
  // one node on. Each returns null when the kind is exhausted.
  virtual zolvane_inwire_s* getInWire_s(LBStatus* status);
  virtual zolvane_inwire_s* getFirstInWire_s(LBStatus* status);
  virtual zolvane_inwire_s* getNextInWire_s(LBStatus* status);
  virtual zolvane_inarc_s* getInArc_s(LBStatus* status);
  virtual zolvane_inarc_s* getFirstInArc_s(LBStatus* status);
  virtual zolvane_inarc_s* getNextInArc_s(LBStatus* status);
  virtual zolvane_incomp_s* getInComp_s(LBStatus* status);
  virtual zolvane_incomp_s* getFirstInComp_s(LBStatus* status);
  virtual zolvane_incomp_s* getNextInComp_s(LBStatus* status);
  virtual zolvane_innote_s* getInNote_s(LBStatus* status);
  virtual zolvane_innote_s* getFirstInNote_s(LBStatus* status);
  virtual zolvane_innote_s* getNextInNote_s(LBStatus* status);
  virtual zolvane_inprop_s* getInProp_s(LBStatus* status);
  virtual zolvane_inprop_s* getFirstInProp_s(LBStatus* status);
  virtual zolvane_inprop_s* getNextInProp_s(LBStatus* status);
  virtual zolvane_inconn_s* getInConn_s(LBStatus* status);
  virtual zolvane_inconn_s* getFirstInConn_s(LBStatus* status);
  virtual zolvane_inconn_s* getNextInConn_s(LBStatus* status);

 protected:
  // Constructs the LBObject part only: no zone, no page.
  LAZolvaneSchReader();

  binpage_s* page = nullptr;    // the loaded page; null when loading failed
  zone_s* zone = nullptr;       // owned: the page's raw chains and the load's stream record
  bool loadWatched = false;     // a load watch observed the load
  bool chainsReleased = false;  // releaseChains() freed the zone of a loaded page
  unsigned long textEpoch = 0;  // the text table's epoch held while the reader lives; 0: none
  binwire_s* wireNode = nullptr;
  zolvane_inwire_s* inWire = nullptr;
  binarc_s* arcNode = nullptr;
  zolvane_inarc_s* inArc = nullptr;
  bincomp_s* compNode = nullptr;
  zolvane_incomp_s* inComp = nullptr;
  binnote_s* noteNode = nullptr;
  zolvane_innote_s* inNote = nullptr;
  binprop_s* propNode = nullptr;
  zolvane_inprop_s* inProp = nullptr;
  binconn_s* connNode = nullptr;
  zolvane_inconn_s* inConn = nullptr;

 private:
  // The first record set, or null on a failed load.
  binset_s* firstSet() const { return page != nullptr ? page->sets[0] : nullptr; }
};

// Watches the loads of the readers constructed on this thread while it lives: each of them loads
// through the reading module's observer (loadbinpagewatched, reader/binpage.h), whose callbacks
// run during the reader's construction; the page and its chains are the reader's and live as
// long as it does. Watches nest, the latest one watching. A path refused for its length is
// reported without a load, as always. Not copyable; destroyed on the thread that made it.
class ZPB_API LAZolvaneSchLoadWatch {
 public:
  LAZolvaneSchLoadWatch(const binobserver_s* observer, void* context);
  LAZolvaneSchLoadWatch(const LAZolvaneSchLoadWatch&) = delete;
  LAZolvaneSchLoadWatch& operator=(const LAZolvaneSchLoadWatch&) = delete;
  ~LAZolvaneSchLoadWatch();

 private:
  friend class LAZolvaneSchReader;
  const binobserver_s* observer_;
  void* context_;
  LAZolvaneSchLoadWatch* outer_;
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHREADER_H
