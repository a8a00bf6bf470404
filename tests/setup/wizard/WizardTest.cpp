// The setup wizard offscreen: which pages Next and Back reach, what each page
// refuses and where the focus goes, the proposed mailbox, what moving on
// from a page stores and what Back does not, setup without the database
// helper library, and the backdrop's bands.
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ras/Phonebook.h"
#include "platform/ui/MessageBox.h"
#include "setup/wizard/DataSourceCatalog.h"
#include "setup/wizard/HelperCatalog.h"
#include "setup/wizard/SetupBackdrop.h"
#include "setup/wizard/SetupPages.h"
#include "setup/wizard/SetupWizard.h"
#include "tests/setup/wizard/FakeCatalog.h"
#include "tests/admin/QtTestMain.h"

namespace corvane::setup {
namespace {

using Id = SetupWizard::PageId;

using test::FakeCatalog;

// Controls are found by an object name made of their number. A missing one aborts the whole run
// with the page and id, rather than dereferencing null later.
template <class T>
T* Control(QWizard& wizard, int page, int id) {
  T* control = wizard.page(page)->findChild<T*>(QString::number(id));
  if (!control) qFatal("page %d has no control %d", page, id);
  return control;
}

}  // namespace

// The forward declaration and metatype let a `std::function` taking the test object be a QTest
// data column for `QFETCH`.
class WizardTest;
using PageAnswer = std::function<void(WizardTest&)>;

}  // namespace corvane::setup

Q_DECLARE_METATYPE(corvane::setup::PageAnswer)

namespace corvane::setup {

class WizardTest : public QObject {
  Q_OBJECT

 private:
  // Returns only the latest message and clears the list, so each check sees just what appeared
  // since the previous call. Returns an empty string when nothing was shown.
  QString TakeMessage() {
    const std::vector<std::string> texts = shown_->Texts();
    shown_->Clear();
    return texts.empty() ? QString() : QString::fromStdString(texts.back());
  }

  // A wizard over the current settings, shown on its Welcome page; every
  // page it goes to is recorded in visited_.
  SetupWizard& Start() {
    // The install folder given here is what the Database page turns into `Storage/Filename`,
    // checked later as `/opt/corvane/crvtv32.dat`.
    wizard_ = std::make_unique<SetupWizard>(*registry_, catalog_, *phonebook_, "/opt/corvane");
    visited_.clear();
    // Records each page as it becomes current, so tests can prove a page was never entered, even
    // in passing.
    connect(wizard_.get(), &QWizard::currentIdChanged, this, [this](int id) { visited_ << id; });
    wizard_->show();
    return *wizard_;
  }

  // Returns the page now shown; a refused Next leaves the id unchanged, which is how the refusal
  // tests detect it.
  int Next() {
    wizard_->next();
    return wizard_->currentId();
  }
  int Back() {
    wizard_->back();
    return wizard_->currentId();
  }
  void Type(int page, int id, const QString& text) {
    Control<QLineEdit>(*wizard_, page, id)->setText(text);
  }
  void TypeDataSource(const QString& name) {
    Control<QComboBox>(*wizard_, Id::Database, 1007)->setEditText(name);
  }
  void Choose(int page, int id) { Control<QRadioButton>(*wizard_, page, id)->click(); }

  // Database page answers for a new data source on a new file.
  void AnswerNewDatabase() {
    TypeDataSource("Harbour2");
    Type(Id::Database, 1008, dir_->filePath("workgroup.db"));
  }

  // From Welcome to `target` with valid answers on every page up to it,
  // on a new database and with the modem on this machine.
  void GoTo(int target) {
    // The Database page is answered before the loop, so its slot and Welcome's are empty.
    // `answers` is indexed by page id, so its order must follow the ids.
    QCOMPARE(Next(), int(Id::Database));
    AnswerNewDatabase();
    const std::vector<std::function<void()>> answers = {
        [] {},
        [] {},
        [this] {
          Type(Id::Workgroup, 1010, "harbour");
          Type(Id::Workgroup, 1004, "tide42");
          Type(Id::Workgroup, 1011, "harbour.example");
        },
        [this] {
          Type(Id::User, 1013, "Brian Kernel");
          Type(Id::User, 1014, "brian");
        },
        [this] { Choose(Id::Modem, 1015); },
        [this] { Type(Id::MailServer, 1000, "mail.harbour.example"); },
        [] {},
    };
    // There is no entry for Connection, so the loop stops there without answering it. The last
    // Next, from Attachments, is still taken when Connection is the target.
    for (int page = Id::Database; page <= target && page < int(answers.size()); ++page) {
      answers[page]();
      if (page < target) QCOMPARE(Next(), page + 1);
    }
    // Reaching the target without any message shows that every answer was accepted.
    QCOMPARE(TakeMessage(), QString());
  }

