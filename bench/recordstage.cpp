// recordstage.cpp - the record contract alone: build, hand out, keep, destroy.
#include "bench/recordstage.h"

#include <stdexcept>
#include <vector>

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

// Each node's record built in place, handed out and gone after its hook; the node a few
// places on asked for ahead.
template <typename Record, typename Node, typename Fill, typename Hook>
void handOut(const std::vector<const Node*>& nodes, Fill fill, Hook hook) {
  for (size_t i = 0; i < nodes.size(); ++i) {
#if defined(__GNUC__) || defined(__clang__)
    if (i + 16 < nodes.size()) __builtin_prefetch(nodes[i + 16]);
#endif
    Record record{};
    fill(*nodes[i], record);
    hook(&record);
  }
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
  // The six chains walked side by side, so that their waits for memory overlap (as the
  // parser does): the kept records made, the others' nodes gathered.
  std::vector<const binwire_s*> wires;
  std::vector<const binarc_s*> arcs;
  std::vector<const binnote_s*> notes;
  std::vector<const binconn_s*> dots;
  const binwire_s* wire = set.wires;
  const bincomp_s* comp = set.comps;
  const binprop_s* prop = set.props;
  const binarc_s* arc = set.arcs;
  const binnote_s* note = set.notes;
  const binconn_s* dot = set.conns;
  while (wire != nullptr || comp != nullptr || prop != nullptr || arc != nullptr ||
         note != nullptr || dot != nullptr) {
    if (wire != nullptr) wires.push_back(wire), wire = wire->next;
    if (comp != nullptr) lazolvanefill::comp(*comp, *components.add()), comp = comp->next;
    for (int k = 0; k < 4 && prop != nullptr; ++k, prop = prop->next)
      lazolvanefill::prop(*prop, *properties.add());
    if (arc != nullptr) arcs.push_back(arc), arc = arc->next;
    if (note != nullptr) notes.push_back(note), note = note->next;
    if (dot != nullptr) dots.push_back(dot), dot = dot->next;
  }
  handOut<D::zolvane_inwire_s>(wires, lazolvanefill::wire,
                               [&](D::zolvane_inwire_s* r) { hooks->wire(r); });
  // One component call for each component (a PATH property names every one of the page's).
  for (size_t i = 0; i < components.size(); ++i)
    hooks->component(&components[i], LBString(components[i].name));
  handOut<D::zolvane_inarc_s>(arcs, lazolvanefill::arc,
                              [&](D::zolvane_inarc_s* r) { hooks->arc(r); });
  handOut<D::zolvane_innote_s>(notes, lazolvanefill::note,
                               [&](D::zolvane_innote_s* r) { hooks->note(r); });
  handOut<D::zolvane_inconn_s>(dots, lazolvanefill::conn,
                               [&](D::zolvane_inconn_s* r) { hooks->dot(r); });
  for (size_t i = 0; i < properties.size(); ++i) hooks->property(&properties[i]);
  return hooks->calls;
}

}  // namespace zpbbench
