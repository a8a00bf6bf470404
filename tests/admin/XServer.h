#pragma once

#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb); its display number comes back on
// the pipe named by -displayfd once it accepts clients. Display() is empty
// when it did not start.
namespace corvane::test {

class XServer {
 public:
  XServer() {
    server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!server_.waitForStarted(10000)) return;
    while (display_.isEmpty() && server_.waitForReadyRead(10000))
      display_ = QString::fromLatin1(server_.readAllStandardOutput()).trimmed();
  }
  ~XServer() {
    server_.terminate();
    server_.waitForFinished(10000);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  QString Display() const { return display_.isEmpty() ? QString() : ":" + display_; }

 private:
  QProcess server_;
  QString display_;
};

}  // namespace corvane::test
