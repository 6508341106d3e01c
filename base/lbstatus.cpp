// lbstatus.cpp - LBStatus failure count and message list; LBMessage.
#include "base/lbstatus.h"

namespace {
// Constructing a std::string from a null pointer is undefined, so null is replaced before the
// members are built.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

LBMessage::LBMessage(const char* facility, const char* code, const char* text, void* arg1,
                     void* arg2)
    : facility_(orEmpty(facility)),
      code_(orEmpty(code)),
      text_(orEmpty(text)),
      arg1_(arg1),
      arg2_(arg2) {}

LBMessage::~LBMessage() = default;

LBStatus::LBStatus() = default;
LBStatus::~LBStatus() = default;

bool LBStatus::isSuccess(bool) const { return failures_ == 0; }

LBStatus* LBStatus::setFailure() {
  // Nothing here lowers the count, so one failure makes isSuccess() false for good.
  ++failures_;
  return this;
}

void LBStatus::addMessage(LBMessage* message) {
  // Each entry deletes its pointer, so a message must be heap-allocated and added only once.
  if (message != nullptr) messages_.emplace_back(message);
}

const LBMessage* LBStatus::getMessage(int i) const {
  // Checked before the cast, which would turn -1 into a huge index; with two messages, 2 also
  // gives nullptr.
  if (i < 0 || i >= getMessageCount()) return nullptr;
  return messages_[static_cast<std::size_t>(i)].get();
}
