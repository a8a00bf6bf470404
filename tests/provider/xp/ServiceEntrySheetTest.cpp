// The built library's ServiceEntry in a process with a widget application:
// it shows its own sheet modally, and Cancel ends the call as cancelled
// without touching the profile.
#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/mapi/Profile.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"
#include "tests/support/TestDatabase.h"

namespace corvane::xp {

class ServiceEntrySheetTest : public QObject {
  Q_OBJECT

 private slots:
  void cancelledSheetLeavesTheProfile() {
    QTemporaryDir config;
    // Points XDG_CONFIG_HOME at the temporary directory, so anything written under the user's
    // configuration during the test stays inside it and goes away with it.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    corvane::test::TestDatabase database(corvane::test::Backend::SQLite);
    corvane::test::InsertWorkgroup(database.DataSource(), {0, "Harbour", "h", "pw", "harbour.example"});
    corvane::test::InsertUser(database.DataSource(), {0, "Ada", "", "ada", true});

    auto profile = std::make_shared<mapi::Profile>(config.filePath("p.profile").toStdString());
    const mapi::MapiUid uid = profile->AddProvider("crvxport", "Corvane");
    mapi::PropertyBag section = *profile->Section(uid);
    // The copy gets the test database's data source under this tag and is stored back. The copy
    // also stays as the baseline for the property count compared after Cancel.
    section.SetText(0x6610001E, database.DataSource());
    profile->SetSection(uid, section);
    auto support = mapi::Ref<mapi::Support>::Adopt(new mapi::Support(profile, uid));
    auto admin = mapi::Ref<mapi::ProviderAdmin>::Adopt(new mapi::ProviderAdmin(profile));

    // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's message
    // rather than in the middle of the call. RTLD_LOCAL keeps the library's symbols out of the
    // global namespace.
    void* library = dlopen(CRVXPORT_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library, dlerror());
    auto entry = reinterpret_cast<mapi::ServiceEntryFn>(dlsym(library, "ServiceEntry"));
    QVERIFY(entry);

    QString title;
    // The sheet is the library's own class: found by its caption.
    corvane::test::OnModal<QDialog>([&title](QDialog* sheet) {
      // The caption is recorded while the modal sheet is up, so it can still be checked after the
      // entry returns.
      title = sheet->windowTitle();
      corvane::test::ClickCancel(sheet);
    });
    // The handler is registered before the call because the sheet runs modally inside it, and the
    // call cannot return until something dismisses the sheet.
    const mapi::HRESULT result = entry(nullptr, nullptr, support.Get(), 0, mapi::SERVICE_UI_ALWAYS,
                                       mapi::MSG_SERVICE_CONFIGURE, 0, nullptr, admin.Get(), nullptr);
    QCOMPARE(result, mapi::MAPI_E_USER_CANCEL);
    QCOMPARE(title, QStringLiteral("Corvane Settings"));
    // Only the number of properties is compared: a cancelled configure must neither add nor remove
    // any.
    QCOMPARE(profile->Section(uid)->Props().size(), section.Props().size());
    // Both references are released before dlclose, so their teardown runs while the library is
    // still loaded.
    support.Reset();
    admin.Reset();
    dlclose(library);
  }
};

}  // namespace corvane::xp

CORVANE_QTEST_MAIN(corvane::xp::ServiceEntrySheetTest)
#include "ServiceEntrySheetTest.moc"
