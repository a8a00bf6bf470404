// Message boxes as the windowed programs show them.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "platform/ui/QtMessagePresenter.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"

// Declared before the test's columns use them: Release builds instantiate
// the types' meta-type records at first use.
Q_DECLARE_METATYPE(corvane::ui::Buttons)
Q_DECLARE_METATYPE(corvane::ui::Icon)
Q_DECLARE_METATYPE(corvane::ui::Answer)
Q_DECLARE_METATYPE(std::optional<corvane::ui::Answer>)

namespace corvane::ui {

// Qt Test fixture with one data-driven test: Qt Test calls showsTheRequestedBox_data to build a
// table, then runs showsTheRequestedBox once per row, and each row fetches its own values by
// column name.
class QtMessagePresenterTest : public QObject {
  Q_OBJECT

 private slots:

  // The first three columns are the request passed to the presenter; the next three are what the
  // QMessageBox must show; the last two are the button the test presses and the answer Show must
  // return.
  void showsTheRequestedBox_data() {
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<std::optional<Answer>>("defaultAnswer");
    QTest::addColumn<Icon>("icon");
    QTest::addColumn<QMessageBox::StandardButtons>("shownButtons");
    QTest::addColumn<QMessageBox::StandardButton>("shownDefault");
    QTest::addColumn<QMessageBox::Icon>("shownIcon");
    QTest::addColumn<QMessageBox::StandardButton>("press");  // NoButton: Escape
    QTest::addColumn<Answer>("answer");
    // An empty optional leaves the default to the presenter. The rows that use it expect the first
    // button shown as the default: Ok, Yes, or Retry.
    const std::optional<Answer> none;
    QTest::newRow("OK") << Buttons::Ok << none << Icon::None
                        << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok
                        << QMessageBox::NoIcon << QMessageBox::Ok << Answer::Ok;
    // Escape on a box with only OK still answers Ok.
    QTest::newRow("OK, Escape") << Buttons::Ok << none << Icon::Information
                                << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok
                                << QMessageBox::Information << QMessageBox::NoButton << Answer::Ok;
    // An explicit default must appear as the box's default button, and pressing the other button
    // still decides the answer.
    QTest::newRow("question with No as default, Yes")
        << Buttons::YesNo << std::optional(Answer::No) << Icon::Question
        << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::No << QMessageBox::Question
        << QMessageBox::Yes << Answer::Yes;
    // Escape on a Yes/No box answers No, even though Yes is the box's default.
    QTest::newRow("question, Escape")
        << Buttons::YesNo << none << Icon::Question << (QMessageBox::Yes | QMessageBox::No)
        << QMessageBox::Yes << QMessageBox::Question << QMessageBox::NoButton << Answer::No;
    // Icon::Stop is shown as QMessageBox::Critical.
    QTest::newRow("stop, Cancel") << Buttons::OkCancel << none << Icon::Stop
                                  << (QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::Ok
                                  << QMessageBox::Critical << QMessageBox::Cancel << Answer::Cancel;
    QTest::newRow("warning, Retry") << Buttons::RetryCancel << none << Icon::Warning
                                    << (QMessageBox::Retry | QMessageBox::Cancel)
                                    << QMessageBox::Retry << QMessageBox::Warning
                                    << QMessageBox::Retry << Answer::Retry;
  }

  void showsTheRequestedBox() {
    QFETCH(Buttons, buttons);
    QFETCH(std::optional<Answer>, defaultAnswer);
    QFETCH(Icon, icon);
    QFETCH(QMessageBox::StandardButtons, shownButtons);
    QFETCH(QMessageBox::StandardButton, shownDefault);
    QFETCH(QMessageBox::Icon, shownIcon);
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(Answer, answer);

    QMessageBox::StandardButtons seenButtons;
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QString seenText, seenTitle;
    // Everything the box shows is copied into locals here and compared only once Show has
    // returned. The box is then closed either with Escape or by clicking the requested button.
    test::OnModal<QMessageBox>([&](QMessageBox* box) {
      seenButtons = box->standardButtons();
      // defaultButton() returns a push button, and standardButton maps it back to its enum value,
      // which is NoButton when there is no default.
      seenDefault = box->standardButton(box->defaultButton());
      seenIcon = box->icon();
      seenText = box->text();
      seenTitle = box->windowTitle();
      if (press == QMessageBox::NoButton)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        box->button(press)->click();
    });
    // The title given to the presenter must come back as the title of every box it shows.
    QtMessagePresenter presenter("Corvane Administrator");
    const Answer given =
        presenter.Show(MessageRequest{"Failed to open database!", buttons, icon, false, defaultAnswer});
    QCOMPARE(seenText, QString("Failed to open database!"));
    QCOMPARE(seenTitle, QString("Corvane Administrator"));
    QCOMPARE(seenButtons, shownButtons);
    QCOMPARE(seenDefault, shownDefault);
    QCOMPARE(seenIcon, shownIcon);
    QVERIFY(given == answer);
  }
};

}  // namespace corvane::ui

CORVANE_QTEST_MAIN(corvane::ui::QtMessagePresenterTest)
#include "QtMessagePresenterTest.moc"
