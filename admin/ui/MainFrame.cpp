/*
 * The main window, filled by the user splitter, with five commands built as QActions and shared by
 * the Edit menu, the toolbar and a key table. UpdateCommands sets their enabled and checked state
 * from the list's selection and runs again on each userChanged signal. The status bar shows each
 * item's prompt, falling back to the ready text, beside lock-key panels refreshed on activation
 * and on every key release. An event filter on the whole application sees this window's keys first
 * and decides whether a command key runs here, waits for its ordinary shortcut or is swallowed.
 */
#include "admin/ui/MainFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QWhatsThis>

#include "admin/model/Administration.h"
#include "admin/ui/InformationDialog.h"
#include "admin/ui/LockKeys.h"
#include "admin/ui/UiText.h"
#include "admin/ui/UserList.h"
#include "admin/ui/UserSplitter.h"
#include "admin/ui/UserView.h"
#include "admin/ui/WorkgroupSheet.h"

namespace corvane::admin {

using namespace corvane::strings;

namespace {

constexpr QSize kToolIconSize(16, 15);

// The style's icon with a disabled form faded far enough to be told from the
// enabled one: the style's own greying barely changes icons that are grey
// already.
QIcon CommandIcon(const QStyle* style, QStyle::StandardPixmap which) {
  // Drawn at the toolbar's icon size, so both forms match what the toolbar shows.
  const QPixmap normal = style->standardIcon(which).pixmap(kToolIconSize);
  QPixmap faded(normal.size());
  // Copying the ratio keeps the faded copy the same logical size on scaled screens.
  faded.setDevicePixelRatio(normal.devicePixelRatio());
  // A new QPixmap's contents are undefined, so it is cleared before being painted at 30% opacity.
  faded.fill(Qt::transparent);
  QPainter painter(&faded);
  painter.setOpacity(0.3);
  painter.drawPixmap(0, 0, normal);
  painter.end();
  QIcon icon(normal);
  icon.addPixmap(faded, QIcon::Disabled);
  return icon;
}

}  // namespace

CMainFrame::CMainFrame(Administration& admin, QWidget* parent)
    : QMainWindow(parent),
      admin_(admin),
      splitter_(new CUserSplitter(admin, this)),
      editWorkgroup_(AddCommand("editWorkgroup", IDS_ADMIN_CMD_EDIT_WORKGROUP,
                                IDS_ADMIN_PROMPT_EDIT_WORKGROUP)),
      newUser_(AddCommand("newUser", IDS_ADMIN_CMD_NEW_USER, IDS_ADMIN_PROMPT_NEW_USER)),
      editUser_(AddCommand("editUser", IDS_ADMIN_CMD_EDIT_USER, IDS_ADMIN_PROMPT_EDIT_USER)),
      deleteUsers_(AddCommand("deleteUsers", IDS_ADMIN_CMD_DELETE_USERS,
                              IDS_ADMIN_PROMPT_DELETE_USERS)),
      toggleActive_(AddCommand("toggleActive", IDS_ADMIN_CMD_ACTIVE, 0)) {
  setWindowTitle(UiText(IDS_ADMIN_TITLE));
  setCentralWidget(splitter_);
  CUserList* list = splitter_->List();

  editWorkgroup_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  newUser_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  editUser_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  deleteUsers_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  toggleActive_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  toggleActive_->setCheckable(true);
  // Each Ctrl shortcut enters the key table with runHere false: the filter lets it reach the
  // action while enabled and swallows it while disabled.
  for (QAction* command : {editWorkgroup_, newUser_, editUser_, deleteUsers_, toggleActive_})
    commandKeys_.push_back({command->shortcut()[0], command, false});
  // These Alt keys are shortcuts of no action; the filter runs them itself, so they win over menu
  // mnemonics on the same letter.
  commandKeys_.push_back({Qt::ALT | Qt::Key_N, newUser_, true});
  commandKeys_.push_back({Qt::ALT | Qt::Key_E, editUser_, true});
  commandKeys_.push_back({Qt::ALT | Qt::Key_D, deleteUsers_, true});
  newUser_->setIcon(CommandIcon(style(), QStyle::SP_FileIcon));
  newUser_->setToolTip(UiText(IDS_ADMIN_TIP_NEW_USER));
  editUser_->setIcon(CommandIcon(style(), QStyle::SP_FileDialogDetailedView));
  editUser_->setToolTip(UiText(IDS_ADMIN_TIP_EDIT_USER));
  deleteUsers_->setIcon(CommandIcon(style(), QStyle::SP_TrashIcon));
  deleteUsers_->setToolTip(UiText(IDS_ADMIN_TIP_DELETE_USERS));

  connect(editWorkgroup_, &QAction::triggered, this, &CMainFrame::EditWorkgroup);
  connect(newUser_, &QAction::triggered, list, &CUserList::NewUser);
  connect(editUser_, &QAction::triggered, list, &CUserList::EditUser);
  connect(deleteUsers_, &QAction::triggered, list, &CUserList::DeleteUsers);
  // Triggering checks or unchecks the item by itself; after a refused
  // write it must show the user's state again.
  connect(toggleActive_, &QAction::triggered, this, [this, list] {
    list->ToggleActive();
    UpdateCommands();
  });
  // Each userChanged signal refreshes the commands' state.
  connect(list, &CUserList::userChanged, this, &CMainFrame::UpdateCommands);

  // F6 and Shift+F6 move between the two panes.
  for (QKeySequence keys : {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)}) {
    auto* pane = new QAction(this);
    pane->setShortcut(keys);
    connect(pane, &QAction::triggered, this, &CMainFrame::FocusOtherPane);
    addAction(pane);
  }
  // What's This mode shows the prompts that AddCommand set as each command's help.
  addAction(QWhatsThis::createAction(this));

