// The service entry over a real profile and workgroup database: what it
// answers, what it writes into the profile and what it leaves alone. The
// sheet is driven by a runner that stands for the user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/mapi/Profile.h"
#include "platform/ras/Phonebook.h"
#include "provider/config/HostSettings.h"
#include "provider/config/ProviderSettings.h"
#include "provider/config/sheet/ConnectionPage.h"
#include "provider/config/sheet/DetailsPageMU.h"
#include "provider/config/sheet/HostPage.h"
#include "provider/config/sheet/PasswordDialog.h"
#include "provider/config/sheet/SMTPSettings.h"
#include "provider/config/sheet/SecurityPage.h"
#include "provider/config/sheet/StoragePage.h"
#include "provider/xp/ServiceEntry.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/provider/xp/ProviderTestSupport.h"
#include "tests/support/peers/ScriptedSMTPServer.h"

namespace corvane::xp {
namespace {

using mapi::HRESULT;
using mapi::ULONG;

// These are property tags the tests pass in as caller properties or look up in the saved provider
// section.
constexpr ULONG kConnectOption = 0x66010003;
constexpr ULONG kConnectFreq = 0x66020003;
constexpr ULONG kHostAddress = 0x6605001E;

class ServiceEntryTest : public test::ProviderTest {
 protected:
  void SetUp() override {
    // The argument count and vector are static because QApplication requires argc and argv to stay
    // valid for its whole lifetime.
    static int argc = 1;
    static char name[] = "service-entry-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may be gone already.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    ProviderTest::SetUp();
  }

  // Each call builds a fresh ProviderAdmin over the fixture's profile. It hands RunServiceEntry a
  // runner that counts every sheet shown in sheets_ and lets answer_ play the user. In these
  // tests, a true answer ends in S_OK and a false one in MAPI_E_USER_CANCEL.
  HRESULT Call(ULONG flags, ULONG context, std::vector<mapi::PropValue> props = {}) {
    mapi::Ref<mapi::ProviderAdmin> admin =
        mapi::Ref<mapi::ProviderAdmin>::Adopt(new mapi::ProviderAdmin(f_->Profile()));
    return RunServiceEntry(f_->App(), *phonebook_, machine_, &f_->Support(), flags, context,
                           static_cast<ULONG>(props.size()), props.data(), admin.Get(),
                           [this](config::SMTPSettings& sheet) {
                             ++sheets_;
                             return answer_(sheet);
                           });
  }

  // The provider section's properties as the profile's file holds them.
  mapi::PropertyBag Saved() const {
    // The profile is reloaded from its file, so checks see what was saved rather than the
    // in-memory copy. A missing file or section gives an empty bag, so count comparisons still
    // work.
    auto saved = mapi::Profile::Load(f_->Profile()->Path(), nullptr);
    if (!saved || !saved->Section(f_->ProviderUid())) return {};
    return *saved->Section(f_->ProviderUid());
  }
  // This dereferences without a check, so it may only be used while the provider section exists.
  mapi::PropertyBag InMemory() const { return *f_->Profile()->Section(f_->ProviderUid()); }

  void SaveProfile() {
    std::string error;
    // ASSERT_TRUE in a void helper only returns from the helper. The calling test goes on after a
    // failed save.
    ASSERT_TRUE(f_->Profile()->Save(&error)) << error;
  }

  // Leaves only the properties AddProvider wrote.
  void MakeFresh() {
    mapi::PropertyBag section = InMemory();
    // Every tag in config::kProfileTags is deleted and the result is saved, so both InMemory and
    // Saved see the stripped section.
    for (ULONG tag : config::kProfileTags) section.Delete(tag);
    f_->Profile()->SetSection(f_->ProviderUid(), section);
    SaveProfile();
  }

  // Only the tag and value.l are set. The remaining fields stay value-initialised to zero.
  static mapi::PropValue Long(ULONG tag, mapi::LONG value) {
    mapi::PropValue prop{};
    prop.tag = tag;
    prop.value.l = value;
    return prop;
  }