  ui::ScopedScriptedPresenter shown_;
  FakeCatalog catalog_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QSettings> registry_;
  std::unique_ptr<ras::Phonebook> phonebook_;
  std::unique_ptr<SetupWizard> wizard_;
  QList<int> visited_;

 private slots:
  void init() {
    // The old wizard goes first, because it refers to the settings and phonebook that are replaced
    // below.
    wizard_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    registry_ = std::make_unique<QSettings>(dir_->filePath("Corvane.conf"), QSettings::IniFormat);
    phonebook_ = std::make_unique<ras::Phonebook>(dir_->filePath("phonebook.ini").toStdString());
    ras::PhonebookEntry isp, router;
    isp.name = "Harbour ISP";
    router.name = "Office router";
    // `Write` returns 0 on success. The first entry is what the Mail Server page offers by
    // default.
    QCOMPARE(phonebook_->Write({isp, router}), 0);
    // The catalog lives across tests, so only its record of questions is reset.
    catalog_.checked.clear();
    shown_->Clear();
  }

  void cleanup() { wizard_.reset(); }

  void theDatabaseAnswerDecidesWhetherTheWorkgroupPageShows_data() {
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("fileControls");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("storedName");
    // A listed workgroup name, in any case, is stored in its listed spelling, disables the file
    // controls, and skips the Workgroup page.
    QTest::newRow("listed") << "Harbour" << false << false << int(Id::User) << "Harbour";
    QTest::newRow("listed_in_another_case")
        << "hARBOUR" << false << false << int(Id::User) << "Harbour";
    // A new name on a file that exists also skips the Workgroup page, but keeps the file controls
    // enabled.
    QTest::newRow("new_name_existing_file") << "Harbour2" << true << true << int(Id::User)
                                            << "Harbour2";
    QTest::newRow("new_name_new_file") << "Harbour2" << false << true << int(Id::Workgroup)
                                       << "Harbour2";
    // Beginning a listed name does not make it that data source.
    QTest::newRow("prefix_of_a_listed_name")
        << "INTERNET_MAIL" << false << true << int(Id::Workgroup) << "INTERNET_MAIL";
  }

  void theDatabaseAnswerDecidesWhetherTheWorkgroupPageShows() {
    QFETCH(QString, dataSource);
    QFETCH(bool, fileExists);
    QFETCH(bool, fileControls);
    QFETCH(int, after);
    QFETCH(QString, storedName);
    const QString file = dir_->filePath("workgroup.db");
    if (fileExists) {
      // Opening for writing creates an empty file; it is closed when `existing` leaves scope.
      QFile existing(file);
      QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    Start();
    QCOMPARE(Next(), int(Id::Database));
    TypeDataSource(dataSource);
    Type(Id::Database, 1008, file);
    QCOMPARE(Control<QLineEdit>(*wizard_, Id::Database, 1008)->isEnabled(), fileControls);
    QCOMPARE(Control<QWidget>(*wizard_, Id::Database, 1009)->isEnabled(), fileControls);

    QCOMPARE(Next(), after);
    QCOMPARE(TakeMessage(), QString());
    QCOMPARE(QString::fromStdString(wizard_->Answers().dataSourceName), storedName);
    // `dataSourceExists` follows whether the name is listed; `databaseExists` follows whether the
    // Workgroup page is skipped.
    QCOMPARE(wizard_->Answers().dataSourceExists, !fileControls);
    QCOMPARE(wizard_->Answers().databaseExists, after == Id::User);
    QCOMPARE(registry_->value("Storage/DataSourceName").toString(), storedName);
    if (!fileControls)
      QCOMPARE(catalog_.checked, std::vector<std::string>{storedName.toStdString()});
    if (after != Id::User) return;

    // Joining: Back and Next again never pass through the Workgroup page.
    QCOMPARE(Back(), int(Id::Database));
    QCOMPARE(Next(), int(Id::User));
    Type(Id::User, 1013, "Ada Byron");
    Type(Id::User, 1014, "ada");
    QCOMPARE(Next(), int(Id::Modem));
    QCOMPARE(Back(), int(Id::User));
    QCOMPARE(Back(), int(Id::Database));
    QVERIFY(!visited_.contains(Id::Workgroup));
  }

  void theLanAnswerGoesFromModemStraightToConnectionAndBack() {
    // A stored full name fills the User page with a name and a proposed mailbox, so Next passes it
    // without typing.
    registry_->setValue("Details/UserName", "Brian Kernel");
    Start();
    QCOMPARE(Next(), int(Id::Database));
    TypeDataSource("Harbour");
    QCOMPARE(Next(), int(Id::User));
    QCOMPARE(Next(), int(Id::Modem));
    // Without a stored choice this machine uses the LAN database.
    QVERIFY(Control<QRadioButton>(*wizard_, Id::Modem, 1016)->isChecked());
    QCOMPARE(Next(), int(Id::Connection));
    // Without the modem, Connection is the last page, so Finish replaces Next there.
    QVERIFY(wizard_->page(Id::Connection)->isFinalPage());
    QCOMPARE(Back(), int(Id::Modem));
    QVERIFY(!visited_.contains(Id::MailServer));
    QVERIFY(!visited_.contains(Id::Attachments));

    // With the modem the two pages come back, forwards and backwards.
    Choose(Id::Modem, 1015);
    QCOMPARE(Next(), int(Id::MailServer));
    QCOMPARE(Next(), int(Id::Attachments));
    QCOMPARE(Next(), int(Id::Connection));
    QCOMPARE(Back(), int(Id::Attachments));
    QCOMPARE(TakeMessage(), QString());
  }

  void theFullNameProposesAMailbox_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("mailbox");
    // The mailbox is the first word, lower-cased, including non-ASCII letters. A single word
    // proposes nothing.
    QTest::newRow("two_words") << "Brian Kernel" << "Brian Kernel" << "brian";
    QTest::newRow("three_words") << "ÉMILE de la Mer" << "ÉMILE de la Mer" << "émile";
    QTest::newRow("one_word") << "Brian" << "Brian" << "";
    // Computed while the table is built, from the account's own name, so the row holds on any
    // machine.
    const QString account = AccountFullName();
    QTest::newRow("none_stored_takes_the_account_name")
        << "" << account << ProposedMailbox(account);
  }

