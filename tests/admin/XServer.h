#pragma once

#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstdlib>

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

  // Points Qt at this server (the xcb platform, DISPLAY). False, with a line
  // on stderr naming `test`, when the server did not start.
  bool UseForQt(const char* test) const {
    if (display_.isEmpty()) {
      std::fprintf(stderr, "%s: Xvfb did not start\n", test);
      return false;
    }
    setenv("DISPLAY", Display().toLatin1().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
  }

 private:
  QProcess server_;
  QString display_;
};

}  // namespace corvane::test
