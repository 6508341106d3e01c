// lazolvaneschtodm.h - LAZolvaneSchToDM: builds one page in a schematic data model.
//
// The host constructs the translator with a page file's path and its data
// model interface, drives it through init, read and close with one LBStatus,
// and destroys it:
//
//   init   derives the page name (the file name without its last ".zpb") and
//          the directory name (the folder holding the file), sets context 17
//          to the directory, adds the page and sets context 18 to it;
//   read   runs the parser's pass: each wire becomes a data model wire, each
//          named component an instance, each arc an arc, each note a comment
//          text, each property a property of its instance, wire or pin;
//   close  sets context 17 back to the directory.
//
// Properties find their owners through two tables filled by the wire and
// component hooks: a component's position (the key "%d.%d") maps to the name
// of the first instance made there, a wire's ends ("%d.%d.%d.%d") to the
// first LDWire made with them. Positions are 16-bit numbers, so each table
// keys them packed into one integer, which is the same as keying the texts.
// The tables try the owner after the last one found first (see laownertable.h).
//
// Failure: a status that reports a failure ends init and close early; a page
// that did not load makes read record setFailure() twice (the parser's and
// the translator's). An LBException thrown by pointer during read becomes one
// status message (facility "kmt", code "000") and a failure, since the page in
// the data model is then partial; the base layer owns and frees the exception
// object. Other exceptions pass through.
// What reaches the data model is the data model's; owners that cannot be found
// are skipped without a message. A data model that is exactly an LDSchModel gets
// the texts with their lengths (its calls that take them), any other (a host's,
// a recorder, a subclass) the interface's calls, in the same order with the
// same texts.
//
// Not copyable. Use on one thread.
#ifndef ZPB_TRANSLATE_LAZOLVANESCHTODM_H
#define ZPB_TRANSLATE_LAZOLVANESCHTODM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/lddmpi.h"
#include "datamodel/ldtexts.h"
#include "module/zpb_export.h"
#include "schematic/lazolvaneschparser.h"
#include "translate/laownertable.h"

class LDSchModel;

class ZPB_API LAZolvaneSchToDM : public LAZolvaneSchParser {
 public:
  // Loads the page at *path now; the data model is not touched until init.
  // dataModel is not owned and must outlive the translator.
  LAZolvaneSchToDM(LBString* path, LDSchDMPI* dataModel);
  LAZolvaneSchToDM(const LAZolvaneSchToDM&) = delete;
  LAZolvaneSchToDM& operator=(const LAZolvaneSchToDM&) = delete;
  // What the data model received stays there.
  ~LAZolvaneSchToDM() override;

  // One process-wide "LAZolvaneSchToDM".
  LBString* getClassName() const override;
  // True for exactly "LAZolvaneSchToDM", else LAZolvaneSchParser's answer.
  bool isKindOf(const char* name) const override;

  LBStatus* init(LBStatus* status) override;
  LBStatus* read(LBStatus* status) override;
  LBStatus* close(LBStatus* status) override;

  // The hooks; see the description above. Records are borrowed for the call.
  void processWire(zolvane_inwire_s* wire) override;
  // Gives the wire registered under wireKey (the text "%d.%d.%d.%d" of its ends) the signal
  // name; unknown keys, and texts of any other form, are ignored.
  void processWireSignalProp(LBString wireKey, LBString signalName) override;
  void processArc(zolvane_inarc_s* arc) override;
  void processComponent(zolvane_incomp_s* component, LBString name) override;
  void processNote(zolvane_innote_s* note) override;
  void processProperty(zolvane_inprop_s* property) override;

  // What init derived; empty before.
  const LBString& getFilePath() const { return filePath; }
  const LBString& getPageName() const { return pageName; }
  const LBString& getDirName() const { return dirName; }

 private:
  // The instance registered at the position (x, y), or null.
  void* findInstance(int x, int y);
  // Asks for the texts of the property record a few places behind this one, so they are on
  // their way when its turn comes (the texts lie elsewhere, one cache miss each otherwise).
  void prefetchAhead(const zolvane_inprop_s* property);
  // The text the instance table keeps for an instance added as name (see instanceTable).
  std::string_view keptName(const LDInstance* instance, std::string_view name);
  void setSignalName(uint64_t wireKey, LBString* signalName);

  LDSchDMPI* dataModel;   // not owned
  LDSchModel* ownModel_;  // dataModel when it is exactly an LDSchModel, else null
  LBString filePath;
  LBString dirName;
  LBString pageName;
  // Position -> the name of the first instance made there, zero-terminated after its length:
  // the data model's own text of the instance's name when the model gave the instance back
  // with that very name (it lives as long as the model), else a copy in instanceNames.
  LAOwnerTable<std::string_view> instanceTable;
  LDArena instanceNames;
  LAOwnerTable<LDWire*> wireTable;  // the values are the data model's
  LDPage* modelPage = nullptr;      // not owned
  // The last position findInstance looked up and the name found there (null data: nothing
  // there).
  bool lastOwnerValid_ = false;
  int lastOwnerX_ = 0;
  int lastOwnerY_ = 0;
  std::string_view lastOwnerName_;
  // Where the next property record is expected in the parser's list (see prefetchAhead).
  size_t propertyCursor_ = 0;
};

#endif  // ZPB_TRANSLATE_LAZOLVANESCHTODM_H
