#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <vector>

#include "platform/ras/Phonebook.h"
#include "platform/ras/RasTypes.h"

class QProcess;
class QTimer;

namespace corvane::ras {

// The remote-access operations the provider needs, carried out with the
// phonebook's shell commands (docs/phonebook.md): asynchronous dialling
// whose progress arrives as DialEvent on the event loop, the active
// connections, their status, and hang-up. Checking and hanging up run
// their commands to the end before they return.
//
// Destroying the service stops dials still running but leaves links that
// are up as they are.
class RasService : public QObject {
  Q_OBJECT

 public:
  explicit RasService(const Phonebook& phonebook, QObject* parent = nullptr);
  ~RasService() override;

  // Starts dialling `params.entryName` with the credentials in `params`
  // and stores the new connection's handle in `handle`. Every state from
  // the first on is reported through DialEvent, after this returns.
  Error Dial(const DialParams& params, Handle& handle);
  // The links that are up, in phonebook order, each with a handle (the
  // same one for as long as the link stays known here).
  Error EnumConnections(std::vector<Connection>& connections);
  Error GetConnectStatus(Handle handle, ConnectStatus& status) const;
  // Stops a dial in progress or takes the link down; the handle is
  // released either way.
  Error HangUp(Handle handle);

 signals:
  // Dial progress: a state of ConnState and an error (0 while all is well).
  void DialEvent(quint32 handle, quint32 state, quint32 error);

 private:
  struct Link {
    PhonebookEntry entry;
    DialParams params;
    ConnectStatus status;
    std::unique_ptr<QProcess> process;  // the running `up` command
    std::unique_ptr<QTimer> timer;      // its time limit
    bool dialledHere = false;
  };

  void Report(Handle handle, std::uint32_t state, Error error);
  void StartUp(Handle handle);
  void DialEnded(Handle handle, int exitCode);
  void StopProcess(Link& link);
  static int Run(const std::string& command, const DialParams& params, int timeoutMs);
  bool IsUp(const Link& link) const;

  const Phonebook& phonebook_;
  std::map<Handle, Link> links_;
  Handle next_ = 1;
};

}  // namespace corvane::ras
