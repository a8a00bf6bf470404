// The provider's link: no entry named means no dial-up, an always-on entry
// is there, an unknown entry is reported.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/ProviderSettings.h"
#include "provider/xp/PhonebookLink.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::xp {
namespace {

TEST(PhonebookLinkTest, OnlyANamedEntryIsDialledOrChecked) {
  corvane::test::EnsureQtApp();
  QTemporaryDir dir;
  const std::string path = dir.filePath("phonebook.ini").toStdString();
  ras::Phonebook phonebook(path);
  ras::PhonebookEntry lan;
  lan.name = "lan";
  ASSERT_EQ(phonebook.Write({lan}), 0);
  ui::ScopedScriptedPresenter boxes;
  PhonebookLink link(path, [] { return false; });

  EXPECT_TRUE(link.EnsureDialUp("", false));
  EXPECT_TRUE(link.EnsureDialUp("lan", true));
  EXPECT_TRUE(boxes->Shown().empty());

  PhonebookLink other(path, [] { return false; });
  EXPECT_FALSE(other.EnsureDialUp("nowhere", true));
  EXPECT_EQ(boxes->Texts(),
            std::vector<std::string>{strings::Format(strings::IDS_DIALUP_PARAMS_FAILED, "nowhere")});
}

}  // namespace
}  // namespace corvane::xp