  void theFullNameProposesAMailbox() {
    QFETCH(QString, stored);
    QFETCH(QString, fullName);
    QFETCH(QString, mailbox);
    if (!stored.isEmpty()) registry_->setValue("Details/UserName", stored);
    Start();
    QCOMPARE(Next(), int(Id::Database));
    TypeDataSource("Harbour");
    QCOMPARE(Next(), int(Id::User));
    QCOMPARE(Control<QLineEdit>(*wizard_, Id::User, 1013)->text(), fullName);
    QCOMPARE(Control<QLineEdit>(*wizard_, Id::User, 1014)->text(), mailbox);
  }

  void theAccountFullNameIsTheGecosFieldsFirstPart_data() {
    QTest::addColumn<QByteArray>("gecos");
    QTest::addColumn<QString>("fullName");
    // Only the text before the first comma is kept.
    QTest::newRow("with_room_and_phone") << QByteArray("Brian Kernel,Room 4,555 1234,,")
                                         << "Brian Kernel";
    QTest::newRow("name_only") << QByteArray("Ada Byron") << "Ada Byron";
    QTest::newRow("empty") << QByteArray("") << "";
    // 600 characters come back as the first 511.
    QTest::newRow("too_long") << QByteArray(600, 'x') << QString(511, 'x');
  }

  void theAccountFullNameIsTheGecosFieldsFirstPart() {
    QFETCH(QByteArray, gecos);
    QFETCH(QString, fullName);
    QCOMPARE(FullNameFromGecos(gecos.constData()), fullName);
  }

