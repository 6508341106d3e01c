// translation.cpp - absolute page paths and one init/read/close pass of the translator.
#include "analysis/translation.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "schematic/lazolvaneschreader.h"
#include "translate/lazolvaneschtodm.h"

namespace zpb {

namespace fs = std::filesystem;

std::string pagePathOf(const std::string& page) {
#ifndef _WIN32
  if (page == "-") return kStandardInputPath;
#endif
  return page;
}

std::string absolutePagePath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return path;
  // The folder is resolved by the file system, not by text: "link/.." is where the link's
  // target's parent is. The file name stays as given, a symbolic link included.
  const fs::path name = absolute.filename();
  const bool named = !name.empty() && name != "." && name != "..";
  const fs::path folder = named ? absolute.parent_path() : absolute;
  fs::path resolved = fs::canonical(folder, error);
  // A folder that does not exist: the path as given, so that the load fails on it with the
  // system's reason ("missing/../real" names no folder, whatever it looks like as text).
  if (error) return path;
  std::string full = (named ? resolved / name : resolved).string();
  if (full.size() <= ZPB_MAX_PATH || !named || resolved == resolved.root_path()) return full;
  // Too long for the reader as an absolute path, while the page may still be loadable as
  // given: the same folder reached from the current one, ending in the folder's own name.
  fs::path shorter = fs::relative(resolved.parent_path(), fs::current_path(error), error);
  if (error) return full;
  shorter = (shorter / resolved.filename() / name).lexically_normal();
  return shorter.string().size() < full.size() ? shorter.string() : full;
}

namespace {

// One translation's translator with the path it was given (it keeps the pointer).
struct Translation {
  Translation(const std::string& path, LDSchDMPI& model)
      : absolute(absolutePagePath(pagePathOf(path)).c_str()), translator(&absolute, &model) {}
  LBString absolute;
  LAZolvaneSchToDM translator;
  Translation* next = nullptr;  // the one left to the process's end before it
};

// The translations left to the process's end, reachable from here.
std::mutex leftToExitLock;
Translation* leftToExit = nullptr;

}  // namespace

TranslationResult translatePage(const std::string& path, LDSchDMPI& model,
                                const ReadingWatch& watch) {
  auto translation = std::make_unique<Translation>(path, model);
  LAZolvaneSchToDM& translator = translation->translator;
  LBStatus status;
  translator.init(&status);
  if (watch.before) watch.before();
  const bool reading = !translator.isPageLoaded() || !watch.read || watch.read();
  if (reading) {
    translator.read(&status);
    if (watch.after) watch.after();
  }
  translator.close(&status);

  TranslationResult result;
  result.loaded = translator.isPageLoaded();
  result.failed = status.getFailureCount() != 0;
  result.pageName = translator.getPageName().str();
  result.dirName = translator.getDirName().str();
  result.messages = messagesOf(status);
  // Without its reading pass the translator holds only the load, a few blocks: freed now.
  if (watch.leaveToExit && reading) {
    std::lock_guard<std::mutex> hold(leftToExitLock);
    translation->next = leftToExit;
    leftToExit = translation.release();
  }
  return result;
}

TranslationResult translatePage(const std::string& path, LDSchDMPI& model, PageView& view,
                                const std::string& viewPath) {
  PageViewWatch load(viewPath);
  ReadingWatch watch;
  // Before the reading pass, while the translator's reader and its chains live.
  watch.before = [&] { view = load.take(); };
  return translatePage(path, model, watch);
}

std::vector<StatusMessage> messagesOf(const LBStatus& status) {
  std::vector<StatusMessage> messages;
  for (int i = 0; i < status.getMessageCount(); ++i) {
    const LBMessage* m = status.getMessage(i);
    messages.push_back({m->getFacility(), m->getCode(), m->getText()});
  }
  return messages;
}

void printMessages(const std::vector<StatusMessage>& messages) {
  for (const StatusMessage& m : messages)
    std::fprintf(stderr, "zpb: %s-%s: %s\n", m.facility.c_str(), m.code.c_str(), m.text.c_str());
}

}  // namespace zpb
