// recordstage.cpp - the record contract alone: build, hand out, keep, destroy.
#include "bench/recordstage.h"

#include <stdexcept>

#include "base/lbstring.h"
#include "schematic/lazolvaneschfill.h"
#include "schematic/lazolvaneschreader.h"
#include "schematic/lazolvaneschstore.h"

namespace zpbbench {
namespace {

using D = LAZolvaneSchDatatype;

// The hooks, called through the virtual table as a parser's are; each counts its calls.
class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual void wire(D::zolvane_inwire_s*) { ++calls; }
  virtual void arc(D::zolvane_inarc_s*) { ++calls; }
  virtual void component(D::zolvane_incomp_s*, LBString) { ++calls; }
  virtual void note(D::zolvane_innote_s*) { ++calls; }
  virtual void property(D::zolvane_inprop_s*) { ++calls; }
  virtual void dot(D::zolvane_inconn_s*) { ++calls; }
  size_t calls = 0;
};

// Each record of one chain built in place, handed out and gone after its hook.
template <typename Record, typename Node, typename Fill, typename Hook>
void handOut(const Node* chain, Fill fill, Hook hook) {
  lazolvanefill::walk(chain, [&](const Node* node) {
    Record record{};
    fill(*node, record);
    hook(&record);
  });
}

}  // namespace

LoadedPage::LoadedPage(const std::string& path)
    : reader_(std::make_unique<LAZolvaneSchReader>(LBString(path.c_str()))) {
  if (!reader_->isReadBinarySuccess()) throw std::runtime_error(path + ": the page did not load");
}

LoadedPage::~LoadedPage() = default;

size_t recordContractStage(const LoadedPage& page) {
  Hooks own;
  Hooks* volatile laundered = &own;  // the calls stay virtual
  Hooks* hooks = laundered;
  const binset_s& set = *page.reader().getFirstRecordSet();
  LAZolvaneSchRecordStore<D::zolvane_incomp_s> components;
  LAZolvaneSchRecordStore<D::zolvane_inprop_s> properties;
  handOut<D::zolvane_inwire_s>(set.wires, lazolvanefill::wire,
                               [&](D::zolvane_inwire_s* r) { hooks->wire(r); });
  lazolvanefill::walk(
      set.comps, [&](const bincomp_s* node) { lazolvanefill::comp(*node, *components.add()); });
  lazolvanefill::walk(
      set.props, [&](const binprop_s* node) { lazolvanefill::prop(*node, *properties.add()); });
  // One component call for each component (a PATH property names every one of the page's).
  for (size_t i = 0; i < components.size(); ++i)
    hooks->component(&components[i], LBString(components[i].name));
  handOut<D::zolvane_inarc_s>(set.arcs, lazolvanefill::arc,
                              [&](D::zolvane_inarc_s* r) { hooks->arc(r); });
  handOut<D::zolvane_innote_s>(set.notes, lazolvanefill::note,
                               [&](D::zolvane_innote_s* r) { hooks->note(r); });
  handOut<D::zolvane_inconn_s>(set.conns, lazolvanefill::conn,
                               [&](D::zolvane_inconn_s* r) { hooks->dot(r); });
  for (size_t i = 0; i < properties.size(); ++i) hooks->property(&properties[i]);
  return hooks->calls;
}

}  // namespace zpbbench
