// lazolvaneschtotext.cpp - the text dump writer's blocks, one formatted write per line.
#include "dump/lazolvaneschtotext.h"

#include <cerrno>
#include <cstring>

#include "dump/dumpfile.h"

// Ends every block: a line feed, 38 asterisks, a line feed.
#define ZPB_DUMP_SEPARATOR "\n**************************************\n"

LAZolvaneSchToText::LAZolvaneSchToText(LBString path)
    : LAZolvaneSchParser(path), dumpName(kFixedDumpPath) {
  dumpFile = openFixedDumpFile(kFixedDumpPath);
  ownsDumpFile = dumpFile != nullptr;
  if (dumpFile == nullptr) openError = errno;
}

LAZolvaneSchToText::LAZolvaneSchToText(LBString path, LBString dumpPath)
    : LAZolvaneSchParser(path), dumpName(dumpPath) {
  dumpFile = std::fopen(dumpName.c_str(), "w+b");
  ownsDumpFile = dumpFile != nullptr;
  if (dumpFile == nullptr) openError = errno;
}

LAZolvaneSchToText::LAZolvaneSchToText(LBString path, FILE* stream)
    : LAZolvaneSchParser(path), dumpFile(stream), dumpName("(null stream)") {
  if (dumpFile == nullptr) openError = EBADF;
}

LAZolvaneSchToText::~LAZolvaneSchToText() {
  if (ownsDumpFile && dumpFile != nullptr) std::fclose(dumpFile);
}

LBString* LAZolvaneSchToText::getClassName() const {
  static LBClassName name("LAZolvaneSchToText");
  return name.get();
}

bool LAZolvaneSchToText::isKindOf(const char* name) const {
  return lbNameIs(name, "LAZolvaneSchToText") || LAZolvaneSchParser::isKindOf(name);
}

LBStatus* LAZolvaneSchToText::read(LBStatus* status) {
  if (dumpFile != nullptr) return LAZolvaneSchParser::read(status);
  LBString text;
  text.format("cannot open dump file %s: %s", dumpName.c_str(), std::strerror(openError));
  status->setFailure();
  status->addMessage(new LBMessage("zpb", "001", text.c_str(), nullptr, nullptr));
  return status;
}

LBStatus* LAZolvaneSchToText::close(LBStatus* status) { return status; }

void LAZolvaneSchToText::processWire(zolvane_inwire_s* wire) {
  FILE* f = dumpFile;
  if (f == nullptr) return;  // never write to an absent stream
  fprintf(f, "\nWire Head :%d \n", wire->head);
  fprintf(f, "\nWire lt :%d \n", wire->lt);
  fprintf(f, "\nWire nUsed :%d \n", wire->nUsed);
  switch (wire->pattern) {
    case -2:
      fprintf(f, "\nWire pattern : WIRECOLOR\n");
      break;
    case -1:
      fprintf(f, "\nWire pattern : SOLIDWIRE\n");
      break;
    case 1:
      fprintf(f, "\nWire pattern : HEAVYWIRE\n");
      break;
    default:
      fprintf(f, "\nWire pattern : %d\n", wire->pattern);
  }
  fprintf(f, "\nWire soe :%d \n", wire->soe);
  fprintf(f, "\nWire unUsed :%d \n", wire->unUsed);
  fprintf(f, "\nWire X1 :%d \n", wire->x1);
  fprintf(f, "\nWire Y1 :%d \n", wire->y1);
  fprintf(f, "\nWire X2 :%d \n", wire->x2);
  fprintf(f, "\nWire Y2 :%d \n", wire->y2);
  fprintf(f, ZPB_DUMP_SEPARATOR);
}

void LAZolvaneSchToText::processWireSignalProp(LBString, LBString) {}

void LAZolvaneSchToText::processArc(zolvane_inarc_s* arc) {
  FILE* f = dumpFile;
  if (f == nullptr) return;
  fprintf(f, "\n Arc Color :%d \n", arc->color);
  fprintf(f, "\n Arc Head :%d \n", arc->head);
  fprintf(f, "\n Arc radius :%d \n", arc->radius);
  fprintf(f, "\n Arc nUsed :%d \n", arc->nUsed);
  fprintf(f, "\nArc soe :%d \n", arc->soe);
  fprintf(f, "\nArc unUsed :%d \n", arc->unUsed);
  fprintf(f, "\nArc Start :%d \n", arc->start);
  fprintf(f, "\nArc Stop :%d \n", arc->stop);
  fprintf(f, "\nArc X :%d \n", arc->x);
  fprintf(f, "\nArc Y :%d \n", arc->y);
  fprintf(f, ZPB_DUMP_SEPARATOR);
}

void LAZolvaneSchToText::processComponent(zolvane_incomp_s* component, LBString) {
  FILE* f = dumpFile;
  if (f == nullptr) return;
  fprintf(f, "\nComponent Name :%s \n", component->name.c_str());
  fprintf(f, "\nComponent Head :%d \n", component->head);
  fprintf(f, "\nComponent nUsed :%d \n", component->nUsed);
  fprintf(f, "\nComponent X :%d \n", component->x);
  fprintf(f, "\nComponent Y :%d \n", component->y);
  fprintf(f, "\nComponent Color :%d \n", component->color);
  fprintf(f, "\nComponent unUsed :%d \n", component->unUsed);
  fprintf(f, "\nComponent Angle :%d \n", component->angle);
  fprintf(f, "\nComponent Version :%d \n", component->version);
  fprintf(f, "\nComponent nondPin :%d \n", component->nondPin);
  if (component->pins != nullptr) {
    fprintf(f, "\nComponent Pin X :%d \n", component->pins[0]);
    fprintf(f, "\nComponent Pin Y:%d \n", component->pins[1]);
  }
  fprintf(f, "\nComponent soe :%d \n", component->soe);
  fprintf(f, ZPB_DUMP_SEPARATOR);
}

