// translation.cpp - absolute page paths and one init/read/close pass of the translator.
#include "analysis/translation.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "translate/lazolvaneschtodm.h"

namespace zpb {

namespace fs = std::filesystem;

std::string absolutePagePath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return path;
  // The folder is resolved by the file system, not by text: "link/.." is where the link's
  // target's parent is. The file name stays as given, a symbolic link included.
  const fs::path name = absolute.filename();
  const bool named = !name.empty() && name != "." && name != "..";
  fs::path resolved = fs::weakly_canonical(named ? absolute.parent_path() : absolute, error);
  if (error) return absolute.lexically_normal().string();
  return (named ? resolved / name : resolved).string();
}

TranslationResult translatePage(const std::string& path, LDSchDMPI& model,
                                const ReadingWatch& watch) {
  LBString absolute(absolutePagePath(path).c_str());
  LAZolvaneSchToDM translator(&absolute, &model);
  LBStatus status;
  translator.init(&status);
  if (watch.before) watch.before();
  translator.read(&status);
  if (watch.after) watch.after();
  translator.close(&status);

  TranslationResult result;
  // A status starts without failures and the translator records one only when the page did
  // not load (an interrupted reading is a message instead).
  result.loaded = status.getFailureCount() == 0;
  result.pageName = translator.getPageName().str();
  result.dirName = translator.getDirName().str();
  result.messages = messagesOf(status);
  return result;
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
