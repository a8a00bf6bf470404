#include "provider/xp/ConnectionTest.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/session/SMTPSocket.h"
#include "provider/session/SessionOwner.h"

namespace corvane::xp {
namespace {

// Passes every box on to the presenter it replaced and notes that the user
// has been told something.
class NotingPresenter final : public ui::MessagePresenter {
 public:
  explicit NotingPresenter(ui::MessagePresenter& next) : next_(next) {}
  ui::Answer Show(const ui::MessageRequest& request) override {
    told = true;
    return next_.Show(request);
  }
  bool told = false;

 private:
  ui::MessagePresenter& next_;  // the replaced presenter, kept by the test
};

// Owns no queue: the session has nothing to send and takes nothing in.
class TestOwner final : public internet::SessionOwner {
 public:
  explicit TestOwner(QEventLoop& loop) : loop_(loop) {}
  std::unique_ptr<internet::SMTPSocket> CreateSession() override { return nullptr; }
  void AdoptSession(std::unique_ptr<internet::SMTPSocket>) override {}
  void SessionEnded(internet::CTVSocket*, internet::SessionEnd code) override {
    end = code;
    loop_.quit();
  }
  bool SecureReceived(internet::CTVSocket*, std::size_t) override { return false; }

  internet::SessionEnd end = internet::SessionEnd::SMTPConnectFailed;

 private:
  QEventLoop& loop_;
};

}  // namespace

bool RunConnectionTest(const ConnectionTestTarget& target, std::chrono::milliseconds timeout) {
  if (target.host.empty()) {
    ui::ShowMessage(strings::IDS_NEED_HOST_ADDRESS, ui::Buttons::Ok, ui::Icon::Warning);
    return false;
  }
  auto* noting = new NotingPresenter(ui::Presenter());
  const ui::ScopedPresenter scoped{std::unique_ptr<ui::MessagePresenter>(noting)};

  QEventLoop loop;
  TestOwner owner(loop);
  MessageList nothing;
  bool clean = false;
  {
    internet::SMTPSocket session(&owner);
    session.SetOutgoingQueue(&nothing);
    session.SetPort(target.port);
    session.SetSecurity(target.security);
    session.SetAuthentication(target.authentication);
    session.SetTimeouts({timeout, timeout});
    if (session.OpenClient(target.host)) loop.exec();
    // What the session has to tell is posted to it: shown before it goes.
    QCoreApplication::sendPostedEvents(&session, QEvent::MetaCall);
    // Only a QUIT that was answered leaves the session without a state.
    clean = owner.end == internet::SessionEnd::SMTPClientEnded &&
            session.State() == internet::SMTPState::Idle && !noting->told;
  }
  if (noting->told) return false;
  ui::ShowMessage(clean ? strings::IDS_SECURITY_TEST_PASSED : strings::IDS_SECURITY_TEST_FAILED, target.host,
                  ui::Buttons::Ok, clean ? ui::Icon::Information : ui::Icon::Warning);
  return clean;
}

}  // namespace corvane::xp
