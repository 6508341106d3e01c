// lazolvaneschparser.h - LAZolvaneSchParser: drives one page's records to per-kind hooks.
//
// Built from a page file's path, the parser owns the reader that loads the page,
// keeps the page's component bodies and properties in two lists, ties PATH and
// page-border properties to their components, and calls one virtual hook per
// record. read() runs nine steps in this fixed order:
//
//   1. every wire to processWire
//   2. every component body into the component list
//   3. every property into the property list
//   4. every PATH property (owner 0) whose x1, y1 is a component's position:
//      processComponent(component, the property's value)
//   5. the first COMMENT_BODY = TRUE property (owner 0) at a component not named
//      supply_0 or supply_1: processComponent(component, "PAGE_BORDER")
//   6. every arc to processArc
//   7. every note to processNote
//   8. every connection dot to processDot
//   9. every property not named PATH to processProperty
//
// Steps 2 and 3 call no hook: their records are made before step 1's hooks run.
// Names and values are compared ignoring case. Within one kind the records come
// in the reverse of their file order; where two components share a position the
// one met first in that order is the one found.
//
// Memory: a host that builds much from the records while its hooks run (a translation) asks
// for setFreeChainsAfterFirstPass(true): the first pass then keeps a compact copy of the
// page's records for later passes and lets the reader free the loaded chains before its first
// hook, unless a load watch saw the load (its observer may use the chains as long as the reader
// lives).
//
// Records: a hook borrows the record it is given for the length of the call.
// Wire, arc, note and dot records are gone when their hook returns; component
// and property records live in the lists until the parser is destroyed, so a
// pointer to one stays valid until then. The parser builds the records from the
// loaded page itself (the reader's builders are not called).
//
// Failure: a parser without a reader (default construction, empty path) and a
// failed load look the same to read(): one setFailure() on the status and no
// hook. The reason of a failed load is on the standard error stream already.
// The parser catches nothing: an exception from a hook leaves read() at once.
//
// Not copyable and not re-entrant; use on one thread.
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHPARSER_H
#define ZPB_SCHEMATIC_LAZOLVANESCHPARSER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/lbparser.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "module/zpb_export.h"
#include "schematic/lazolvaneschdatatype.h"
#include "schematic/lazolvaneschreader.h"
#include "schematic/lazolvaneschstore.h"

class ZPB_API LAZolvaneSchParser : public LBParser {
 public:
  using zolvane_inwire_s = LAZolvaneSchDatatype::zolvane_inwire_s;
  using zolvane_inarc_s = LAZolvaneSchDatatype::zolvane_inarc_s;
  using zolvane_incomp_s = LAZolvaneSchDatatype::zolvane_incomp_s;
  using zolvane_innote_s = LAZolvaneSchDatatype::zolvane_innote_s;
  using zolvane_inprop_s = LAZolvaneSchDatatype::zolvane_inprop_s;
  using zolvane_inconn_s = LAZolvaneSchDatatype::zolvane_inconn_s;

  // No page: read() reports a failure.
  LAZolvaneSchParser();
  // Loads the page at path now (unless the path is empty).
  explicit LAZolvaneSchParser(LBString path);
  LAZolvaneSchParser(const LAZolvaneSchParser&) = delete;
  LAZolvaneSchParser& operator=(const LAZolvaneSchParser&) = delete;
  // Deletes the component and property records (components first, each kind in the order
  // made) and the reader. A record that frees nothing and tells nobody when destroyed (its
  // strings hold no storage of their own, neither it nor they have observers) goes with its
  // block without its destructor; the records a host changed are destroyed one by one.
  ~LAZolvaneSchParser() override;

  // One process-wide "LAZolvaneSchParser".
  LBString* getClassName() const override;
  // True for exactly "LAZolvaneSchParser", else LBParser's answer.
  bool isKindOf(const char* name) const override;

  // Returns status; does nothing else.
  LBStatus* init(LBStatus* status) override;
  // The nine-step pass described above; returns status. A second call repeats
  // the pass with new records appended behind the first pass's.
  LBStatus* read(LBStatus* status) override;
  // Returns status; does nothing else.
  LBStatus* close(LBStatus* status) override;

  // The path the parser was built from; empty otherwise.
  const LBString& getPath() const { return path; }
  // True when the page file was loaded (whatever a reading made of it afterwards).
  bool isPageLoaded() const { return reader != nullptr && reader->isReadBinarySuccess(); }

