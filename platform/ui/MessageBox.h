#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the system tells the user about a failure or asks a question.
// A process installs one presenter: the Qt dialog presenter in the windowed
// programs, the headless one (the default) in services and command-line
// tools, and the scripted one in tests.
namespace corvane::ui {

enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };
enum class Icon { None, Information, Warning, Question, Stop };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  bool foreground = false;  // bring the box in front of other applications
  // The button Enter presses; none: the first (OK, Yes or Retry).
  std::optional<Answer> defaultAnswer;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  virtual Answer Show(const MessageRequest& request) = 0;
};

// Writes one line "corvane: <text>" to stderr and answers without waiting:
// Ok for an OK box, and otherwise the answer that changes nothing and cannot
// loop (Cancel, No, Cancel for OK/Cancel, Yes/No and Retry/Cancel).
class HeadlessPresenter final : public MessagePresenter {
 public:
  Answer Show(const MessageRequest& request) override;
  static Answer DefaultAnswer(Buttons buttons);
};

// For tests: records every box and answers from a script, falling back to
// the headless defaults once the script runs out.
class ScriptedPresenter final : public MessagePresenter {
 public:
  Answer Show(const MessageRequest& request) override;
  void Script(std::initializer_list<Answer> answers);
  const std::vector<MessageRequest>& Shown() const { return shown_; }
  std::vector<std::string> Texts() const;
  void Clear() { shown_.clear(); }

 private:
  std::vector<MessageRequest> shown_;
  std::deque<Answer> script_;
};

// Hands every box to another layer's current presenter: a library with a
// copy of this layer of its own installs one over its host's Presenter, so
// the host decides how the library's messages are shown.
using PresenterSource = MessagePresenter& (*)();
class ForwardingPresenter final : public MessagePresenter {
 public:
  explicit ForwardingPresenter(PresenterSource source) : source_(source) {}
  Answer Show(const MessageRequest& request) override { return source_().Show(request); }

 private:
  PresenterSource source_;
};

// Installs `presenter` for the process and returns the previous one.
std::unique_ptr<MessagePresenter> SetPresenter(std::unique_ptr<MessagePresenter> presenter);
MessagePresenter& Presenter();

// Shows text number `id` (see strings/StringIds.h), "%1" replaced by `arg`.
Answer ShowMessage(int id, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                   bool foreground = false);
Answer ShowMessage(int id, std::string_view arg, Buttons buttons = Buttons::Ok,
                   Icon icon = Icon::None, bool foreground = false);
Answer ShowText(std::string text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                bool foreground = false);

// Installs a presenter for the lifetime of the guard, then puts back the
// one it replaced.
class ScopedPresenter {
 public:
  explicit ScopedPresenter(std::unique_ptr<MessagePresenter> presenter)
      : previous_(SetPresenter(std::move(presenter))) {}
  ~ScopedPresenter() { SetPresenter(std::move(previous_)); }
  ScopedPresenter(const ScopedPresenter&) = delete;
  ScopedPresenter& operator=(const ScopedPresenter&) = delete;

 private:
  std::unique_ptr<MessagePresenter> previous_;
};

// Installs a ScriptedPresenter for the lifetime of the guard (tests).
class ScopedScriptedPresenter {
 public:
  ScopedScriptedPresenter() : ScopedScriptedPresenter(std::make_unique<ScriptedPresenter>()) {}
  ScriptedPresenter* operator->() { return scripted_; }
  ScriptedPresenter& operator*() { return *scripted_; }

 private:
  explicit ScopedScriptedPresenter(std::unique_ptr<ScriptedPresenter> scripted)
      : scripted_(scripted.get()), installed_(std::move(scripted)) {}

  ScriptedPresenter* scripted_;  // owned by the process presenter slot
  ScopedPresenter installed_;
};

}  // namespace corvane::ui
