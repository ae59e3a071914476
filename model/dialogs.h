// What the engine asks of the user: an OK message and a Yes/No question, behind one interface.
// The window shows real message boxes; tests and the command line use ScriptedDialogs.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace varnex {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;
  // A file name to save under, chosen by the user starting from `suggested`; nothing when the
  // user cancels or no chooser is available.
  virtual std::optional<std::string> ChooseSavePath(const std::string& suggested) {
    (void)suggested;
    return std::nullopt;
  }
};

// Records every text; questions take the queued answers in order, then `defaultAnswer`.
class ScriptedDialogs final : public Dialogs {
 public:
  struct Entry {
    bool question;
    std::string text;
  };

  void ShowMessage(const std::string& text) override { log.push_back({false, text}); }
  bool AskYesNo(const std::string& text) override {
    log.push_back({true, text});
    if (answers.empty()) return defaultAnswer;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // Save-as choices are taken from savePaths in order (nothing once it is empty).
  std::optional<std::string> ChooseSavePath(const std::string& suggested) override {
    log.push_back({true, "choose a file to save: " + suggested});
    if (savePaths.empty()) return std::nullopt;
    std::string path = savePaths.front();
    savePaths.pop_front();
    return path;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Entry& e : log)
      if (!e.question) out.push_back(e.text);
    return out;
  }

  std::deque<bool> answers;
  std::deque<std::string> savePaths;
  bool defaultAnswer = false;
  std::vector<Entry> log;
};

}  // namespace varnex