  void eachRefusalShowsItsMessageAndFocusesItsControl_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<PageAnswer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    using T = WizardTest;
    QTest::newRow("no_data_source")
        << int(Id::Database) << PageAnswer([](T& t) { t.TypeDataSource(""); })
        << "You must supply a data source name!" << 1007;
    QTest::newRow("listed_but_no_workgroup")
        << int(Id::Database) << PageAnswer([](T& t) { t.TypeDataSource("quay"); })
        << "The specified data source name does not represent a valid workgroup database. "
           "Specify a new data source name and select the workgroup MDB database file."
        << 1007;
    QTest::newRow("no_file") << int(Id::Database)
                             << PageAnswer([](T& t) { t.Type(Id::Database, 1008, ""); })
                             << "You must supply a valid filename for the database file!"
                             << 1008;
    QTest::newRow("file_in_a_missing_folder")
        << int(Id::Database) << PageAnswer([](T& t) {
             t.Type(Id::Database, 1008, t.dir_->filePath("missing/workgroup.db"));
           })
        << "The filename specified is invalid. Either the directory does not exist or you do "
           "not have sufficient rights to create a file in the specified directory."
        << 1008;
    QTest::newRow("no_login_name")
        << int(Id::Workgroup) << PageAnswer([](T& t) { t.Type(Id::Workgroup, 1010, ""); })
        << "You must supply a host name!" << 1010;
    QTest::newRow("no_password")
        << int(Id::Workgroup) << PageAnswer([](T& t) { t.Type(Id::Workgroup, 1004, ""); })
        << "You must supply a host password!" << 1004;
    QTest::newRow("no_address")
        << int(Id::Workgroup) << PageAnswer([](T& t) { t.Type(Id::Workgroup, 1011, ""); })
        << "You must supply a host address!" << 1011;
    QTest::newRow("no_full_name")
        << int(Id::User) << PageAnswer([](T& t) { t.Type(Id::User, 1013, ""); })
        << "You must supply a user name!" << 1013;
    QTest::newRow("no_mailbox") << int(Id::User)
                                << PageAnswer([](T& t) { t.Type(Id::User, 1014, ""); })
                                << "You must supply a mailbox name!" << 1014;
    QTest::newRow("frequency_out_of_range")
        << int(Id::Connection)
        << PageAnswer([](T& t) { t.Type(Id::Connection, 1002, "1441"); })
        << "Please enter an integer between 0 and 1440." << 1002;
  }

  void eachRefusalShowsItsMessageAndFocusesItsControl() {
    QFETCH(int, page);
    QFETCH(PageAnswer, answer);
    QFETCH(QString, message);
    QFETCH(int, focus);
    Start();
    GoTo(page);
    answer(*this);
    // Taken after the answer is typed, so the check below covers only what the refused Next might
    // store.
    const QStringList before = registry_->allKeys();
    QCOMPARE(Next(), page);
    QCOMPARE(TakeMessage(), message);
    // The refusal moves focus to the offending control, found by its number.
    QCOMPARE(wizard_->page(page)->focusWidget(),
             wizard_->page(page)->findChild<QWidget*>(QString::number(focus)));
    QCOMPARE(registry_->allKeys(), before);  // a refused page stores nothing
  }