  // The phonebook points at a path that does not exist.
  std::unique_ptr<ras::Phonebook> phonebook_ = std::make_unique<ras::Phonebook>("/nonexistent/pb");
  // The machine's settings the Security page edits.
  QTemporaryDir machineDir_;
  // Members initialise in declaration order, so machineDir_ must stay above machine_ for the INI
  // file's directory to exist first.
  QSettings machine_{machineDir_.filePath("machine.ini"), QSettings::IniFormat};
  // By default the answer accepts without changing anything on the sheet.
  std::function<bool(config::SMTPSettings&)> answer_ = [](config::SMTPSettings&) { return true; };
  int sheets_ = 0;
};

TEST_P(ServiceEntryTest, ContextsWithoutWorkTouchNothing) {
  SaveProfile();
  const mapi::PropertyBag before = Saved();
  // Install, delete and uninstall all answer S_OK even with the UI flag. Contexts 0 and 9 are
  // unsupported, and the Unicode flag is refused. None of these may open a sheet, change the saved
  // section or show a box.
  for (ULONG context : {mapi::MSG_SERVICE_INSTALL, mapi::MSG_SERVICE_DELETE,
                        mapi::MSG_SERVICE_UNINSTALL})
    EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, context), mapi::S_OK) << context;
  EXPECT_EQ(Call(0, 0), mapi::MAPI_E_NO_SUPPORT);
  EXPECT_EQ(Call(0, 9), mapi::MAPI_E_NO_SUPPORT);
  EXPECT_EQ(Call(mapi::MAPI_UNICODE | mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CREATE),
            mapi::MAPI_E_BAD_CHARWIDTH);
  EXPECT_EQ(sheets_, 0);
  EXPECT_EQ(Saved().Props().size(), before.Props().size());
  EXPECT_TRUE(f_->Boxes().Shown().empty());
}

TEST_P(ServiceEntryTest, NoProviderRowIsNotFound) {
  // A profile without the provider: its provider table has no row.
  auto admin = mapi::Ref<mapi::ProviderAdmin>::Adopt(
      new mapi::ProviderAdmin(std::make_shared<mapi::Profile>(f_->PathOf("empty.profile"))));
  EXPECT_EQ(RunServiceEntry(f_->App(), *phonebook_, machine_, &f_->Support(), mapi::SERVICE_UI_ALWAYS,
                            mapi::MSG_SERVICE_CONFIGURE, 0, nullptr, admin.Get(), {}),
            mapi::MAPI_E_NOT_FOUND);
}

TEST_P(ServiceEntryTest, CallerPropertiesOtherThanTheTwoAreRefused) {
  // Only the connect option and frequency are accepted from the caller. A third tag turns the
  // whole call into E_INVALIDARG before any sheet is shown.
  EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CREATE,
                 {Long(kConnectOption, 1), Long(0x66090003, 5)}),
            mapi::E_INVALIDARG);
  EXPECT_EQ(sheets_, 0);
}

TEST_P(ServiceEntryTest, CreateWithoutTheSheetWritesNothing) {
  SaveProfile();
  // Without SERVICE_UI_ALWAYS the caller's properties are neither saved nor kept in memory, and
  // the workgroup database is left closed.
  EXPECT_EQ(Call(0, mapi::MSG_SERVICE_CREATE, {Long(kConnectOption, 1), Long(kConnectFreq, 15)}),
            mapi::S_OK);
  EXPECT_EQ(sheets_, 0);
  EXPECT_EQ(Saved().Find(kConnectOption), nullptr);
  EXPECT_EQ(InMemory().Find(kConnectOption), nullptr);
  EXPECT_FALSE(f_->App().Database().IsOpen());
}

TEST_P(ServiceEntryTest, ConnectOptionAloneStartsTheSheetWithFrequencyZero) {
  // Passing only the option starts the frequency at 0, not at the default 30 that a fresh profile
  // shows. Returning false cancels the call.
  answer_ = [](config::SMTPSettings& sheet) {
    EXPECT_EQ(sheet.Connection().ConnectOption, 1);
    EXPECT_EQ(sheet.Connection().ConnectFreq, 0);
    return false;
  };
  EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CREATE, {Long(kConnectOption, 1)}),
            mapi::MAPI_E_USER_CANCEL);
  EXPECT_EQ(sheets_, 1);
}

