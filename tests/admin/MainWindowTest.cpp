// The main window against a real workgroup database: the list, the view,
// the commands and their inputs, and what reaches the database rows.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <optional>

#include "admin/model/Administration.h"
#include "admin/ui/MainFrame.h"
#include "admin/ui/UserDialog.h"
#include "admin/ui/ChangePasswordDialog.h"
#include "admin/ui/UserList.h"
#include "admin/ui/UserSplitter.h"
#include "admin/ui/UserView.h"
#include "admin/ui/WorkgroupSheet.h"
#include "platform/ui/MessageBox.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"
#include "tests/support/TestDatabase.h"

namespace corvane::admin {

using test::ClickCancel;
using test::ClickOk;
using test::UserRow;

// Each test runs once per database backend listed by initTestCase_data, on a fresh database
// holding one workgroup, and drives the real window with mouse, key and context-menu events before
// comparing the list, the view, the commands and the stored rows.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // The connection string of the current row's database; database_ is set only between init and
  // cleanup.
  const std::string& Source() const { return database_->DataSource(); }

  // Writes the row straight into the table and returns the ID the database gave it; the tests keep
  // that ID to read the row back later.
  int AddRow(const std::string& name, const std::string& mailbox, bool active = true,
             const std::string& password = "") {
    return test::InsertUser(Source(), {0, name, password, mailbox, active});
  }

  // Starts the program on the database as it stands.
  void Start() {
    admin_ = Administration::Start(Source());
    QVERIFY(admin_);
    // The frame is built over *admin_, which is why cleanup destroys frame_ before admin_.
    frame_ = std::make_unique<CMainFrame>(*admin_);
    frame_->show();
    // Waiting for activation lets focus and key events reach the window; the focus checks and key
    // clicks below depend on it.
    QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
  }

  // Both panes come from the current frame's splitter, so after Start builds a new frame these
  // return the new widgets.
  CUserList* List() const { return frame_->Splitter()->List(); }
  CUserView* View() const { return frame_->Splitter()->View(); }
  // Commands are found by object name, such as "editUser"; a name with no action gives null.
  QAction* Command(const char* name) const {
    return frame_->findChild<QAction*>(QString::fromLatin1(name));
  }

