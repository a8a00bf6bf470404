/*
 * Checks the message presenters. The headless one answers at once and writes the text to stderr; a
 * scripted one, installed for a scope, replays set answers and records what was shown. ShowMessage
 * formats a string id with its argument and passes it to whichever presenter is current.
 */
#include <gtest/gtest.h>

#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"

namespace corvane::ui {
namespace {

TEST(MessageBox, HeadlessAnswersWithoutLooping) {
  // Ok buttons answer Ok; every choice answers with the cautious button, Cancel or No.
  EXPECT_EQ(HeadlessPresenter::DefaultAnswer(Buttons::Ok), Answer::Ok);
  EXPECT_EQ(HeadlessPresenter::DefaultAnswer(Buttons::OkCancel), Answer::Cancel);
  EXPECT_EQ(HeadlessPresenter::DefaultAnswer(Buttons::YesNo), Answer::No);
  EXPECT_EQ(HeadlessPresenter::DefaultAnswer(Buttons::RetryCancel), Answer::Cancel);
}

TEST(MessageBox, HeadlessWritesOneLineToStderr) {
  testing::internal::CaptureStderr();
  // The argument is inserted into the string's text, and the line starts with the program name.
  Answer answer = ShowMessage(strings::IDS_SEND_MESSAGE_FAILED, "Hello", Buttons::Ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvane: Failed to send the message 'Hello'!\n");
  EXPECT_EQ(answer, Answer::Ok);
}

TEST(MessageBox, ScriptedRecordsAndAnswersInOrderThenFallsBack) {
  ScopedScriptedPresenter scripted;
  scripted->Script({Answer::Retry, Answer::Yes});
  EXPECT_EQ(ShowMessage(strings::IDS_LOAD_STORAGE_FAILED, "q.dat", Buttons::RetryCancel, Icon::Stop),
            Answer::Retry);
  EXPECT_EQ(ShowMessage(strings::IDS_ASK_DISCONNECT, Buttons::YesNo, Icon::Question, true),
            Answer::Yes);
  // Once the script runs out, the headless default applies, which is No for YesNo.
  EXPECT_EQ(ShowMessage(strings::IDS_ASK_DISCONNECT, Buttons::YesNo), Answer::No);
  ASSERT_EQ(scripted->Shown().size(), 3u);
  EXPECT_EQ(scripted->Shown()[0].text, "Could not load the file 'q.dat'!");
  EXPECT_EQ(scripted->Shown()[0].icon, Icon::Stop);
  // The trailing true asks for the foreground, and Shown records it.
  EXPECT_TRUE(scripted->Shown()[1].foreground);
}

TEST(MessageBox, ScopedPresenterRestoresThePrevious) {
  MessagePresenter* before = &Presenter();
  {
    ScopedScriptedPresenter scripted;
    // While in scope the scripted presenter is current; leaving the block restores the previous
    // one.
    EXPECT_NE(&Presenter(), before);
  }
  EXPECT_EQ(&Presenter(), before);
}

}  // namespace
}  // namespace corvane::ui
