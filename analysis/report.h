// report.h - the translation report: every record that does not arrive whole in the data model.
//
// For one page, in file order (page-wide findings last), each with the offset of its record and
// a reason. Codes:
//   second-set               a record of the second record set: the reader hands out the first only
//   dot                      a connection dot: the translator does not translate dots
//   component-without-path   a first-set component no PATH property names and that is not the
//                            page border: it gets no instance (its properties find no owner)
//   property-owner-not-found a property whose owner is not found, or of an owner kind the
//                            translator does not take (owner kind and key given)
//   arc-not-drawn            an arc whose radius is not above 0: the translator adds nothing
//   repeated-instance-name   an instance name made more than once: the data model's lookups
//                            find the latest, so properties of the others merge into it
//   repeated-wire-ends       wires with the same ends, when properties go to them: each finds
//                            its wire by the ends, so all go to one (reported at the others)
//   string-cut-at-zero       a text holds a zero byte: the reader ends the text there
//   bytes-after-trailer      bytes after the trailer: the page may have been cut short where a
//                            record began with the header word
//   translator-message       a status message of the translator (its reading was cut short)
#ifndef ZPB_ANALYSIS_REPORT_H
#define ZPB_ANALYSIS_REPORT_H

#include <string>
#include <vector>

#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/translation.h"

namespace zpb {

struct Warning {
  std::string code;
  long offset = -1;  // the record's offset, or where the finding is; -1 when it has no place
  bool hasRecord = false;
  RecordKind kind = RecordKind::Wire;  // the record's kind and set, when hasRecord
  int set = 0;
  std::string message;  // bytes as the page holds them (names and values are page texts)
  // property-owner-not-found: the owner kind (property p1) and the key looked up.
  bool hasOwner = false;
  int owner = 0;
  std::string key;
};

// The report of a loaded (or broken: the records read whole) page. messages: the translator's
// status messages, or null when the page was not translated.
std::vector<Warning> reportPage(const PageView& view, const PageItems& items,
                                const std::vector<StatusMessage>* messages);
// The same report from the owners in compact form (findOwners).
std::vector<Warning> reportPage(const PageView& view, const PageOwners& owners,
                                const std::vector<StatusMessage>* messages);

// One page as `zpb check` sees it.
struct PageCheck {
  std::string path;
  bool loaded = false;
  std::string failureLine;        // the reader's line (without its line end) when it did not load
  long failureOffset = -1;        // where it broke; -1: it did not open
  std::size_t counts[6][2] = {};  // records by kind (kAllKinds order) and set
  bool translated = false;        // the translator ran (the report includes its messages)
  std::vector<Warning> warnings;
};

// Loads the page, counts its records and reports it (a page that does not load gets no
// warnings: its failure is the finding); with translate, also runs the translator over it for
// its status messages, from the translation's own load where that load reads the page whole
// (the page is loaded again by its name as given otherwise, so that its failure line names it
// so). failureLine is left for the caller, who holds the standard error stream.
PageCheck checkPage(const std::string& path, bool translate);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_REPORT_H