  // Menus come first because the toolbar and status bar add their toggles to viewMenu_, which
  // CreateMenus creates.
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  // Sets the commands for the initial selection before the window is shown.
  UpdateCommands();
  resize(640, 400);
  list->setFocus();
  // Filtering the application rather than this window also sees keys sent to child widgets, such
  // as the list, before those widgets handle them.
  qApp->installEventFilter(this);
}

QAction* CMainFrame::AddCommand(const char* name, int text, int prompt) {
  auto* action = new QAction(UiText(text), this);
  action->setObjectName(QString::fromLatin1(name));
  // A zero prompt leaves the status tip and What's This text unset, as for toggleActive_.
  if (prompt != 0) {
    action->setStatusTip(UiText(prompt));
    action->setWhatsThis(UiText(prompt));
  }
  return action;
}

void CMainFrame::CreateMenus() {
  QMenu* file = menuBar()->addMenu(UiText(IDS_ADMIN_MENU_FILE));
  QAction* exit = file->addAction(UiText(IDS_ADMIN_MENU_EXIT), this, &QWidget::close);
  exit->setStatusTip(UiText(IDS_ADMIN_PROMPT_EXIT));

  QMenu* edit = menuBar()->addMenu(UiText(IDS_ADMIN_MENU_EDIT));
  edit->addAction(editWorkgroup_);
  edit->addSeparator();
  edit->addAction(newUser_);
  edit->addAction(editUser_);
  edit->addAction(deleteUsers_);
  edit->addSeparator();
  edit->addAction(toggleActive_);

  viewMenu_ = menuBar()->addMenu(UiText(IDS_ADMIN_MENU_VIEW));

  QMenu* help = menuBar()->addMenu(UiText(IDS_ADMIN_MENU_HELP));
  // The dialog lives on the stack and runs modally until OK.
  QAction* topics = help->addAction(UiText(IDS_ADMIN_MENU_HELP_TOPICS), this, [this] {
    InformationDialog(UiText(IDS_ADMIN_HELP_CAPTION), UiText(IDS_ADMIN_HELP_TEXT), this).exec();
  });
  topics->setShortcut(QKeySequence::HelpContents);
  topics->setStatusTip(UiText(IDS_ADMIN_PROMPT_HELP_TOPICS));
  help->addSeparator();
  QAction* about = help->addAction(UiText(IDS_ADMIN_MENU_ABOUT), this, [this] {
    InformationDialog(UiText(IDS_ADMIN_ABOUT_CAPTION), UiText(IDS_ADMIN_ABOUT_VERSION), this)
        .exec();
  });
  about->setStatusTip(UiText(IDS_ADMIN_PROMPT_ABOUT));
}

