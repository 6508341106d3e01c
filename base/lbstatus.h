// lbstatus.h - LBStatus and LBMessage: the outcome of a parser pass and its messages.
#ifndef ZPB_BASE_LBSTATUS_H
#define ZPB_BASE_LBSTATUS_H

#include <memory>
#include <string>
#include <vector>

#include "module/zpb_export.h"

// LBMessage: one diagnostic with a facility, a code and a text, plus two caller pointers.
class ZPB_API LBMessage {
 public:
  // Copies the three texts (null is taken as ""); keeps arg1 and arg2 as given, not owned.
  LBMessage(const char* facility, const char* code, const char* text, void* arg1, void* arg2);
  virtual ~LBMessage();

  // Each text stays valid as long as the message.
  const char* getFacility() const { return facility_.c_str(); }
  const char* getCode() const { return code_.c_str(); }
  const char* getText() const { return text_.c_str(); }
  void* getArg1() const { return arg1_; }
  void* getArg2() const { return arg2_; }

 private:
  std::string facility_;
  std::string code_;
  std::string text_;
  void* arg1_;
  void* arg2_;
};

// LBStatus: counts failures and owns the messages added to it, in order.
class ZPB_API LBStatus {
 public:
  LBStatus();
  virtual ~LBStatus();  // deletes every message
  LBStatus(const LBStatus&) = delete;
  LBStatus& operator=(const LBStatus&) = delete;

  // True when no failure has been recorded. flag: reserved, ignored (callers pass true).
  // Messages alone do not make a failure.
  virtual bool isSuccess(bool flag = true) const;
  // Records one more failure; returns this.
  virtual LBStatus* setFailure();

  // Takes ownership of message and keeps it after the earlier ones; null is ignored.
  void addMessage(LBMessage* message);
  // How many times setFailure() was called.
  int getFailureCount() const { return failures_; }
  int getMessageCount() const { return static_cast<int>(messages_.size()); }
  // The i-th message (0-based, in the order added), owned by the status; nullptr when i is out
  // of range.
  const LBMessage* getMessage(int i) const;

 private:
  int failures_ = 0;
  std::vector<std::unique_ptr<LBMessage>> messages_;
};

#endif  // ZPB_BASE_LBSTATUS_H
