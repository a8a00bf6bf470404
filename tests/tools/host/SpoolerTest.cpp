// The host's spooler with the built provider library: what the provider
// asks the user goes through the host's message layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QTemporaryDir>

#include "platform/strings/Strings.h"
#include "tests/provider/xp/ProviderTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tools/host/Spooler.h"

namespace corvane::host {
namespace {

// A damaged storage file at logon: the provider asks Retry or Cancel. The
// host's scripted answers decide: Retry reads the file again (a second
// box), Cancel sets it aside and the logon goes on.
TEST(SpoolerTest, TheProvidersBoxesAreTheHostsAndItsAnswersCount) {
  QTemporaryDir config;  // the library's registry and phonebook
  ASSERT_TRUE(config.isValid());
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  corvane::test::EnsureQtApp();
  xp::test::ProviderFixture f(corvane::test::Backend::SQLite);
  const std::string storage = f.PathOf("queues.dat");
  std::ofstream(storage) << "not a storage file";
  f.Boxes().Script({ui::Answer::Retry, ui::Answer::Cancel});

  Mailbox mailbox(f.PathOf("Maildir"));
  Spooler spooler(f.Profile(), f.ProviderUid(), "test", mailbox);
  ASSERT_TRUE(spooler.Start(CRVXPORT_PATH));
  const std::string text = strings::Format(strings::IDS_LOAD_STORAGE_FAILED, storage);
  EXPECT_EQ(f.Boxes().Texts(), (std::vector<std::string>{text, text}));
  ASSERT_FALSE(f.Boxes().Shown().empty());
  EXPECT_EQ(f.Boxes().Shown()[0].buttons, ui::Buttons::RetryCancel);
  spooler.Stop();
}

}  // namespace
}  // namespace corvane::host