  // Texts in display order, which is the order the list sorted them into.
  QStringList Items() const {
    QStringList texts;
    for (int row = 0; row < List()->count(); ++row) texts << List()->item(row)->text();
    return texts;
  }
  QStringList Selected() const {
    QStringList texts;
    for (int row = 0; row < List()->count(); ++row)
      if (List()->item(row)->isSelected()) texts << List()->item(row)->text();
    return texts;
  }
  // Viewport coordinates, as the mouse helpers expect when given List()->viewport().
  QPoint RowCenter(int row) const { return List()->visualItemRect(List()->item(row)).center(); }
  // Twenty pixels under the last row, where a click hits no item; the list must hold at least one
  // row.
  QPoint BelowItems() const {
    const QRect last = List()->visualItemRect(List()->item(List()->count() - 1));
    return QPoint(last.center().x(), last.bottom() + 20);
  }
  // A plain click selects only that row; with Qt::ControlModifier the tests add or remove the row
  // from the selection, and with Qt::ShiftModifier they extend it.
  void Click(int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, RowCenter(row));
  }

  // The view's value at the height of a label ("Active:" and so on).
  QString ViewValue(int top) const {
    // The view draws labels at x 5 and values further right on the same y, so the first text right
    // of x 5 at height top is the value; an empty string means nothing is shown there.
    for (const CUserView::Text& text : View()->Texts())
      if (text.at.y() == top && text.at.x() > 5) return text.text;
    return {};
  }

  // Returns and clears what the presenter recorded, so a later check sees only the messages raised
  // after this call.
  QStringList TakeMessages() {
    QStringList texts;
    for (const std::string& text : (*shown_)->Texts()) texts << QString::fromStdString(text);
    (*shown_)->Clear();
    return texts;
  }

  // Fills and confirms the user dialog that `open` brings up.
  void RunUserDialog(const std::function<void()>& open, const QString& name,
                     const QString& mailbox) {
    // Queued before open() runs, because opening a modal dialog blocks in its own event loop; the
    // queued action types the fields and clicks OK from inside that loop.
    test::OnModal<UserDialog>([&](UserDialog* dialog) {
      dialog->findChild<QLineEdit*>("name")->setText(name);
      dialog->findChild<QLineEdit*>("mailbox")->setText(mailbox);
      ClickOk(dialog);
    });
    open();
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::unique_ptr<Administration> admin_;
  std::unique_ptr<CMainFrame> frame_;
  // Replaces message boxes for one test: questions are answered from Script, and the requests are
  // kept for Shown and Texts.
  std::optional<ui::ScopedScriptedPresenter> shown_;

 private slots:
  // Global data: every test function runs once per backend, and init picks the row's backend up
  // with QFETCH_GLOBAL.
  void initTestCase_data() {
    QTest::addColumn<test::Backend>("backend");
    for (test::Backend backend : test::AllBackends())
      QTest::newRow(test::BackendName(backend).c_str()) << backend;
  }

  void init() {
    QFETCH_GLOBAL(test::Backend, backend);
    // A backend without a test server is skipped rather than failed.
    if (!test::TestDatabase::Available(backend)) QSKIP("no PostgreSQL test cluster");
    database_ = std::make_unique<test::TestDatabase>(backend);
    // Every test starts from this one workgroup and no users.
    test::InsertWorkgroup(Source(), {0, "Harbour", "harbour", "secret", "harbour.example"});
    // A fresh presenter per test, so scripted answers and recorded messages never carry over into
    // the next test.
    shown_.emplace();
  }

  // The frame goes before the Administration it was built on, and that before its database; the
  // presenter goes last.
  void cleanup() {
    frame_.reset();
    admin_.reset();
    database_.reset();
    shown_.reset();
  }

  // With no users, the view shows its four labels and only one value, the zero total; nothing is
  // selected, so New User is the only command of the four checked that is enabled.
  void withoutUsersTheViewShowsItsLabelsAndNoActiveUsers() {
    Start();
    QCOMPARE(List()->count(), 0);
    const std::vector<CUserView::Text> expected{{{5, 5}, "Name:"},
                                                {{5, 25}, "Mailbox:"},
                                                {{5, 45}, "Active:"},
                                                {{5, 85}, "Total Active Users:"}};
    std::vector<CUserView::Text> texts = View()->Texts();
    // Five texts: the four labels at x 5 and the total's value on the row at y 85.
    QCOMPARE(texts.size(), 5u);
    QCOMPARE(std::vector(texts.begin(), texts.begin() + 4), expected);
    QCOMPARE(texts.back().text, QString("0"));
    QCOMPARE(texts.back().at.y(), 85);
    // grab() paints the view, so painting with no user shown is exercised too.
    QVERIFY(!View()->grab().isNull());
    QVERIFY(!Command("editUser")->isEnabled());
    QVERIFY(!Command("deleteUsers")->isEnabled());
    QVERIFY(!Command("toggleActive")->isEnabled());
    QVERIFY(Command("newUser")->isEnabled());
  }

  // Selects the inactive second user: each value must sit right of its label, and the total counts
  // only Ada, the one active user.
  void theViewShowsTheSelectedUserBesideTheLabels() {
    AddRow("Ada", "ada");
    AddRow("Carla", "carla", false);
    Start();
    Click(1);
    QCOMPARE(View()->GetUser()->Name, std::string("Carla"));
    const QFontMetrics metrics(View()->font());
    for (const CUserView::Text& text : View()->Texts()) {
      if (text.at.x() == 5) continue;
      // Values never start before their column, nor on top of their label.
      const int column = text.at.y() == 85 ? 100 : 75;
      // Values on the total row are measured against their own label and must start at 100 or
      // later; every other value is checked against the width of "Mailbox:" and must start at 75
      // or later.
      const QString label = text.at.y() == 85 ? "Total Active Users:" : "Mailbox:";
      QVERIFY(text.at.x() >= column);
      QVERIFY(text.at.x() > 5 + metrics.horizontalAdvance(label));
    }
    QCOMPARE(ViewValue(5), QString("Carla"));
    QCOMPARE(ViewValue(25), QString("carla"));
    QCOMPARE(ViewValue(45), QString("No"));
    // The total is 1 even while the shown user is inactive, since it counts all active users, not
    // the shown one.
    QCOMPARE(ViewValue(85), QString("1"));
  }

  // In the C locale Å and É sort among A and E; in Swedish Å comes after Z. Both orders put user9
  // before user10, so digits are compared as numbers, and ada and carla sit among capitals, so
  // case does not split them.
  void usersAreSortedAsTheirLanguageOrdersThem_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("order");
    // The C locale of a bare system sorts as English does.
    QTest::newRow("C") << QLocale::c()
                       << QStringList{"ada", "Ågot", "Brian", "carla", "Édouard", "Eve",
                                      "user9", "user10", "Zed"};
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish)
                             << QStringList{"ada", "Brian", "carla", "Édouard", "Eve", "user9",
                                            "user10", "Zed", "Ågot"};
  }

  void usersAreSortedAsTheirLanguageOrdersThem() {
    QFETCH(QLocale, locale);
    QFETCH(QStringList, order);
    int mailbox = 0;
    // Inserted out of order, so the order the list shows can only come from its sort.
    for (const char* name : {"Zed", "carla", "Eve", "user10", "Brian", "Édouard", "ada", "user9",
                             "Ågot"})
      AddRow(name, "m" + std::to_string(++mailbox));
    // The default locale is changed only while Start builds the list, then restored, so the order
    // checked is the one fixed at start-up and later tests keep the old locale.
    const QLocale before;
    QLocale::setDefault(locale);
    Start();
    QLocale::setDefault(before);
    QCOMPARE(Items(), order);
  }

  // Rows fit the marks above capitals, and the scroll bar shows only when
  // the rows do not fit.
  void theListFitsItsRowsAndScrollsOnlyWhenNeeded() {
    // Capitals with marks above them are the tallest glyphs a row has to hold.
    AddRow("Édouard", "edouard");
    AddRow("Åsa", "asa");
    Start();
    // The text is centred in its row on a line of the font's height.
    const QFontMetrics metrics(List()->font());
    for (int row = 0; row < List()->count(); ++row) {
      const int height = List()->visualItemRect(List()->item(row)).height();
      // Centres a line of the font's height in the row: with row height 20, font height 16 and
      // ascent 13, the baseline is 2 + 13 = 15, and a glyph box whose top is -15 reaches exactly
      // the row's top edge, 0.
      const int baseline = (height - metrics.height()) / 2 + metrics.ascent();
      const QRect glyphs = metrics.tightBoundingRect(List()->item(row)->text());
      QVERIFY(baseline + glyphs.top() >= 0);
      QVERIFY(baseline + glyphs.bottom() < height);
    }
    QVERIFY(!List()->verticalScrollBar()->isVisible());

    // Start makes a new Administration and frame, which load the sixty added rows.
    for (int i = 0; i < 60; ++i) AddRow("User " + std::to_string(i), "u" + std::to_string(i));
    frame_.reset();
    Start();
    QVERIFY(List()->verticalScrollBar()->isVisible());
  }

  // The style's icons are grey, and its disabled form of them hardly
  // differs; a disabled button's icon is faded well beyond that.
  void disabledToolbarButtonsLookDisabled() {
    Start();
    // Sums each pixel's opacity weighted by darkness: opaque black counts 1, opaque white 0.5,
    // fully transparent 0, so a lighter or more transparent icon scores lower.
    auto ink = [](const QImage& image) {
      double sum = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor pixel = image.pixelColor(x, y);
          sum += pixel.alphaF() * (1.0 - pixel.valueF() * 0.5);
        }
      return sum;
    };
    for (const char* name : {"newUser", "editUser", "deleteUsers"}) {
      const QIcon icon = Command(name)->icon();
      const double normal = ink(icon.pixmap(QSize(16, 15), QIcon::Normal).toImage());
      const double disabled = ink(icon.pixmap(QSize(16, 15), QIcon::Disabled).toImage());
      // The disabled form must carry less than half the ink of the normal one; the command's name
      // is the failure message.
      QVERIFY2(normal > 0 && disabled < normal / 2, name);
    }
    auto* tools = frame_->findChild<QToolBar*>("toolBar");
    // Nothing is selected, so the toolbar button for Edit User follows its disabled action.
    QVERIFY(!tools->widgetForAction(Command("editUser"))->isEnabled());
  }

  // Ctrl-clicking Brian adds him to the selection: with two users selected the view shows no user,
  // and Delete is the only command for the selection still enabled.
  void twoSelectedUsersEmptyTheViewAndLeaveOnlyDelete() {
    AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    Start();
    Click(0);
    QVERIFY(View()->GetUser());
    QVERIFY(Command("editUser")->isEnabled());
    Click(1, Qt::ControlModifier);
    QCOMPARE(Selected(), (QStringList{"Ada", "Brian"}));
    QCOMPARE(View()->GetUser(), nullptr);
    QCOMPARE(ViewValue(5), QString());
    QVERIFY(!Command("editUser")->isEnabled());
    QVERIFY(!Command("toggleActive")->isEnabled());
    QVERIFY(Command("deleteUsers")->isEnabled());
  }

  // The keys of a disabled command reach nothing else: not the list's own
  // select-all, not the menu with the same mnemonic.
  void aDisabledCommandsKeysDoNothing() {
    AddRow("Ada", "ada");
    AddRow("Brian", "brian", false);
    AddRow("Carla", "carla");
    Start();
    Click(0);
    Click(1, Qt::ControlModifier);
    const std::vector<UserRow> rows = test::ReadUsers(Source());
    // With two users selected the toggle command is off, and the selection staying as it was shows
    // Ctrl+A did not fall through to the list's select-all.
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Selected(), (QStringList{"Ada", "Brian"}));
    // Alt+E is the mnemonic of Edit User, which is disabled now; neither a menu nor a dialog may
    // open.
    QTest::keyClick(List(), Qt::Key_E, Qt::AltModifier);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // Ctrl-clicking both rows again deselects them, so Delete Users is disabled as well.
    Click(0, Qt::ControlModifier);
    Click(1, Qt::ControlModifier);
    QVERIFY(Selected().isEmpty());
    for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::ControlModifier}) {
      // Ctrl+D and Alt+D both belong to Delete Users, so neither may open a menu.
      QTest::keyClick(List(), Qt::Key_D, modifier);
      QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(Selected().isEmpty());
    QVERIFY(TakeMessages().isEmpty());
    // None of the keys above showed a message or changed a stored row.
    QCOMPARE(test::ReadUsers(Source()), rows);
  }

  // Renaming Ada to Zed moves her last, keeps her selected and shown, and stores the new name and
  // mailbox under her old ID.
  void renamingMovesTheUserToItsPlaceAndKeepsItSelected() {
    const int ada = AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    AddRow("Carla", "carla");
    Start();
    Click(0);
    RunUserDialog([this] { Command("editUser")->trigger(); }, "Zed", "zed");
    QCOMPARE(Items(), (QStringList{"Brian", "Carla", "Zed"}));
    QCOMPARE(Selected(), QStringList{"Zed"});
    QCOMPARE(ViewValue(5), QString("Zed"));
    QCOMPARE(test::ReadUser(Source(), ada), (UserRow{ada, "Zed", "", "zed", true}));
    QVERIFY(TakeMessages().isEmpty());
  }

  // Ctrl+A toggles the selected user's Active: the check mark, the view's Yes or No, the total and
  // the stored flag all follow one key press.
  void togglingUpdatesActiveAndTheTotalAtOnce() {
    const int ada = AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    Start();
    Click(0);
    QVERIFY(Command("toggleActive")->isChecked());
    QCOMPARE(ViewValue(85), QString("2"));
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ViewValue(45), QString("No"));
    QCOMPARE(ViewValue(85), QString("1"));
    QVERIFY(!Command("toggleActive")->isChecked());
    QCOMPARE(test::ReadUser(Source(), ada)->active, false);
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ViewValue(45), QString("Yes"));
    QCOMPARE(test::ReadUser(Source(), ada)->active, true);
  }

  // The scripted Yes answers the confirmation, whose text, buttons, icon and default No are
  // checked before Ada is checked gone from the view, the list, the model and the table.
  void deletingTheShownUserEmptiesTheView() {
    AddRow("Ada", "ada");
    const int brian = AddRow("Brian", "brian");
    Start();
    Click(0);
    (*shown_)->Script({ui::Answer::Yes});
    QTest::keyClick(List(), Qt::Key_Delete);
    // Shown() keeps the full request, not just its text, so buttons, icon and default can be
    // compared.
    const ui::MessageRequest& question = (*shown_)->Shown().at(0);
    QCOMPARE(question.text, std::string("Are you sure you wish to delete the selected users?"));
    QVERIFY(question.buttons == ui::Buttons::YesNo);
    QVERIFY(question.icon == ui::Icon::Question);
    QVERIFY(question.defaultAnswer == ui::Answer::No);
    QCOMPARE(View()->GetUser(), nullptr);
    QCOMPARE(ViewValue(85), QString("1"));
    QCOMPARE(Items(), QStringList{"Brian"});
    QCOMPARE(admin_->Users().Size(), 1u);
    QCOMPARE(test::ReadUsers(Source()), (std::vector<UserRow>{{brian, "Brian", "", "brian", true}}));
  }

  void deletingSeveralUsersAndAnsweringNo() {
    AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    AddRow("Carla", "carla");
    Start();
    Click(0);
    Click(2, Qt::ControlModifier);
    QTest::keyClick(List(), Qt::Key_D, Qt::ControlModifier);  // No: the scripted default
    QCOMPARE(Items(), (QStringList{"Ada", "Brian", "Carla"}));
    QCOMPARE(test::ReadUsers(Source()).size(), 3u);
    (*shown_)->Script({ui::Answer::Yes});
    // Alt+D reaches the same command as Ctrl+D; with Yes scripted, Ada and Carla are deleted and
    // Brian stays.
    QTest::keyClick(List(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(Items(), QStringList{"Brian"});
    QCOMPARE(test::ReadUsers(Source()).size(), 1u);
    QCOMPARE(TakeMessages().size(), 2);  // the question, twice
  }

  // A right click on an unselected user makes it the whole selection before the menu opens, and
  // one below the users clears the selection, leaving New User as the only entry; " [x]" marks a
  // checked entry and "" a separator.
  void rightClickSelectsBeforeThePopupMenu_data() {
    QTest::addColumn<bool>("onItem");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("on an unselected user")
        << true << QStringList{"Brian"}
        << QStringList{"&New User...", "&Edit User...", "&Delete Users", "", "&Active [x]"};
    QTest::newRow("below the last user") << false << QStringList{} << QStringList{"&New User..."};
  }

  void rightClickSelectsBeforeThePopupMenu() {
    QFETCH(bool, onItem);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, menu);
    AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    Start();
    Click(0);
    const QPoint at = onItem ? RowCenter(1) : BelowItems();
    QStringList selectedAtMenu, entries;
    // Records the selection at the moment the menu shows, writes each entry with its check and
    // greyed marks, then closes the menu so the event below returns.
    test::OnPopup([&](QMenu* popup) {
      selectedAtMenu = Selected();
      for (QAction* action : popup->actions()) {
        QString entry = action->isSeparator() ? QString() : action->text();
        if (action->isCheckable() && action->isChecked()) entry += " [x]";
        if (!action->isEnabled()) entry += " (greyed)";
        entries << entry;
      }
      popup->close();
    });
    // The platform sends the context menu after the button goes down.
    QTest::mousePress(List()->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
    // sendEvent delivers the event directly, so the menu opens and is closed by the queued action
    // before the comparisons below.
    QApplication::sendEvent(List()->viewport(), &context);
    QTest::mouseRelease(List()->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(selectedAtMenu, selected);
    QCOMPARE(entries, menu);
  }

  // Active Ada and inactive Brian are both selected: Edit User is greyed, Delete Users stays
  // enabled, and the menu holds no separator and no Active entry.
  void thePopupMenuGreysWhatDoesNotApply() {
    AddRow("Ada", "ada");
    AddRow("Brian", "brian", false);
    Start();
    Click(0);
    Click(1, Qt::ControlModifier);
    QStringList entries;
    test::OnPopup([&](QMenu* popup) {
      for (QAction* action : popup->actions())
        entries << action->text() + (action->isEnabled() ? "" : " (greyed)");
      popup->close();
    });
    // Keyboard menus leave the selection alone.
    QContextMenuEvent context(QContextMenuEvent::Keyboard, RowCenter(1),
                              List()->viewport()->mapToGlobal(RowCenter(1)));
    QApplication::sendEvent(List()->viewport(), &context);
    QCOMPARE(entries, (QStringList{"&New User...", "&Edit User... (greyed)", "&Delete Users"}));
  }

  // Four inputs open the selected user, so the dialog shows Ada; four open a new one, so its name
  // is empty. Enter is spelled "Return" for QKeySequence.
  void inputsThatOpenTheUserDialog_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shownName");
    for (const char* input : {"double-click on a user", "Enter", "Ctrl+E", "Alt+E"})
      QTest::newRow(input) << input << "Ada";
    for (const char* input : {"double-click below the users", "Insert", "Ctrl+N", "Alt+N"})
      QTest::newRow(input) << input << "";
  }

  void inputsThatOpenTheUserDialog() {
    QFETCH(QString, input);
    QFETCH(QString, shownName);
    AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    Start();
    Click(0);
    std::optional<QString> seen;
    test::OnModal<UserDialog>([&](UserDialog* dialog) {
      seen = QString::fromStdString(dialog->Name());
      ClickCancel(dialog);
    });
    QWidget* target = List();
    if (input == "double-click on a user")
      QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, RowCenter(0));
    else if (input == "double-click below the users")
      QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, BelowItems());
    else
      QTest::keySequence(target, QKeySequence(input == "Enter" ? "Return" : input));
    // seen stays empty when no dialog opened, so this fails as well; Cancel must leave both rows
    // and both items.
    QCOMPARE(seen, std::optional<QString>(shownName));
    QCOMPARE(test::ReadUsers(Source()).size(), 2u);
    QCOMPARE(Items(), (QStringList{"Ada", "Brian"}));
  }

  // Insert opens an empty user dialog; Ada is sorted before Brian, selected, shown, counted and
  // stored with an empty password.
  void aNewUserWithoutPasswordIsStoredWithAnEmptyOne() {
    AddRow("Brian", "brian");
    Start();
    RunUserDialog([this] { QTest::keyClick(List(), Qt::Key_Insert); }, "Ada", "ada");
    QCOMPARE(Items(), (QStringList{"Ada", "Brian"}));
    QCOMPARE(Selected(), QStringList{"Ada"});
    QCOMPARE(ViewValue(5), QString("Ada"));
    QCOMPARE(ViewValue(85), QString("2"));
    const db::User* ada = View()->GetUser();
    // A positive ID is the one the database assigned when the row was inserted.
    QVERIFY(ada->ID > 0);
    QCOMPARE(test::ReadUser(Source(), ada->ID), (UserRow{ada->ID, "Ada", "", "ada", true}));
  }

  void aPasswordReachesTheDatabaseOnlyThroughBothOks_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("stored");
    QTest::newRow("change-password dialog cancelled") << false << "secret1";
    QTest::newRow("change-password dialog confirmed") << true << "longer1";
  }

  void aPasswordReachesTheDatabaseOnlyThroughBothOks() {
    QFETCH(bool, confirm);
    QFETCH(QString, stored);
    const int ada = AddRow("Ada", "ada", true, "secret1");
    Start();
    Click(0);
    // The inner action is queued before Change Password is clicked, which runs the inner dialog's
    // own loop; once it closes, the outer action goes on to click OK. The password is stored only
    // when both dialogs were confirmed; otherwise secret1 stays.
    test::OnModal<UserDialog>([&](UserDialog* dialog) {
      test::OnModal<ChangePasswordDialog>([&](ChangePasswordDialog* inner) {
        inner->findChild<QLineEdit*>("password")->setText("longer1");
        inner->findChild<QLineEdit*>("verify")->setText("longer1");
        confirm ? ClickOk(inner) : ClickCancel(inner);
      });
      dialog->findChild<QPushButton*>("changePassword")->click();
      ClickOk(dialog);
    });
    // Return opens the selected user in the dialog.
    QTest::keyClick(List(), Qt::Key_Return);
    QCOMPARE(test::ReadUser(Source(), ada)->password, stored.toStdString());
  }

  void mailboxesThatCannotBeAddressesLeaveTheDatabaseAlone_data() {
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<bool>("refused");
    // The one accepted mailbox is "ann.quay-2"; the refused ones hold a space, an at sign, a tab,
    // only blanks, or "ann", which differs from Ann's stored "Ann" only in case.
    const std::pair<const char*, bool> mailboxes[] = {
        {"ann", true}, {"a b", true}, {"a@b", true}, {"a\tb", true}, {"   ", true},
        {"ann.quay-2", false}};
    for (bool editing : {false, true})
      for (const auto& [mailbox, refused] : mailboxes)
        QTest::addRow("%s '%s'", editing ? "edit" : "new", mailbox) << editing << mailbox << refused;
  }

  // Through the user dialog, for a new user and for an edited one: a refused
  // mailbox keeps the dialog open with the focus on it, and no row changes.
  void mailboxesThatCannotBeAddressesLeaveTheDatabaseAlone() {
    QFETCH(bool, editing);
    QFETCH(QString, mailbox);
    QFETCH(bool, refused);
    AddRow("Ann", "Ann");
    AddRow("Bob", "bob");
    Start();
    // Read before any dialog opens, so a refused mailbox must leave these rows exactly as they
    // are.
    const std::vector<UserRow> before = test::ReadUsers(Source());
    bool stayedOpen = false;
    test::OnModal<UserDialog>([&](UserDialog* dialog) {
      dialog->findChild<QLineEdit*>("name")->setText("Ann Quay");
      dialog->findChild<QLineEdit*>("mailbox")->setText(mailbox);
      ClickOk(dialog);
      // Read right after OK: a refused mailbox leaves the dialog visible, an accepted one has
      // closed it.
      stayedOpen = dialog->isVisible();
      if (!stayedOpen) return;
      QCOMPARE(dialog->focusWidget(), dialog->findChild<QLineEdit*>("mailbox"));
      ClickCancel(dialog);
    });
    if (editing) {
      // Editing row 1 changes Bob, so an accepted edit keeps the row count and a new user adds
      // one.
      Click(1);
      Command("editUser")->trigger();
    } else {
      Command("newUser")->trigger();
    }
    QCOMPARE(stayedOpen, refused);
    // A refusal shows exactly one message; an accepted mailbox shows none.
    QCOMPARE(TakeMessages().size(), refused ? 1 : 0);
    const std::vector<UserRow> after = test::ReadUsers(Source());
    if (refused) {
      QCOMPARE(after, before);
      QCOMPARE(Items(), (QStringList{"Ann", "Bob"}));
    } else {
      // The test relies on back() being Bob's row when editing and the new row when adding.
      QCOMPARE(after.back().mailbox, std::string("ann.quay-2"));
      QCOMPARE(after.size(), before.size() + (editing ? 0 : 1));
    }
  }

  // Another administrator deleted the row meanwhile: the user goes from the
  // list too, whether it was being saved or deleted.
  void aUserRemovedElsewhereLeavesTheList() {
    const int ada = AddRow("Ada", "ada");
    const int brian = AddRow("Brian", "brian");
    AddRow("Carla", "carla");
    Start();
    test::OnTable(Source(), "DELETE FROM", "Users");
    Click(0);
    RunUserDialog([this] { Command("editUser")->trigger(); }, "Ada Byron", "ada");
    // Saving Ada fails with one message, and she leaves the list and the view because her row is
    // gone from the table.
    QCOMPARE(TakeMessages(), QStringList{"Failed to save the user 'Ada Byron' to the database!"});
    QCOMPARE(Items(), (QStringList{"Brian", "Carla"}));
    QCOMPARE(View()->GetUser(), nullptr);
    QCOMPARE(test::ReadUser(Source(), ada), std::nullopt);
    // Brian is now row 0; deleting him shows the question and then the failure, and he also leaves
    // the list.
    Click(0);
    (*shown_)->Script({ui::Answer::Yes});
    QTest::keyClick(List(), Qt::Key_Delete);
    QCOMPARE(TakeMessages(),
             (QStringList{"Are you sure you wish to delete the selected users?",
                          "Failed to delete the user 'Brian' from the database!"}));
    QCOMPARE(Items(), QStringList{"Carla"});
    QCOMPARE(test::ReadUser(Source(), brian), std::nullopt);
  }

  // The database refuses every write: the list and the view keep showing
  // what it holds.
  void refusedWritesLeaveTheListAsTheDatabaseHoldsIt() {
    AddRow("Ada", "ada");
    AddRow("Brian", "brian");
    Start();
    test::OnTable(Source(), "DROP TABLE", "Users");
    Click(0);
    RunUserDialog([this] { Command("editUser")->trigger(); }, "Ada Byron", "byron");
    // A failed edit keeps the old name in the list and the old mailbox in the view.
    QCOMPARE(TakeMessages(), QStringList{"Failed to save the user 'Ada Byron' to the database!"});
    QCOMPARE(Items(), (QStringList{"Ada", "Brian"}));
    QCOMPARE(ViewValue(25), QString("ada"));

    // A failed toggle leaves Active at Yes and the command checked.
    Command("toggleActive")->trigger();
    QCOMPARE(TakeMessages(), QStringList{"Failed to save the user 'Ada' to the database!"});
    QCOMPARE(ViewValue(45), QString("Yes"));
    QVERIFY(Command("toggleActive")->isChecked());

    // Shift-click extends the selection from Ada to Brian; the failures come Brian first, then
    // Ada, and both stay listed and selected.
    Click(1, Qt::ShiftModifier);
    (*shown_)->Script({ui::Answer::Yes});
    QTest::keyClick(List(), Qt::Key_Delete);
    QCOMPARE(TakeMessages(),
             (QStringList{"Are you sure you wish to delete the selected users?",
                          "Failed to delete the user 'Brian' from the database!",
                          "Failed to delete the user 'Ada' from the database!"}));
    QCOMPARE(Items(), (QStringList{"Ada", "Brian"}));
    QCOMPARE(Selected(), (QStringList{"Ada", "Brian"}));

    // A failed add leaves the model with two users.
    RunUserDialog([this] { Command("newUser")->trigger(); }, "Carla", "carla");
    QCOMPARE(TakeMessages(), QStringList{"Failed to add the user 'Carla' to the database!"});
    QCOMPARE(Items(), (QStringList{"Ada", "Brian"}));
    QCOMPARE(admin_->Users().Size(), std::size_t(2));
  }

  void editWorkgroupSavesTheRow_data() {
    QTest::addColumn<bool>("rowRemovedElsewhere");
    QTest::newRow("row present") << false;
    QTest::newRow("row removed elsewhere") << true;
  }

  // Ctrl+W opens the workgroup sheet: the program takes the new name even when the save fails, and
  // the failure message names it.
  void editWorkgroupSavesTheRow() {
    QFETCH(bool, rowRemovedElsewhere);
    Start();
    if (rowRemovedElsewhere) test::OnTable(Source(), "DELETE FROM", "Workgroups");
    test::OnModal<WorkgroupSheet>([](WorkgroupSheet* sheet) {
      sheet->findChild<QLineEdit*>("workgroupName")->setText("Harbour Office");
      sheet->findChild<QLineEdit*>("address")->setText("office.example");
      ClickOk(sheet);
    });
    QTest::keyClick(List(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(admin_->GetWorkgroup().Name, std::string("Harbour Office"));
    if (rowRemovedElsewhere) {
      QCOMPARE(TakeMessages(),
               QStringList{"Failed to save the workgroup 'Harbour Office' to the database!"});
      // The deleted row stays deleted; a failed save does not insert it again.
      QCOMPARE(test::ReadWorkgroup(Source()), std::nullopt);
    } else {
      QVERIFY(TakeMessages().isEmpty());
      QCOMPARE(test::ReadWorkgroup(Source()),
               (test::WorkgroupRow{admin_->GetWorkgroup().ID, "Harbour Office", "harbour",
                                   "secret", "office.example"}));
    }
  }

  void commandsCarryTheirKeysAndPrompts_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("Edit workgroup") << "editWorkgroup" << "Edit &Workgroup..." << "Ctrl+W"
                                    << "Edit the workgroup details";
    QTest::newRow("New user") << "newUser" << "&New User..." << "Ctrl+N" << "Create a new user";
    QTest::newRow("Edit user") << "editUser" << "&Edit User..." << "Ctrl+E"
                               << "Edit the selected user";
    QTest::newRow("Delete users") << "deleteUsers" << "&Delete Users" << "Ctrl+D"
                                  << "Delete the selected users";
    // Toggle active has no mnemonic in its text and no status prompt.
    QTest::newRow("Toggle active") << "toggleActive" << "Active" << "Ctrl+A" << "";
  }

  void commandsCarryTheirKeysAndPrompts() {
    QFETCH(QString, command);
    QFETCH(QString, text);
    QFETCH(QString, keys);
    QFETCH(QString, prompt);
    Start();
    QAction* action = Command(command.toLatin1().constData());
    // A missing action fails here instead of being dereferenced below.
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), QKeySequence(keys));
    QCOMPARE(action->statusTip(), prompt);
  }

  // F6 and Shift+F6 move focus between the list and the view; after another window takes
  // activation, activating the frame gives focus back to the list even though the view held it.
  void f6MovesBetweenThePanesAndActivationReturnsToTheList() {
    Start();
    QVERIFY(List()->hasFocus());
    QTest::keyClick(List(), Qt::Key_F6);
    QVERIFY(View()->hasFocus());
    QTest::keyClick(View(), Qt::Key_F6, Qt::ShiftModifier);
    QVERIFY(List()->hasFocus());
    QTest::keyClick(List(), Qt::Key_F6);
    QVERIFY(View()->hasFocus());

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    frame_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
    QVERIFY(List()->hasFocus());
  }

  // The view's menu has one entry; the popup action activates it with Return, which opens the user
  // dialog, and the second queued action records its name and cancels.
  void theViewsPopupMenuEditsTheShownUser() {
    AddRow("Ada", "ada");
    Start();
    Click(0);
    QStringList entries;
    std::optional<QString> edited;
    test::OnPopup([&](QMenu* popup) {
      for (QAction* action : popup->actions()) entries << action->text();
      popup->setActiveAction(popup->actions().front());
      QTest::keyClick(popup, Qt::Key_Return);
    });
    test::OnModal<UserDialog>([&](UserDialog* dialog) {
      edited = QString::fromStdString(dialog->Name());
      ClickCancel(dialog);
    });
    // A point inside the view, where its own context menu applies.
    const QPoint at(20, 20);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, View()->mapToGlobal(at));
    QApplication::sendEvent(View(), &context);
    QCOMPARE(entries, QStringList{"&Edit User..."});
    QCOMPARE(edited, std::optional<QString>("Ada"));
  }

  void theAboutBoxShowsTheVersion() {
    Start();
    QAction* about = nullptr;
    // The About action is found by its text among all the frame's actions.
    for (QAction* action : frame_->findChildren<QAction*>())
      if (action->text() == "&About Administrator...") about = action;
    QVERIFY(about);
    QStringList texts;
    test::OnModal<QDialog>([&](QDialog* dialog) {
      for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
      ClickOk(dialog);
    });
    about->trigger();
    // The About box holds exactly one label.
    QCOMPARE(texts, QStringList{"Corvane Administrator Version 1.0"});
  }

  void theWindowHasItsTitleStatusBarAndToolbar() {
    Start();
    QCOMPARE(frame_->windowTitle(), QString("Corvane Administrator"));
    QCOMPARE(frame_->statusBar()->currentMessage(), QString("Ready"));
    QStatusTipEvent tip("Create a new user");
    // A status tip fills the status bar; an empty one brings "Ready" back.
    QApplication::sendEvent(frame_.get(), &tip);
    QCOMPARE(frame_->statusBar()->currentMessage(), QString("Create a new user"));
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(frame_.get(), &none);
    QCOMPARE(frame_->statusBar()->currentMessage(), QString("Ready"));
    // Three lock indicators; without an X display all of them are off.
    const QList<QLabel*> indicators = frame_->statusBar()->findChildren<QLabel*>();
    QCOMPARE(indicators.size(), 3);
    QStringList tips;
    for (QAction* action : frame_->findChild<QToolBar*>()->actions()) tips << action->toolTip();
    // The toolbar holds exactly these three actions, in this order.
    QCOMPARE(tips, (QStringList{"New User", "Edit User", "Delete Users"}));
    QVERIFY(List()->hasFocus());
  }
};

}  // namespace corvane::admin

CORVANE_QTEST_MAIN(corvane::admin::MainWindowTest)
#include "MainWindowTest.moc"
