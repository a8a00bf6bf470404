/*
 * Edits the connection settings held in the page's public fields: which of three connect times
 * applies, the polling interval, the startup check, automatic hang-up with its delay, and the
 * prompt and silent flags. Load copies the fields into the controls and then calls EnableEdits.
 * Save reads both numeric edits before it writes any field, so a refusal leaves every field
 * unchanged. EnableEdits runs again whenever a radio button or the hang-up check box toggles, so
 * each edit and its spin control are enabled only while their option is on.
 */
#include "provider/config/sheet/ConnectionPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvane::config {
namespace {

// Hang-up delay bounds, shared by the spin control and by Save. The polling interval instead runs
// from 0 to kMaxConnectFreq.
constexpr int kMinHangUp = 1;
constexpr int kMaxHangUp = 10000;

}  // namespace

ConnectionPage::ConnectionPage(QWidget* parent)
    : SettingsPage(parent),
      option_(new QButtonGroup(this)),
      frequency_(WithId(new QLineEdit, 1002)),
      atStartup_(WithId(new QCheckBox(QStringLiteral("Check for &new messages on Exchange startup")),
                        1016)),
      autoDisconnect_(WithId(new QCheckBox(QStringLiteral("&Hang up automatically after")), 1026)),
      hangUp_(WithId(new QLineEdit, 1018)),
      frequencySpin_(SpinButtons(frequency_, 1017, 0, kMaxConnectFreq)),
      hangUpSpin_(SpinButtons(hangUp_, 1019, kMinHangUp, kMaxHangUp)),
      prompt_(WithId(new QCheckBox(QStringLiteral("&Prompt before hanging up")), 1025)),
      silent_(WithId(new QCheckBox(QStringLiteral("Si&lent connection")), 1038)) {
  auto* text = new QLabel(QStringLiteral(
      "Choose when and how often to make a connection to the Internet in order to send and "
      "receive mail."));
  text->setWordWrap(true);
  auto* everyMessage = WithId(new QRadioButton(QStringLiteral("Every time a mes&sage is sent")), 1000);
  auto* every = WithId(new QRadioButton(QStringLiteral("E&very")), 1001);
  auto* atShutdown = WithId(new QRadioButton(QStringLiteral("On &Exchange shutdown")), 1003);
  // Group ids 0, 1 and 2 are the stored ConnectOption values. EnableEdits treats id 1, "Every", as
  // the only option that takes an interval.
  option_->addButton(everyMessage, 0);
  option_->addButton(every, 1);
  option_->addButton(atShutdown, 2);
  for (QLineEdit* edit : {frequency_, hangUp_}) edit->setMaximumWidth(60);

  auto* grid = new QGridLayout;
  grid->addWidget(everyMessage, 0, 0, 1, 4);
  grid->addWidget(every, 1, 0);
  grid->addWidget(frequency_, 1, 1);
  grid->addWidget(frequencySpin_, 1, 2);
  grid->addWidget(BuddyLabel("&minutes", frequency_), 1, 3);
  grid->addWidget(atShutdown, 2, 0, 1, 4);
  grid->addWidget(atStartup_, 3, 0, 1, 4);
  grid->addWidget(autoDisconnect_, 4, 0);
  grid->addWidget(hangUp_, 4, 1);
  grid->addWidget(hangUpSpin_, 4, 2);
  grid->addWidget(BuddyLabel("m&inutes", hangUp_), 4, 3);
  grid->addWidget(prompt_, 5, 0, 1, 4);
  grid->addWidget(silent_, 6, 0, 1, 4);
  grid->setColumnStretch(4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(grid);
  layout->addStretch();
  // idToggled fires both for the button losing its check and for the one gaining it, so one click
  // can run EnableEdits twice. EnableEdits reads only the current state, so both runs give the
  // same result.
  connect(option_, &QButtonGroup::idToggled, this, &ConnectionPage::EnableEdits);
  connect(autoDisconnect_, &QCheckBox::toggled, this, &ConnectionPage::EnableEdits);
}

void ConnectionPage::EnableEdits() {
  // Each spin control copies its edit's enabled state, so the edits must be set before the spin
  // controls.
  frequency_->setEnabled(option_->checkedId() == 1);
  hangUp_->setEnabled(autoDisconnect_->isChecked());
  frequencySpin_->setEnabled(frequency_->isEnabled());
  hangUpSpin_->setEnabled(hangUp_->isEnabled());
}

void ConnectionPage::Load() {
  if (QAbstractButton* button = option_->button(ConnectOption)) button->setChecked(true);
  frequency_->setText(QString::number(ConnectFreq));
  atStartup_->setChecked(ConnectAtStartup);
  autoDisconnect_->setChecked(AutoDisconnect);
  hangUp_->setText(QString::number(HangUpMinutes));
  prompt_->setChecked(PromptBeforeDisconnect);
  silent_->setChecked(SilentConnection);
  // Called explicitly because setChecked emits toggled only when the state changes. For example,
  // AutoDisconnect false applied to an unchecked box emits nothing, yet the enabled states still
  // need setting.
  EnableEdits();
}

bool ConnectionPage::Save() {
  int frequency = 0;
  int hangUp = 0;
  // The hang-up time is checked even while its edit is disabled.
  if (!ReadInteger(frequency_, 0, kMaxConnectFreq, frequency) ||
      !ReadInteger(hangUp_, kMinHangUp, kMaxHangUp, hangUp))
    return false;
  // If ConnectOption matched no button, none is checked and the stored option is kept.
  if (option_->checkedId() >= 0) ConnectOption = option_->checkedId();
  ConnectFreq = frequency;
  ConnectAtStartup = atStartup_->isChecked();
  AutoDisconnect = autoDisconnect_->isChecked();
  HangUpMinutes = hangUp;
  PromptBeforeDisconnect = prompt_->isChecked();
  SilentConnection = silent_->isChecked();
  return true;
}
}  // namespace corvane::config