void CMainFrame::CreateToolBar() {
  // The toolbar's own title drops the '&' mnemonic, while the toggle below keeps it for the View
  // menu.
  QToolBar* tools = addToolBar(UiText(IDS_ADMIN_MENU_TOOLBAR).remove(QLatin1Char('&')));
  tools->setObjectName(QStringLiteral("toolBar"));
  tools->setIconSize(kToolIconSize);
  tools->setAllowedAreas(Qt::AllToolBarAreas);
  tools->addAction(newUser_);
  tools->addAction(editUser_);
  tools->addAction(deleteUsers_);

  QAction* toggle = tools->toggleViewAction();
  toggle->setText(UiText(IDS_ADMIN_MENU_TOOLBAR));
  toggle->setStatusTip(UiText(IDS_ADMIN_PROMPT_TOOLBAR));
  viewMenu_->addAction(toggle);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  auto indicator = [bar](int id) {
    auto* label = new QLabel(bar);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    // The panel keeps the width of its text plus a margin, so it does not shrink when the
    // indicator clears.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(UiText(id)) + 8);
    bar->addPermanentWidget(label);
    return label;
  };
  capsIndicator_ = indicator(IDS_ADMIN_INDICATOR_CAPS);
  numIndicator_ = indicator(IDS_ADMIN_INDICATOR_NUM);
  scrollIndicator_ = indicator(IDS_ADMIN_INDICATOR_SCROLL);
  bar->showMessage(UiText(IDS_ADMIN_READY));
  UpdateIndicators();

  QAction* toggle = new QAction(UiText(IDS_ADMIN_MENU_STATUS_BAR), this);
  toggle->setCheckable(true);
  toggle->setChecked(true);
  toggle->setStatusTip(UiText(IDS_ADMIN_PROMPT_STATUS_BAR));
  // Hooked to toggled, not triggered, so the bar follows the check state however it changes.
  connect(toggle, &QAction::toggled, bar, &QWidget::setVisible);
  viewMenu_->addAction(toggle);
}

void CMainFrame::UpdateCommands() {
  const CUserList* list = splitter_->List();
  // Edit and Active need SelectedUser to return a user, while Delete needs only a positive
  // SelectedCount.
  const db::User* user = list->SelectedUser();
  editUser_->setEnabled(user != nullptr);
  toggleActive_->setEnabled(user != nullptr);
  // Unchecked when there is no user, so the item never shows a stale state.
  toggleActive_->setChecked(user && user->Active);
  deleteUsers_->setEnabled(list->SelectedCount() > 0);
}

void CMainFrame::UpdateIndicators() {
  const LockKeyState state = ReadLockKeys();
  // A key that is off clears its panel's text and leaves the panel in place.
  capsIndicator_->setText(state.capsLock ? UiText(IDS_ADMIN_INDICATOR_CAPS) : QString());
  numIndicator_->setText(state.numLock ? UiText(IDS_ADMIN_INDICATOR_NUM) : QString());
  scrollIndicator_->setText(state.scrollLock ? UiText(IDS_ADMIN_INDICATOR_SCROLL) : QString());
}

void CMainFrame::FocusOtherPane() {
  // Focus anywhere outside the list goes to the list.
  if (splitter_->List()->hasFocus())
    splitter_->View()->setFocus();
  else
    splitter_->List()->setFocus();
}

void CMainFrame::EditWorkgroup() {
  WorkgroupSheet sheet(admin_.GetWorkgroup(), this);
  // Only an accepted sheet is written, and SaveWorkgroup shows its own message when the write
  // fails.
  if (sheet.exec() == QDialog::Accepted) admin_.SaveWorkgroup();
}

bool CMainFrame::event(QEvent* event) {
  // Between prompts the status bar says "Ready".
  if (event->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    // Returning true keeps QMainWindow from handling the tip itself.
    statusBar()->showMessage(tip.isEmpty() ? UiText(IDS_ADMIN_READY) : tip);
    return true;
  }
  return QMainWindow::event(event);
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Lock keys may have changed while another window was active, so the panels are read again when
  // this one regains activation.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    splitter_->List()->setFocus();
    UpdateIndicators();
  }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Only key events matter; everything else goes on unfiltered.
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys for dialogs and other top-level windows are left alone.
  if (!widget || widget->window() != this) return false;
  if (type == QEvent::KeyRelease) {
    // A release follows every lock-key toggle, so the panels are refreshed here while the key
    // itself goes on.
    UpdateIndicators();
    return false;
  }
  const QKeyCombination keys = static_cast<QKeyEvent*>(event)->keyCombination();
  for (const CommandKey& key : commandKeys_) {
    if (key.keys != keys) continue;
    const bool enabled = key.action->isEnabled();
    // An enabled Ctrl command is left to its ordinary QAction shortcut.
    if (enabled && !key.runHere) return false;
    // Claiming the override keeps every other shortcut, the menu bar's
    // mnemonics among them, from taking the key; the key press that follows
    // runs the command or, while it is disabled, goes nowhere.
    if (type == QEvent::ShortcutOverride)
      event->accept();
    else if (enabled)
      key.action->trigger();
    // For example, Alt+E with editUser_ enabled has its override accepted, and the key press then
    // triggers the command; Ctrl+D while deleteUsers_ is disabled has both events eaten.
    return true;
  }
  // Keys that match no entry reach their widget as usual.
  return false;
}

}  // namespace corvane::admin