TEST_P(ServiceEntryTest, ConfigureOnAFreshProfileShowsTheDefaultsAndWritesAllFifteen) {
  MakeFresh();
  // The data source comes from the registry defaults here.
  f_->App().Settings().DataSourceName = f_->DataSource();
  answer_ = [this](config::SMTPSettings& sheet) {
    EXPECT_EQ(sheet.Details().SelectedUser, nullptr);
    EXPECT_TRUE(sheet.Host().UseModem);
    EXPECT_EQ(sheet.Host().ServerType, 1);
    EXPECT_EQ(sheet.Host().HostAddress, "");
    EXPECT_EQ(sheet.Connection().ConnectOption, 0);
    EXPECT_EQ(sheet.Connection().ConnectFreq, 30);
    EXPECT_TRUE(sheet.Connection().ConnectAtStartup);
    EXPECT_EQ(sheet.Connection().HangUpMinutes, 2);
    EXPECT_TRUE(sheet.Connection().PromptBeforeDisconnect);
    EXPECT_FALSE(sheet.Connection().AutoDisconnect);
    EXPECT_EQ(sheet.Storage().DataSourceName, f_->DataSource());
    // The user picks Ada, gives her password and fills what the pages demand.
    sheet.show();
    // The password handler has to be in place before the user is chosen, since choosing one opens
    // the password dialog modally.
    corvane::test::OnModal<config::PasswordDialog>([](config::PasswordDialog* dialog) {
      dialog->findChild<QLineEdit*>("1004")->setText("pw");
      corvane::test::ClickOk(dialog);
    });
    auto* user = sheet.findChild<QComboBox*>("1030");
    user->setCurrentIndex(1);
    // QComboBox emits activated only on user interaction, never on setCurrentIndex, so the test
    // emits it to run the page's handler.
    emit user->activated(1);
    sheet.Tabs().setCurrentIndex(1);
    sheet.findChild<QLineEdit*>("1008")->setText("mail.tavrik.example");
    sheet.Tabs().setCurrentIndex(4);
    sheet.findChild<QLineEdit*>("1006")->setText("/var/tmp/queues.dat");
    // result() is read back rather than returning true, so an accept that the sheet declines shows
    // up as a cancel.
    sheet.accept();
    return sheet.result() == QDialog::Accepted;
  };
  ASSERT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CONFIGURE), mapi::S_OK);
  // A successful configure shows exactly one box, the notice about the next logon, and that box
  // comes to the foreground.
  EXPECT_EQ(f_->Boxes().Texts(),
            std::vector<std::string>{
                "The new options will take effect next time you logon to the Corvane!"});
  EXPECT_TRUE(f_->Boxes().Shown().back().foreground);
  const mapi::PropertyBag saved = Saved();
  for (ULONG tag : config::kProfileTags) EXPECT_NE(saved.Find(tag), nullptr) << std::hex << tag;
  EXPECT_EQ(saved.Find(0x660E0003)->number, f_->adaId);
  // The frequency stays at the default 30 shown on the sheet, since the user never changed it.
  EXPECT_EQ(saved.Find(kConnectFreq)->number, 30);
  EXPECT_EQ(saved.Find(0x66090003)->number, 2);
  EXPECT_EQ(saved.Find(kHostAddress)->bytes, "mail.tavrik.example");
  EXPECT_EQ(saved.Find(0x6610001E)->bytes, f_->DataSource());
  EXPECT_FALSE(f_->App().Database().IsOpen());  // opened for the call, closed after it
}

TEST_P(ServiceEntryTest, CancelLeavesTheProfileUnchanged) {
  // Cancel arrives after the host address was edited and a connect option was passed in. Neither
  // may reach the file, and no box is shown.
  SaveProfile();
  const mapi::PropertyBag before = Saved();
  answer_ = [](config::SMTPSettings& sheet) {
    sheet.Host().HostAddress = "changed.example";
    return false;
  };
  EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CONFIGURE,
                 {Long(kConnectOption, 2)}),
            mapi::MAPI_E_USER_CANCEL);
  EXPECT_EQ(sheets_, 1);
  EXPECT_EQ(Saved().Props().size(), before.Props().size());
  EXPECT_EQ(Saved().Find(kHostAddress), nullptr);
  EXPECT_EQ(Saved().Find(kConnectOption), nullptr);
  EXPECT_TRUE(f_->Boxes().Shown().empty());
}

TEST_P(ServiceEntryTest, AWorkgroupDatabaseThatCannotBeOpenedGivesTwo) {
  // An empty data source leaves the database unopenable. The call then returns 2 after one box,
  // without showing a sheet.
  f_->SetText(0x6610001E, "");
  EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CONFIGURE), 2);
  EXPECT_EQ(sheets_, 0);
  EXPECT_EQ(f_->Boxes().Shown().size(), 1u);  // 1092
}

