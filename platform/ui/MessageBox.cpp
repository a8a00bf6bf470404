/*
 * Sends every message box through one process-wide presenter that callers can swap out.
 * ShowMessage fetches text from the string table and ShowText wraps it in a MessageRequest for the
 * current presenter. The default presenter prints to stderr and picks an answer from the button
 * set. ScriptedPresenter records requests and replays queued answers.
 */
#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <utility>

#include "platform/strings/Strings.h"

namespace corvane::ui {
namespace {

// Function-local static, so the headless default is created on first use.
std::unique_ptr<MessagePresenter>& Slot() {
  static std::unique_ptr<MessagePresenter> presenter = std::make_unique<HeadlessPresenter>();
  return presenter;
}

}  // namespace

Answer HeadlessPresenter::DefaultAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
    case Buttons::RetryCancel:
      return Answer::Cancel;
    case Buttons::YesNo:
      return Answer::No;
  }
  // Covers Buttons values outside the listed cases.
  return Answer::Cancel;
}

Answer HeadlessPresenter::Show(const MessageRequest& request) {
  std::fprintf(stderr, "corvane: %s\n", request.text.c_str());
  std::fflush(stderr);
  return DefaultAnswer(request.buttons);
}

Answer ScriptedPresenter::Show(const MessageRequest& request) {
  shown_.push_back(request);
  // Once the script runs out, answers fall back to the headless defaults, and every request is
  // still recorded.
  if (script_.empty()) return HeadlessPresenter::DefaultAnswer(request.buttons);
  Answer answer = script_.front();
  script_.pop_front();
  return answer;
}

void ScriptedPresenter::Script(std::initializer_list<Answer> answers) {
  script_.insert(script_.end(), answers.begin(), answers.end());
}

std::vector<std::string> ScriptedPresenter::Texts() const {
  std::vector<std::string> texts;
  for (const auto& r : shown_) texts.push_back(r.text);
  return texts;
}

std::unique_ptr<MessagePresenter> SetPresenter(std::unique_ptr<MessagePresenter> presenter) {
  // Replacing null with a headless presenter keeps Slot() non-null for Presenter(). The previous
  // presenter is handed back to the caller.
  if (!presenter) presenter = std::make_unique<HeadlessPresenter>();
  return std::exchange(Slot(), std::move(presenter));
}

MessagePresenter& Presenter() { return *Slot(); }

Answer ShowText(std::string text, Buttons buttons, Icon icon, bool foreground) {
  return Presenter().Show(MessageRequest{std::move(text), buttons, icon, foreground, {}});
}

Answer ShowMessage(int id, Buttons buttons, Icon icon, bool foreground) {
  return ShowText(std::string(strings::Text(id)), buttons, icon, foreground);
}

Answer ShowMessage(int id, std::string_view arg, Buttons buttons, Icon icon, bool foreground) {
  return ShowText(strings::Format(id, arg), buttons, icon, foreground);
}

}  // namespace corvane::ui