void LAZolvaneSchToText::processNote(zolvane_innote_s* note) {
  FILE* f = dumpFile;
  if (f == nullptr) return;
  fprintf(f, "\nNote Note Angle: %d\n", note->angle);
  fprintf(f, "\nNote Note Color: %d\n", note->color);
  fprintf(f, "\nNote Note Font: %d\n", note->font);
  fprintf(f, "\nNote Note Head : %d\n", note->head);
  switch (note->justification) {  // the name, then the number in every case
    case 0:
      fprintf(f, "\nNote Note Justification: LEFTJUST\n");
      break;
    case 1:
      fprintf(f, "\nNote Note Justification: CENTERJUST\n");
      break;
    case 2:
      fprintf(f, "\nNote Note Justification: RIGHTJUST\n");
      break;
    default:
      break;
  }
  fprintf(f, "\nNote Note Justification: %d\n", note->justification);
  fprintf(f, "\nNote Note nUsed: %d\n", note->nUsed);
  fprintf(f, "\nNote Note Oi: %d\n", note->oi);
  fprintf(f, "\nNote Note Size: %d\n", note->size);
  fprintf(f, "\nNote Note Slant: %d\n", note->slant);
  fprintf(f, "\nNote Note Unused: %d\n", note->unUsed);
  fprintf(f, "\nNote Note Soe: %d\n", note->soe);
  fprintf(f, "\nNote Note Text: %s\n", note->text.c_str());
  fprintf(f, ZPB_DUMP_SEPARATOR);
}

void LAZolvaneSchToText::processProperty(zolvane_inprop_s* property) {
  FILE* f = dumpFile;
  if (f == nullptr) return;
  fprintf(f, "\nProperty Name :%s \n", property->name.c_str());
  fprintf(f, "\nProperty Value :%s \n", property->value.c_str());
  fprintf(f, "\nProperty Angle :%d \n", property->angle);
  fprintf(f, "\nProperty Color :%d \n", property->color);
  fprintf(f, "\nProperty Font :%d \n", property->font);
  fprintf(f, "\nProperty head :%d \n", property->head);
  fprintf(f, "\nProperty Justification :%d \n", property->justification);
  fprintf(f, "\nProperty nUsed :%d \n", property->nUsed);
  fprintf(f, "\nProperty Oi :%d \n", property->oi);
  fprintf(f, "\nProperty Size :%d \n", property->size);
  fprintf(f, "\nProperty Slant :%d \n", property->slant);
  fprintf(f, "\nProperty Unused :%d \n", property->unUsed);
  switch (property->owner) {
    case 0:
      fprintf(f, "\nProperty Owner : BODYOWNS\n");
      break;
    case 1:
      fprintf(f, "\nProperty Owner : WIREOWNS\n");
      break;
    case 4:
      fprintf(f, "\nProperty Owner : PROPOWNS\n");
      break;
    case 256:
      fprintf(f, "\nProperty Owner : ISPINPROP\n");
      break;
    default:
      fprintf(f, "\nProperty Owner : %d\n", property->owner);
  }
  fprintf(f, "\nProperty X1 :%d \n", property->x1);
  fprintf(f, "\nProperty Y1 :%d \n", property->y1);
  fprintf(f, "\nProperty X2 :%d \n", property->x2);
  fprintf(f, "\nProperty Y2 :%d \n", property->y2);
  fprintf(f, "\nProperty soe :%d \n", property->soe);
  switch (property->nvvv) {
    case 0:
      fprintf(f, "\nProperty nvvv : MAYBEDEFPROP\n");
      break;
    case 1:
      fprintf(f, "\nProperty nvvv : VALUVIS\n");
      break;
    case 256:
      fprintf(f, "\nProperty nvvv : NAMEVIS\n");
      break;
    case 512:
      fprintf(f, "\nProperty nvvv : ISDEFPROP\n");
      break;
    case 1024:
      fprintf(f, "\nProperty nvvv : INVISIBLE\n");
      break;
    case 1025:
      fprintf(f, "\nProperty nvvv : VISIBLE\n");
      break;
    default:
      fprintf(f, "\nProperty nvvv: %d \n", property->nvvv);
  }
  fprintf(f, ZPB_DUMP_SEPARATOR);
}

void LAZolvaneSchToText::processDot(zolvane_inconn_s* dot) {
  FILE* f = dumpFile;
  if (f == nullptr) return;
  fprintf(f, "\nDot Name :%s \n", dot->name != nullptr ? dot->name : "");
  fprintf(f, "\nDot Drawing No :%d \n", dot->drawingNo);
  fprintf(f, "\nDot Head :%d \n", dot->head);
  fprintf(f, "\nDot X :%d \n", dot->x);
  fprintf(f, "\nDot Y :%d \n", dot->y);
  fprintf(f, "\nDot Angle :%d \n", dot->angle);
  fprintf(f, "\nDot Bubbleable :%d \n", dot->bubbleable);
  fprintf(f, "\nDot Default State :%d \n", dot->defaultState);
  fprintf(f, "\nDot F :%d \n", dot->f);
  fprintf(f, "\nDot Justification :%d \n", dot->justification);
  fprintf(f, "\nDot Size :%d \n", dot->size);
  fprintf(f, "\nDot Soe :%d \n", dot->soe);
  fprintf(f, "\nDot X2 :%d \n", dot->x2);
  fprintf(f, "\nDot X3 :%d \n", dot->x3);
  fprintf(f, "\nDot Xdisp :%d \n", dot->xdisp);
  fprintf(f, ZPB_DUMP_SEPARATOR);
}
