// cmd_nets.cpp - zpb nets: the page's nets as one JSON document.
#include "analysis/nets.h"
#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "export/jsonsink.h"
#include "export/kicad.h"
#include "export/netsjson.h"
#include "export/output.h"

namespace zpb {

int runNets(const std::string& page, const std::string& output, bool compact) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The page view reads the file again after the load: standard input is kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  PageView view = loadPageView(pagePathOf(page));
  if (!view.complete) return kExitFailed;  // the reading module has printed its line
  PageItems items = buildItems(view);
  NetInput input = netInputOf(items);
  NetResult nets = computeNets(input);
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  {
    JsonTextWriter writer(out, !compact);
    emitNets(writer, pageNamesOf(pagePathOf(page)).page, items.pinRule, input, nets);
    writer.raw("\n");
    writer.flush();
  }
  return out.close() ? kExitOk : kExitFailed;
}

}  // namespace zpb
