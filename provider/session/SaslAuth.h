#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Client-side SASL for the SMTP (AUTH, RFC 4954) and POP3 (AUTH, RFC 5034)
// sessions: which mechanism to use, the responses each one sends, and the
// command that supplies an OAuth 2.0 access token for XOAUTH2.
namespace corvane::internet {

enum class SaslMechanism { Plain, Login, XOAuth2 };

// The mechanism's name as servers list it and AUTH names it.
std::string_view MechanismName(SaslMechanism mechanism);

// The mechanisms of a server's list ("PLAIN LOGIN XOAUTH2", from the EHLO
// AUTH line or the CAPA SASL line), by name without regard to case; names
// we do not know are left out.
std::vector<SaslMechanism> ParseMechanisms(std::string_view names);

// What the session knows when it chooses.
struct SaslSituation {
  // The "AuthMechanism" setting: empty for the best the server offers, or a
  // mechanism's name.
  std::string setting;
  std::vector<SaslMechanism> offered;
  // The channel is encrypted: PLAIN and LOGIN carry the password as it is
  // and are used only then.
  bool encrypted = false;
  // A token command is configured: XOAUTH2 has a token to send.
  bool haveTokenCommand = false;
};

// The outcome of the choice: the mechanism, or why there is none.
struct SaslChoice {
  enum class Problem {
    None,
    UnknownSetting,  // the setting names no mechanism we know
    NotOffered,      // the server does not offer the one set, or none usable
    NeedsTls,        // PLAIN or LOGIN set, and the channel is plain text
    NoToken,         // XOAUTH2 set, and no token command configured
  };
  std::optional<SaslMechanism> mechanism;
  Problem problem = Problem::None;
};

// With a setting: that mechanism if the server offers it and it may be used
// here. Without: XOAUTH2 when a token command is configured and the server
// offers it, else PLAIN, else LOGIN, each only over an encrypted channel.
SaslChoice ChooseMechanism(const SaslSituation& situation);

// The user's message for a choice that found no mechanism, naming `host`.
std::string DescribeProblem(SaslChoice::Problem problem, std::string_view host);

// The client's side of one SASL exchange. Responses are base64 as they go
// on the wire; they hold the secret and must never be logged or shown.
// The server's challenge texts are never interpreted: servers word LOGIN's
// prompts as they please, so the steps follow their order only.
//
//   PLAIN    initial response "\0user\0password"; no further step
//   LOGIN    no initial response; the user name, then the password
//   XOAUTH2  initial response "user=U\x01auth=Bearer T\x01\x01"; a
//            challenge after it carries the server's error, answered empty
//            so that the server ends the exchange with its failure reply
class SaslExchange {
 public:
  // `secret` is the password, or the access token for XOAUTH2.
  SaslExchange(SaslMechanism mechanism, std::string user, std::string secret);
  ~SaslExchange();

  SaslExchange(const SaslExchange&) = delete;
  SaslExchange& operator=(const SaslExchange&) = delete;

  SaslMechanism Mechanism() const { return mechanism_; }

  // The AUTH command's argument: the mechanism's name, then a blank and the
  // initial response where the mechanism has one.
  std::string Command() const;

  // The answer to the next challenge (a "334" or "+" continuation). After
  // the mechanism's last step, "*", which cancels the exchange.
  std::string Respond();

  // `text` (a server's reply) with the secret and every response that
  // carries it blotted out, for showing to the user.
  std::string Redact(std::string text) const;

 private:
  SaslMechanism mechanism_;
  std::string user_;
  std::string secret_;
  int step_ = 0;
};

// Runs the "TokenCommand" setting to get a fresh access token, without
// blocking the event loop. The command line goes to /bin/sh, so a user's
// token helper can be given with its arguments or a pipe. Its standard
// output, trimmed of white space, is the token; standard error is not read.
// The object is the session's; destroying it kills a command still running.
class TokenCommand : public QObject {
  Q_OBJECT

 public:
  // The outcome: the token, or, when it is empty, a message for the user
  // (never holding the command's output).
  struct Result {
    std::string token;
    std::string failure;
  };
  using Callback = std::function<void(Result)>;

  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
  // A token is a few kilobytes at most; more output is not one.
  static constexpr std::size_t kMaxOutput = 64 * 1024;

  explicit TokenCommand(QObject* parent = nullptr);
  ~TokenCommand() override;

  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Starts `command`; `done` is called once, from the event loop, with the
  // outcome. A command still running from an earlier Run is stopped first,
  // and its callback is not called.
  void Run(const std::string& command, Callback done);

  bool IsRunning() const;

 private:
  void Finish(Result result);
  void HandleOutput();
  void HandleFinished(int exitCode, QProcess::ExitStatus status);
  void HandleError(QProcess::ProcessError error);
  void HandleTimeout();
  void Stop();

  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  QProcess* process_ = nullptr;  // child of this object while it runs
  QTimer timer_;
  std::string output_;
  bool tooLong_ = false;
  Callback done_;
};

}  // namespace corvane::internet
