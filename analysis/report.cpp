// report.cpp - what the data model does not receive, record by record.
#include "analysis/report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "analysis/pointindex.h"
#include "analysis/translatedpage.h"
#include "base/lbdigits.h"
#include "base/lbkeyedhash.h"
#include "datamodel/ldschmodel.h"
#include "schematic/lazolvaneschmessages.h"

namespace zpb {

namespace {

// "x,y" appended to text.
void appendAt(std::string& text, int x, int y) {
  char digits[2 * 11 + 1];  // two ints of at most 11 characters and the comma
  char* end = lbPutInt(digits, x);
  *end++ = ',';
  end = lbPutInt(end, y);
  text.append(digits, end);
}

std::string at(int x, int y) {
  std::string text;
  appendAt(text, x, y);
  return text;
}

// Bytes a record's texts take by their own lengths; less than the record when a text was cut at
// a zero byte.
long stringBytes(const char* s) { return static_cast<long>(std::strlen(s) + 2) / 2 * 2; }

long impliedLength(const PageView& v, const PageRecord& r) {
  switch (r.kind) {
    case RecordKind::Component:
      return 12 + stringBytes(v.component(r).name) + 4 +
             4 * static_cast<long>(v.component(r).pins.size()) + 2;
    case RecordKind::Note:
      return 18 + stringBytes(v.note(r).text) + 2;
    case RecordKind::Property:
      return 18 + stringBytes(v.property(r).name) + stringBytes(v.property(r).value) + 14;
    case RecordKind::Dot:
      return 6 + stringBytes(v.dot(r).name) + 26;
    default:
      return r.length;
  }
}

// What the report needs of the owners, from either of their forms.
struct Owned {
  const std::vector<std::size_t>& unnamedComponents;
  const std::vector<LostProperty>& lostProperties;
  struct Instance {
    std::string_view name;
    long offset;
  };
  struct Wire {
    const WireFields* fields;
    bool hasProperties;
    long offset;
  };
  std::vector<Instance> instances;
  std::vector<Wire> wires;
  // False when the owners found every instance name made once: no name is then grouped.
  bool maybeRepeatedNames = true;
  // False when the owners found no two wires with the same ends: no wire is then grouped.
  bool maybeRepeatedEnds = true;
};

std::vector<Warning> report(const PageView& view, const Owned& items,
                            const std::vector<StatusMessage>* messages) {
  std::vector<Warning> out;
  // Room for the findings of every dot and of every record marked below, the most frequent.
  out.reserve(view.dots.size() + items.unnamedComponents.size() + items.lostProperties.size() +
              view.rawStarts.size() + 4);
  auto add = [&](std::size_t record, const char* code, std::string message) {
    Warning w;
    w.code = code;
    w.offset = view.records[record].offset;
    w.hasRecord = true;
    w.kind = view.records[record].kind;
    w.set = view.records[record].set;
    w.message = std::move(message);
    out.push_back(std::move(w));
  };

  // By record, only where there is something to mark.
  std::vector<bool> unnamed(items.unnamedComponents.empty() ? 0 : view.records.size(), false);
  for (std::size_t i : items.unnamedComponents) unnamed[i] = true;
  std::vector<const LostProperty*> lost(items.lostProperties.empty() ? 0 : view.records.size(),
                                        nullptr);
  for (const LostProperty& l : items.lostProperties) lost[l.record] = &l;
  // The file's last first-set component at each position, for the components without a name.
  PointIndex lastAt(items.unnamedComponents.empty() ? 0 : view.components.size());
  if (!items.unnamedComponents.empty())
    for (std::size_t j = 0; j < view.records.size(); ++j) {
      const PageRecord& o = view.records[j];
      if (o.set == 0 && o.kind == RecordKind::Component)
        *lastAt.emplace(pointKey(view.component(o).x, view.component(o).y), j).first = j;
    }

  for (std::size_t i = 0; i < view.records.size(); ++i) {
    const PageRecord& r = view.records[i];
    if (r.set == 1) {
      add(i, "second-set",
          std::string(r.kind == RecordKind::Arc ? "an " : "a ") + kindName(r.kind) +
              " of the second record set: the reader hands out the first set only");
    } else if (r.kind == RecordKind::Dot) {
      // One of the page's most frequent findings: its message made in one piece.
      const DotFields& d = view.dot(r);
      const std::size_t nameLength = std::strlen(d.name);
      std::string message;
      message.reserve(nameLength + 52);
      message.append("connection dot \"").append(d.name, nameLength).append("\" at ");
      appendAt(message, d.x, d.y);
      message.append(" is not translated");
      add(i, "dot", std::move(message));
    } else if (r.kind == RecordKind::Component && !unnamed.empty() && unnamed[i]) {
      const ComponentFields& c = view.component(r);
      // Lookups by position find the file's last component there; an earlier one is hidden.
      long hiddenBy = -1;
      const std::size_t last = *lastAt.find(pointKey(c.x, c.y));
      if (last > i) hiddenBy = view.records[last].offset;
      add(i, "component-without-path",
          "component \"" + std::string(c.name) + "\" at " + at(c.x, c.y) +
              (hiddenBy >= 0 ? " is hidden by the component at offset " + std::to_string(hiddenBy) +
                                   " at the same position, which lookups find: no instance"
                             : " has no PATH property and is not the page border: no instance"));
    } else if (r.kind == RecordKind::Arc && view.arc(r).radius <= 0) {
      add(i, "arc-not-drawn",
          "arc at " + at(view.arc(r).x, view.arc(r).y) + " with radius " +
              std::to_string(view.arc(r).radius) + " is not translated");
    } else if (r.kind == RecordKind::Property && !lost.empty() && lost[i] != nullptr) {
      const PropertyFields& p = view.property(r);
      const LostProperty& l = *lost[i];
      add(i, "property-owner-not-found",
          "property \"" + std::string(p.name) + "\" of owner kind " + std::to_string(p.owner) +
              " at key " + l.key + ": " + l.reason);
      out.back().hasOwner = true;
      out.back().owner = p.owner;
      out.back().key = l.key;
    }
    // A record whose texts were found to show all its bytes has no text cut short.
    const bool checked = view.textsRead && r.rawAt == PageRecord::kNoRaw;
    if (!checked && impliedLength(view, r) != r.length)
      add(i, "string-cut-at-zero",
          std::string("a text of this ") + kindName(r.kind) +
              " holds a zero byte: the reader ends it there, " +
              std::to_string(r.length - impliedLength(view, r)) + " bytes are not read");
  }

  // Names made more than once, reported at each instance after the first, in the file's order.
  // Counted first, so that only the names and ends made more than once are grouped by text.
  std::map<std::string, std::vector<const Owned::Instance*>> byName;
  if (items.maybeRepeatedNames) {
    TextIndex nameCount(items.instances.size());
    for (const Owned::Instance& in : items.instances) ++*nameCount.emplace(in.name, 0).first;
    for (const Owned::Instance& in : items.instances)
      if (*nameCount.find(in.name) > 1) byName[std::string(in.name)].push_back(&in);
  }
  std::vector<Warning> repeated;
  for (const auto& [name, list] : byName) {
    if (list.size() < 2) continue;
    for (const Owned::Instance* in : list) {
      Warning w;
      w.code = "repeated-instance-name";
      w.offset = in->offset;
      w.hasRecord = true;
      w.kind = RecordKind::Component;
      w.message = "instance name \"" + name + "\" is made " + std::to_string(list.size()) +
                  " times: the properties of all of them merge into the last one made";
      repeated.push_back(std::move(w));
    }
  }
  // Wires with the same ends: a property finds its wire by the ends, so the properties meant for
  // each of them go to one; reported at every other wire of the group, when the page has any.
  PointIndex endsCount(items.maybeRepeatedEnds ? items.wires.size() : 0);
  auto endsOf = [](const WireFields& f) {
    return static_cast<uint64_t>(static_cast<uint16_t>(f.x1)) << 48 |
           static_cast<uint64_t>(static_cast<uint16_t>(f.y1)) << 32 |
           static_cast<uint64_t>(static_cast<uint16_t>(f.x2)) << 16 | static_cast<uint16_t>(f.y2);
  };
  std::map<std::string, std::vector<const Owned::Wire*>> byEnds;
  if (items.maybeRepeatedEnds)
    for (const Owned::Wire& wire : items.wires) ++*endsCount.emplace(endsOf(*wire.fields), 0).first;
  for (const Owned::Wire& wire : items.wires) {
    if (!items.maybeRepeatedEnds) break;
    const WireFields& f = *wire.fields;
    if (*endsCount.find(endsOf(f)) < 2) continue;
    byEnds[std::to_string(f.x1) + "." + std::to_string(f.y1) + "." + std::to_string(f.x2) + "." +
           std::to_string(f.y2)]
        .push_back(&wire);
  }
  for (const auto& [ends, list] : byEnds) {
    if (list.size() < 2) continue;
    const Owned::Wire* owner = nullptr;
    for (const Owned::Wire* wire : list)
      if (wire->hasProperties) owner = wire;
    if (owner == nullptr) continue;  // no property is lost or moved
    for (const Owned::Wire* wire : list) {
      if (wire == owner) continue;
      Warning w;
      w.code = "repeated-wire-ends";
      w.offset = wire->offset;
      w.hasRecord = true;
      w.kind = RecordKind::Wire;
      w.message = std::to_string(list.size()) + " wires have the ends " + ends +
                  ": the properties of all of them go to the wire at offset " +
                  std::to_string(owner->offset);
      repeated.push_back(std::move(w));
    }
  }
  std::stable_sort(repeated.begin(), repeated.end(),
                   [](const Warning& a, const Warning& b) { return a.offset < b.offset; });
  out.insert(out.end(), repeated.begin(), repeated.end());

  if (view.complete && view.afterTrailer > 0) {
    Warning w;
    w.code = "bytes-after-trailer";
    w.offset = view.trailerOffset + 4;
    w.message = std::to_string(view.afterTrailer) +
                " bytes after the trailer: the page may have been cut short where a record began "
                "with the header word";
    out.push_back(std::move(w));
  }
  if (messages != nullptr)
    for (const StatusMessage& m : *messages) {
      Warning w;
      w.code = "translator-message";
      w.message = m.facility + "-" + m.code + ": " + m.text;
      out.push_back(std::move(w));
    }
  return out;
}

}  // namespace

std::vector<Warning> reportPage(const PageView& view, const PageItems& items,
                                const std::vector<StatusMessage>* messages) {
  Owned owned{items.unnamedComponents, items.lostProperties, {}, {}};
  owned.instances.reserve(items.instances.size());
  for (const ItemInstance& in : items.instances)
    owned.instances.push_back({in.name, in.ref.offset});
  owned.wires.reserve(items.wires.size());
  for (const ItemWire& w : items.wires)
    owned.wires.push_back({&w.fields, !w.properties.empty(), w.ref.offset});
  return report(view, owned, messages);
}

std::vector<Warning> reportPage(const PageView& view, const PageOwners& owners,
                                const std::vector<StatusMessage>* messages) {
  Owned owned{owners.unnamedComponents, owners.lostProperties,  {}, {},
              owners.repeatedNames,     owners.repeatedWireEnds};
  // The instances and wires are looked at only for names and ends made more than once.
  if (owners.repeatedNames) {
    owned.instances.reserve(owners.instances.size());
    for (const OwnerInstance& in : owners.instances)
      owned.instances.push_back({in.name, view.records[in.record].offset});
  }
  if (owners.repeatedWireEnds) {
    owned.wires.reserve(owners.wires.size());
    for (const OwnerWire& w : owners.wires)
      owned.wires.push_back(
          {&view.wire(view.records[w.record]), w.end != w.begin, view.records[w.record].offset});
  }
  return report(view, owned, messages);
}

namespace {

// The records of the view by kind (kAllKinds order) and set.
void countRecords(const PageView& view, PageCheck& check) {
  for (const PageRecord& r : view.records)
    for (std::size_t k = 0; k < 6; ++k)
      if (kAllKinds[k] == r.kind) ++check.counts[k][r.set];
}

// The page loaded for its view, then translated again for the messages.
PageCheck checkByTwoLoads(const std::string& path, bool translate) {
  PageCheck check;
  check.path = path;
  PageView view = loadPageView(path);
  check.loaded = view.complete;
  if (!view.complete) check.failureOffset = view.opened ? view.failure.offset : -1;
  countRecords(view, check);
  std::vector<StatusMessage> messages;
  if (translate && view.complete) {
    LDSchModel model;
    TranslationResult result = translatePage(path, model);
    check.translated = result.loaded;
    messages = result.messages;
  }
  // A page that does not load reaches the data model not at all, and the failure line says so;
  // findings on the records read before the break would mislead (a component whose PATH lies
  // after the cut is no component without one).
  if (view.complete)
    check.warnings = reportPage(view, findOwners(view), check.translated ? &messages : nullptr);
  return check;
}

}  // namespace

PageCheck checkPage(const std::string& path, bool translate) {
  if (!translate) return checkByTwoLoads(path, false);
  // From one load: the translation's, its view taken as loadPageView(path) gives it, the reading
  // pass only where the view alone does not tell its messages. The translator's load names the
  // page by its absolute path: a page it does not load whole (or whose load said anything) is
  // checked again by its name as given, so that its line names it so; only such pages pay the
  // second load.
  {
    LAZolvaneSchMessageSink said;
    PageSource source;
    translateForDocument(path, source, path);
    const PageView& view = source.view;
    if (source.result.loaded && view.complete && said.lines().empty()) {
      PageCheck check;
      check.path = path;
      check.loaded = true;
      countRecords(view, check);
      check.translated = true;
      check.warnings = reportPage(view, source.owners, &source.result.messages);
      return check;
    }
  }
  return checkByTwoLoads(path, true);
}

}  // namespace zpb