  void nextStoresThePagesKeysAndBackStoresNothing() {
    Start();
    QCOMPARE(Next(), int(Id::Database));
    AnswerNewDatabase();
    // Nothing is stored while a page is only being typed on; the Next after it stores it.
    QVERIFY(!registry_->contains("Storage/DataSourceName"));
    QCOMPARE(Next(), int(Id::Workgroup));
    QCOMPARE(registry_->value("Storage/DataSourceName").toString(), "Harbour2");
    QCOMPARE(registry_->value("Storage/MessageFilename").toString(),
             dir_->filePath("workgroup.db"));
    QCOMPARE(registry_->value("Storage/Filename").toString(), "/opt/corvane/crvtv32.dat");

    // Typed, then left with Back: nothing of it is stored.
    Type(Id::Workgroup, 1010, "harbour");
    Type(Id::Workgroup, 1004, "tide42");
    Type(Id::Workgroup, 1011, "harbour.example");
    QCOMPARE(Back(), int(Id::Database));
    QVERIFY(!registry_->contains("Workgroup/HostName"));
    QCOMPARE(Next(), int(Id::Workgroup));
    // Back keeps what was typed in the fields, even though nothing was stored.
    QCOMPARE(Control<QLineEdit>(*wizard_, Id::Workgroup, 1010)->text(), "harbour");
    QCOMPARE(Next(), int(Id::User));
    QCOMPARE(registry_->value("Workgroup/HostName").toString(), "harbour");
    QCOMPARE(registry_->value("Workgroup/Password").toString(), "tide42");
    QCOMPARE(registry_->value("Workgroup/Address").toString(), "harbour.example");

    Type(Id::User, 1013, "Brian Kernel");
    Type(Id::User, 1014, "brian");
    const QStringList beforeUser = registry_->allKeys();
    QCOMPARE(Next(), int(Id::Modem));
    QCOMPARE(registry_->allKeys(), beforeUser);  // the user goes to the database only

    Choose(Id::Modem, 1015);
    QCOMPARE(Next(), int(Id::MailServer));
    QCOMPARE(registry_->value("Host/UseModem").toInt(), 1);
    // The phonebook's first entry is preselected; index 1 below selects the second.
    QCOMPARE(Control<QComboBox>(*wizard_, Id::MailServer, 1002)->currentText(), "Harbour ISP");
    Type(Id::MailServer, 1000, "mail.harbour.example");
    Control<QComboBox>(*wizard_, Id::MailServer, 1006)->setCurrentIndex(1);
    Control<QComboBox>(*wizard_, Id::MailServer, 1002)->setCurrentIndex(1);
    QCOMPARE(Back(), int(Id::Modem));
    QVERIFY(!registry_->contains("Host/HostAddress"));
    QCOMPARE(Next(), int(Id::MailServer));
    QCOMPARE(Next(), int(Id::Attachments));
    QCOMPARE(registry_->value("Host/HostAddress").toString(), "mail.harbour.example");
    QCOMPARE(registry_->value("Host/DialUpName").toString(), "Office router");
    // Index 1 on control 1006 is stored as `SMTPOnly` 1.
    QCOMPARE(registry_->value("Host/SMTPOnly").toInt(), 1);

    Choose(Id::Attachments, 1014);
    QCOMPARE(Next(), int(Id::Connection));
    QCOMPARE(registry_->value("Attachments/AttachmentOption").toInt(), 0);

    Choose(Id::Connection, 1001);
    Type(Id::Connection, 1002, "45");
    // The Connection page has no Next, so its keys are stored only when Finish is clicked.
    QVERIFY(!registry_->contains("Connection/ConnectFreq"));
    wizard_->button(QWizard::FinishButton)->click();
    QCOMPARE(wizard_->result(), int(QDialog::Accepted));
    QCOMPARE(registry_->value("Connection/ConnectOption").toInt(), 1);
    QCOMPARE(registry_->value("Connection/ConnectFreq").toInt(), 45);
    // Connect at startup keeps its default of on, stored as 1.
    QCOMPARE(registry_->value("Connection/ConnectAtStartup").toInt(), 1);

    const InstallAnswers& a = wizard_->Answers();
    QCOMPARE(a.dataSourceName, "Harbour2");
    QCOMPARE(QString::fromStdString(a.messageFileName), dir_->filePath("workgroup.db"));
    QVERIFY(!a.databaseExists);
    QVERIFY(!a.dataSourceExists);
    QCOMPARE(a.loginName, "harbour");
    QCOMPARE(a.loginPassword, "tide42");
    QCOMPARE(a.address, "harbour.example");
    QCOMPARE(a.userName, "Brian Kernel");
    QCOMPARE(a.mailbox, "brian");
    QCOMPARE(a.modem, 0);
    QCOMPARE(TakeMessage(), QString());
  }

  void withoutTheHelperLibraryEveryDataSourceHoldsAWorkgroup() {
    // The helper library does not exist, so the catalog falls back to its behaviour without it.
    HelperCatalog catalog(dir_->filePath("crvodbc.so").toStdString());  // not there
    QComboBox list;
    list.addItem("Harbour");
    catalog.List(list);
    // Nothing is added to the list, and any name counts as a workgroup database, with no message
    // shown.
    QCOMPARE(list.count(), 1);
    QVERIFY(catalog.IsWorkgroupDatabase("Quay"));
    QCOMPARE(TakeMessage(), QString());
  }

  void theBackdropDarkensBandByBandToBlack() {
    SetupBackdrop backdrop;
    // 300 pixels: bands of one pixel, black from the 241st on.
    backdrop.resize(120, 300);
    QImage image = backdrop.grab().toImage();
    const int right = image.width() - 1;  // clear of the title
    // The expected values fit blue = 240 − y / band height: y = 100 with one-pixel bands is band
    // 100, giving 140. At y = 240, band 240 is 0.
    QCOMPARE(image.pixelColor(right, 0), QColor(0, 0, 240));
    QCOMPARE(image.pixelColor(right, 100), QColor(0, 0, 140));
    QCOMPARE(image.pixelColor(right, 240), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(right, 299), QColor(0, 0, 0));
    // 1000 pixels: bands of five.
    backdrop.resize(120, 1000);
    image = backdrop.grab().toImage();
    // With bands of five: y = 14 is band 2, giving 238; y = 15 is band 3, giving 237; y = 999 is
    // band 199, giving 41.
    QCOMPARE(image.pixelColor(right, 14), QColor(0, 0, 238));
    QCOMPARE(image.pixelColor(right, 15), QColor(0, 0, 237));
    QCOMPARE(image.pixelColor(right, 999), QColor(0, 0, 41));
  }
};

}  // namespace corvane::setup

CORVANE_QTEST_MAIN(corvane::setup::WizardTest)
#include "WizardTest.moc"