 protected:
  // On: the first pass copies the component and property nodes and has the reader free the
  // loaded chains before its first hook, so that the page's nodes and what the hooks build are
  // not held at once; later passes make their records from the copies. Off (the default): the
  // chains stay until the parser is destroyed, as a host that builds little (a dump) would
  // otherwise hold the chains and the copies together at the end of the walk. Set before the
  // first read().
  void setFreeChainsAfterFirstPass(bool on) { freeChainsAfterFirstPass = on; }

  // The hooks; the parser's own do nothing. See "Records" above.
  virtual void processWire(zolvane_inwire_s* wire);
  virtual void processWireSignalProp(LBString wireKey,
                                     LBString signalName);  // never called by read()
  virtual void processArc(zolvane_inarc_s* arc);
  virtual void processComponent(zolvane_incomp_s* component, LBString name);
  virtual void processNote(zolvane_innote_s* note);
  virtual void processProperty(zolvane_inprop_s* property);
  virtual void processDot(zolvane_inconn_s* dot);

 private:
  // What one walk over the chains gathers: the nodes of the kinds handed out one by one
  // (wires, arcs, notes, dots) in chain order, and what steps 4 and 5 need of this pass's
  // records, taken from the nodes while they are at hand.
  struct PageNodes;
  // One walk over all six chains at once, in step with each other through the loaded page's
  // memory: makes the component and property records (steps 2 and 3, which call no hook) and
  // gathers the other kinds' nodes.
  void gatherPage(PageNodes& nodes);
  // The records of a later pass, made from the copies the first pass kept.
  void gatherKept(const PageNodes& kept);
  LBStatus* readWires(LBStatus* status, const PageNodes& nodes);
  LBStatus* readPathProps(LBStatus* status, const PageNodes& nodes, bool firstPass);
  LBStatus* readCommentProps(LBStatus* status, const PageNodes& nodes, bool firstPass);
  LBStatus* readArcs(LBStatus* status, const PageNodes& nodes);
  LBStatus* readNotes(LBStatus* status, const PageNodes& nodes);
  LBStatus* readDots(LBStatus* status, const PageNodes& nodes);
  LBStatus* readOtherProps(LBStatus* status);
  // The first component in list order at (x, y), or null.
  zolvane_incomp_s* findComponent(int x, int y) const;
  zolvane_incomp_s* findComponent(uint32_t key) const;
  // Rebuilds the position index from the whole component list (the first pass: from the
  // positions gathered with the records).
  void indexComponents(const PageNodes& nodes, bool firstPass);
  // The raw chains of the loaded page (read() checks the load first).
  const binset_s& recordSet() const { return *reader->getFirstRecordSet(); }
  // What steps 4, 5 and 9 test of a property, as bits.
  static constexpr uint8_t kBodyOwned = 1;       // owner 0
  static constexpr uint8_t kPathName = 2;        // named PATH
  static constexpr uint8_t kPageBorderMark = 4;  // owner 0, COMMENT_BODY = TRUE
  static uint8_t kindOf(const zolvane_inprop_s* property);
  static uint8_t kindOf(const char* name, const char* value, int owner);

  LAZolvaneSchReader* reader = nullptr;  // owned; null without a path
  LBString path;
  // The lists, in the order the records were made: every read() appends its own.
  LAZolvaneSchRecordStore<zolvane_inprop_s> propertyList;
  LAZolvaneSchRecordStore<zolvane_incomp_s> componentList;
  // Position -> first component at it in list order; a property's owner is found in constant
  // time instead of by a scan of the list. Positions come from the page, so the index hashes
  // them with the keyed hash (open addressing, linear probes, a null component: a free slot).
  struct PositionSlot {
    uint32_t key;
    zolvane_incomp_s* component;
  };
  std::vector<PositionSlot> positionSlots;
  unsigned positionShift = 64;
  // True once a read() has made records: later passes take the general steps.
  bool readBefore = false;
  // The kind of every property of propertyList, by position (see kindOf).
  std::vector<uint8_t> propertyKinds;
  // The page's records as the first pass copied them, once the reader's chains are freed.
  std::unique_ptr<PageNodes> keptNodes;
  bool freeChainsAfterFirstPass = false;

 protected:
  // The property records made so far, in list order (what processProperty is handed, PATH
  // properties aside); a record stays where it is until the parser is destroyed.
  std::size_t propertyRecordCount() const { return propertyList.size(); }
  const zolvane_inprop_s& propertyRecord(std::size_t i) const { return propertyList[i]; }
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHPARSER_H
