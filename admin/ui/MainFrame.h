#pragma once

#include <QKeyCombination>
#include <QMainWindow>

#include <vector>

class QLabel;
class QMenu;

namespace corvane::admin {

class Administration;
class CUserSplitter;

// The administrator's one window: menu, toolbar, status bar with the lock
// key indicators, and the splitter with the user list and the user view.
// Its actions carry object names ("editWorkgroup", "newUser", "editUser",
// "deleteUsers", "toggleActive") by which the commands can be found.
class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  // `admin` must outlive the frame.
  explicit CMainFrame(Administration& admin, QWidget* parent = nullptr);

  CUserSplitter* Splitter() const { return splitter_; }

  // Opens the workgroup sheet and saves the workgroup when it ends with OK.
  void EditWorkgroup();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct CommandKey {
    QKeyCombination keys;
    QAction* action;
    bool runHere;  // run by the filter rather than by the action's shortcut
  };

  QAction* AddCommand(const char* name, int text, int prompt);
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void UpdateCommands();
  void UpdateIndicators();
  void FocusOtherPane();

  Administration& admin_;
  CUserSplitter* splitter_;
  QAction* editWorkgroup_;
  QAction* newUser_;
  QAction* editUser_;
  QAction* deleteUsers_;
  QAction* toggleActive_;
  QMenu* viewMenu_ = nullptr;  // filled by the bars it shows and hides
  // Every key of a command. The Alt+letter ones are run here, so that they
  // win over a menu title with the same mnemonic (Alt+E is both Edit User
  // and the Edit menu). While its command is disabled a key does nothing at
  // all: Ctrl+A would otherwise select every user, Alt+E open the menu.
  std::vector<CommandKey> commandKeys_;
  QLabel* capsIndicator_ = nullptr;
  QLabel* numIndicator_ = nullptr;
  QLabel* scrollIndicator_ = nullptr;
};

}  // namespace corvane::admin