TEST_P(ServiceEntryTest, WithoutADisplayTheSheetIsNotOffered) {
  mapi::Ref<mapi::ProviderAdmin> admin =
      mapi::Ref<mapi::ProviderAdmin>::Adopt(new mapi::ProviderAdmin(f_->Profile()));
  // An empty runner stands for having no display. The call answers MAPI_E_NO_SUPPORT after showing
  // one box.
  EXPECT_EQ(RunServiceEntry(f_->App(), *phonebook_, machine_, &f_->Support(), mapi::SERVICE_UI_ALWAYS,
                            mapi::MSG_SERVICE_CONFIGURE, 0, nullptr, admin.Get(), {}),
            mapi::MAPI_E_NO_SUPPORT);
  EXPECT_EQ(f_->Boxes().Shown().size(), 1u);
}

TEST_P(ServiceEntryTest, SecurityPageEditsTheMachineSettingsOnOkOnly) {
  // The pin is "AB:CD:" plus 58 zeros, 64 characters in all. It must round-trip unchanged.
  const std::string pin = "AB:CD:" + std::string(58, '0');
  // As the checks below trace it, Security 2 loads back as Implicit and Security 1 as StartTls.
  machine_.setValue("Host/Security", 2);
  machine_.setValue("Host/CertificateFingerprint", QString::fromStdString(pin));
  answer_ = [&pin](config::SMTPSettings& sheet) {
    EXPECT_EQ(sheet.Security().Security, 2);
    EXPECT_EQ(sheet.Security().CertificateFingerprint, pin);
    sheet.Security().Security = 1;
    sheet.Security().AuthMechanism = "XOAUTH2";
    sheet.Security().TokenCommand = "token-helper --account group";
    return false;
  };
  // Cancel discards the page's edits, so the machine settings still load as Implicit.
  EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CONFIGURE), mapi::MAPI_E_USER_CANCEL);
  EXPECT_EQ(config::HostSettings::Load(machine_).security, internet::Security::Implicit);

  auto accept = answer_;
  // accept still holds the cancelling lambda, which makes the same edits. The comma operator then
  // answers true. The lambda captures by reference, which holds because accept outlives the call.
  answer_ = [&accept](config::SMTPSettings& sheet) { return accept(sheet), true; };
  ASSERT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CONFIGURE), mapi::S_OK);
  const config::HostSettings saved = config::HostSettings::Load(machine_);
  EXPECT_EQ(saved.security, internet::Security::StartTls);
  EXPECT_EQ(saved.authMechanism, "XOAUTH2");
  EXPECT_EQ(saved.tokenCommand, "token-helper --account group");
  // The pin was never edited, so the accepted save keeps it as it was.
  EXPECT_EQ(saved.certificateFingerprint, pin);
}

TEST_P(ServiceEntryTest, TestConnectionRunsASessionWithTheEnteredSettings) {
  // The scripted server gets an empty script. Its port goes into the machine settings so the test
  // connection on the sheet dials it.
  corvane::test::ScriptedSMTPServer server({});
  ASSERT_TRUE(server.Listen());
  machine_.setValue("Host/SMTPPort", server.Port());
  answer_ = [](config::SMTPSettings& sheet) {
    sheet.Host().HostAddress = "127.0.0.1";
    sheet.show();
    sheet.Tabs().setCurrentIndex(5);
    EXPECT_EQ(sheet.Tabs().currentIndex(), 5);
    // Plain text without a logon, as the scripted server speaks it; the
    // saved settings say STARTTLS with a logon.
    sheet.findChild<QComboBox*>("1201")->setCurrentIndex(0);
    sheet.findChild<QCheckBox*>("1202")->setChecked(false);
    // Clicking the test button runs a session against the scripted server. Its outcome surfaces as
    // the single box checked after the call.
    QTest::mouseClick(sheet.findChild<QPushButton*>("1206"), Qt::LeftButton);
    return false;
  };
  EXPECT_EQ(Call(mapi::SERVICE_UI_ALWAYS, mapi::MSG_SERVICE_CONFIGURE), mapi::MAPI_E_USER_CANCEL);
  EXPECT_EQ(f_->Boxes().Texts(), std::vector<std::string>{"The connection to 127.0.0.1 works."});
  EXPECT_FALSE(server.Transcript().empty());
  // Nothing entered was kept.
  EXPECT_EQ(config::HostSettings::Load(machine_).security, internet::Security::StartTls);
}

// Every test runs once per backend and is named after it.
INSTANTIATE_TEST_SUITE_P(Drivers, ServiceEntryTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::xp
