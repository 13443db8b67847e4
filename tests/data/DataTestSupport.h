#pragma once
// What the data-module tests share: a fake window, a message service that
// records every box and answers as scripted, and a host object whose
// service objects are the server's.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/DocumentWindow.h"
#include "platform/Dispatch.h"
#include "platform/MessageService.h"

namespace kv::test {

class FakeWindow : public DocumentWindow {
 public:
  WindowMode mode = WindowMode::Browse;
  bool preSave = true;
  int preSaveCalls = 0;
  std::map<int, std::string> panels;
  bool bodyFocused = false;
  bool headPage = true;
  std::string copyDown;
  std::vector<UserDefinedField> udfs;

  WindowMode Mode() const override { return mode; }
  bool PreSaveCheck(ClientDataSet&) override {
    ++preSaveCalls;
    return preSave;
  }
  void SetStatusPanel(int panel, const std::string& text) override { panels[panel] = text; }
  bool HeadPageShown() const override { return headPage; }
  bool BodyGridFocused() const override { return bodyFocused; }
  std::string CopyDownFields() const override { return copyDown; }
  std::vector<UserDefinedField> UserDefinedFields(std::string_view,
                                                  std::string_view) const override {
    return udfs;
  }
};

// Records what would have been shown; answers in order, else the default button.
class RecordingMessages : public MessageService {
 public:
  std::vector<MessageBoxSpec> shown;
  std::deque<int> answers;
  int showMessage(const MessageBoxSpec& spec) override {
    shown.push_back(spec);
    if (!answers.empty()) {
      int a = answers.front();
      answers.pop_front();
      return a;
    }
    return unattendedAnswer(spec);
  }
  std::string lastText() const { return shown.empty() ? std::string() : shown.back().text; }
};

class ScopedMessages {
 public:
  ScopedMessages() : messages(std::make_shared<RecordingMessages>()) {
    previous_ = MessageService::setInstance(messages);
  }
  ~ScopedMessages() { MessageService::setInstance(previous_); }
  std::shared_ptr<RecordingMessages> messages;

 private:
  std::shared_ptr<MessageService> previous_;
};

// The host's automation object as the module sees it.
class FakeHost : public DispatchObject {
 public:
  using MessageText = std::function<std::string(const std::string&, const std::string&)>;
  FakeHost(MessageText text, std::function<Variant(const std::string&)> service)
      : DispatchObject("PelionWorkCenter.Application") {
    addMethod("GetMessage",
              [text](Args& a) { return Variant(text(a.at(0).toString(), a.at(1).toString())); });
    addMethod("ProductID", [](Args&) { return Variant(3); });
    addMethod("DependencyVersion", [](Args&) { return Variant(8000); });
    for (const char* name : {"Com_Validator", "Com_F2Window", "Com_Counter"})
      addMethod(name, [service, n = std::string(name)](Args&) { return service(n); });
  }
};

}  // namespace kv::test
