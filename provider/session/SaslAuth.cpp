/*
 * Picks a SASL mechanism for SMTP AUTH, builds the AUTH command and the replies to the server's
 * challenges, and masks secrets in text. ChooseMechanism weighs the server's offer against the
 * setting, the encryption and whether a token command exists. A SaslExchange built with the user
 * and secret gives Command first, then one Respond per challenge, counted in step_. TokenCommand
 * runs a shell command to get the XOAUTH2 token, bounded by a timer and an output cap, and hands
 * one Result per Run to its callback. Copies of secrets are overwritten once they are no longer
 * needed.
 */
#include "provider/session/SaslAuth.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/strings/Strings.h"
#include "provider/mime/Encoders.h"
#include "provider/mime/HeaderFields.h"

namespace corvane::internet {

namespace {

struct Known {
  SaslMechanism mechanism;
  std::string_view name;
};

// Both lookups walk this table: a name matches without regard to case, and a mechanism missing
// from it gets an empty name.
constexpr std::array<Known, 3> kKnown{{
    {SaslMechanism::Plain, "PLAIN"},
    {SaslMechanism::Login, "LOGIN"},
    {SaslMechanism::XOAuth2, "XOAUTH2"},
}};

std::optional<SaslMechanism> ByName(std::string_view name) {
  for (const Known& known : kKnown)
    if (EqualsIgnoreCase(name, known.name)) return known.mechanism;
  return std::nullopt;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Base64(std::string_view text) {
  return Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      false);
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

std::string_view MechanismName(SaslMechanism mechanism) {
  for (const Known& known : kKnown)
    if (known.mechanism == mechanism) return known.name;
  return {};
}

// Names are split on single spaces; unknown names, empty pieces from doubled spaces and repeats
// are dropped, and offer order is kept. For example, "LOGIN PLAIN login X" gives [Login, Plain].
std::vector<SaslMechanism> ParseMechanisms(std::string_view names) {
  std::vector<SaslMechanism> mechanisms;
  while (!names.empty()) {
    // A missing space gives npos, which is clamped to the size so that the last word is taken
    // whole.
    const std::size_t blank = std::min(names.find(' '), names.size());
    if (auto mechanism = ByName(names.substr(0, blank));
        mechanism && std::find(mechanisms.begin(), mechanisms.end(), *mechanism) == mechanisms.end())
      mechanisms.push_back(*mechanism);
    // Taking the space as well would run past the end after the last word; the min stops at the
    // size.
    names.remove_prefix(std::min(blank + 1, names.size()));
  }
  return mechanisms;
}

// A setting must name a mechanism the server offers and that can run here. Without one, XOAUTH2
// comes first when there is a token command, then PLAIN, then LOGIN.
SaslChoice ChooseMechanism(const SaslSituation& situation) {
  using Problem = SaslChoice::Problem;
  const auto offered = [&](SaslMechanism mechanism) {
    return std::find(situation.offered.begin(), situation.offered.end(), mechanism) !=
           situation.offered.end();
  };
  const std::string_view setting = Trimmed(situation.setting);
  if (!setting.empty()) {
    const std::optional<SaslMechanism> wanted = ByName(setting);
    if (!wanted) return {std::nullopt, Problem::UnknownSetting};
    if (!offered(*wanted)) return {std::nullopt, Problem::NotOffered};
    // XOAUTH2 needs only a token command here; PLAIN and LOGIN send the password and need
    // encryption.
    if (*wanted == SaslMechanism::XOAuth2) {
      if (!situation.haveTokenCommand) return {std::nullopt, Problem::NoToken};
    } else if (!situation.encrypted) {
      return {std::nullopt, Problem::NeedsTls};
    }
    return {wanted, Problem::None};
  }
  if (situation.haveTokenCommand && offered(SaslMechanism::XOAuth2))
    return {SaslMechanism::XOAuth2, Problem::None};
  for (SaslMechanism mechanism : {SaslMechanism::Plain, SaslMechanism::Login}) {
    if (!offered(mechanism)) continue;
    // PLAIN and LOGIN both need TLS, so the first one offered settles the answer without trying
    // the other.
    if (!situation.encrypted) return {std::nullopt, Problem::NeedsTls};
    return {mechanism, Problem::None};
  }
  return {std::nullopt, Problem::NotOffered};
}

std::string DescribeProblem(SaslChoice::Problem problem, std::string_view host) {
  using Problem = SaslChoice::Problem;
  switch (problem) {
    case Problem::UnknownSetting:
      return strings::Format(strings::IDS_SASL_UNKNOWN_SETTING, host);
    case Problem::NotOffered:
      return strings::Format(strings::IDS_SASL_NOT_OFFERED, host);
    case Problem::NeedsTls:
      return strings::Format(strings::IDS_SASL_NEEDS_TLS, host);
    case Problem::NoToken:
      return strings::Format(strings::IDS_SASL_NO_TOKEN_COMMAND, host);
    case Problem::None:
      break;
  }
  return {};
}

SaslExchange::SaslExchange(SaslMechanism mechanism, std::string user, std::string secret)
    : mechanism_(mechanism), user_(std::move(user)), secret_(std::move(secret)) {}

SaslExchange::~SaslExchange() { Wipe(secret_); }

// PLAIN and XOAUTH2 send their credentials with the command as a base64 initial response. For user
// "a" and secret "b", PLAIN encodes the four bytes NUL a NUL b. LOGIN sends only its name and
// answers later through Respond.
std::string SaslExchange::Command() const {
  std::string command(MechanismName(mechanism_));
  switch (mechanism_) {
    case SaslMechanism::Plain: {
      std::string message = '\0' + user_ + '\0' + secret_;
      command += ' ' + Base64(message);
      Wipe(message);
      break;
    }
    case SaslMechanism::XOAuth2: {
      std::string message = "user=" + user_ + "\x01" + "auth=Bearer " + secret_ + "\x01\x01";
      command += ' ' + Base64(message);
      Wipe(message);
      break;
    }
    case SaslMechanism::Login:
      break;
  }
  return command;
}

// LOGIN answers its first two challenges with the base64 user, then the secret. XOAUTH2 answers
// its first challenge with an empty line. Any other challenge gets "*", which cancels the exchange
// under RFC 4954.
std::string SaslExchange::Respond() {
  const int step = step_++;
  switch (mechanism_) {
    case SaslMechanism::Login:
      if (step == 0) return Base64(user_);
      if (step == 1) return Base64(secret_);
      break;
    case SaslMechanism::XOAuth2:
      if (step == 0) return {};
      break;
    case SaslMechanism::Plain:
      break;
  }
  return "*";
}

std::string SaslExchange::Redact(std::string text) const {
  std::string command = Command();
  // The part after the mechanism name is the initial response. It is empty for LOGIN, where no
  // space is found.
  const std::string initial = command.substr(std::min(command.find(' '), command.size()));
  Wipe(command);
  for (const std::string& secret : {secret_, Base64(secret_), std::string(Trimmed(initial))}) {
    // An empty search string matches at position 0 every time, so the replace loop below would
    // never end.
    if (secret.empty()) continue;
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "***");
  }
  return text;
}

// ---- the token command ------------------------------------------------------

TokenCommand::TokenCommand(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &TokenCommand::HandleTimeout);
}

TokenCommand::~TokenCommand() {
  // The process is a child: deleting it kills a command still running.
  if (process_) process_->disconnect(this);
  Wipe(output_);
}

bool TokenCommand::IsRunning() const { return process_ != nullptr; }

// Stop runs first, so only one process and one callback are live at a time. Standard input and
// standard error go to the null device, so only standard output is read.
void TokenCommand::Run(const std::string& command, Callback done) {
  Stop();
  done_ = std::move(done);
  Wipe(output_);
  tooLong_ = false;
  process_ = new QProcess(this);
  process_->setProgram(QStringLiteral("/bin/sh"));
  process_->setArguments({QStringLiteral("-c"), QString::fromStdString(command)});
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  connect(process_, &QProcess::readyReadStandardOutput, this, &TokenCommand::HandleOutput);
  connect(process_, &QProcess::finished, this, &TokenCommand::HandleFinished);
  connect(process_, &QProcess::errorOccurred, this, &TokenCommand::HandleError);
  timer_.start(timeout_);
  process_->start();
}

void TokenCommand::HandleOutput() {
  const QByteArray bytes = process_->readAllStandardOutput();
  if (tooLong_) return;
  // Once the cap is passed, the output kept so far is wiped and tooLong_ stays set. Later output
  // is still read, which drains the pipe, but it is dropped.
  if (output_.size() + static_cast<std::size_t>(bytes.size()) > kMaxOutput) {
    tooLong_ = true;
    Wipe(output_);
    return;
  }
  output_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TokenCommand::HandleFinished(int exitCode, QProcess::ExitStatus status) {
  // Collects any output still unread when the process ends. A failed or crashed exit is reported
  // before an output that was too long, and that before an empty token; a crash is reported with
  // exit code -1.
  HandleOutput();
  Result result;
  if (status != QProcess::NormalExit || exitCode != 0) {
    result.failure = strings::Format(strings::IDS_TOKEN_FAILED,
                                     std::to_string(status == QProcess::NormalExit ? exitCode : -1));
  } else if (tooLong_) {
    result.failure = std::string(strings::Text(strings::IDS_TOKEN_TOO_LONG));
  } else {
    result.token = Trimmed(output_);
    if (result.token.empty()) result.failure = std::string(strings::Text(strings::IDS_TOKEN_EMPTY));
  }
  Finish(std::move(result));
}

void TokenCommand::HandleError(QProcess::ProcessError error) {
  // A crash or a failed write ends in finished() as well; only a start that
  // never happened does not.
  if (error == QProcess::FailedToStart)
    Finish({{}, std::string(strings::Text(strings::IDS_TOKEN_START_FAILED))});
}

void TokenCommand::HandleTimeout() {
  // The timeout is rounded up to whole seconds, so 1500 ms is shown as 2.
  const auto seconds = (timeout_.count() + 999) / 1000;
  Finish({{}, strings::Format(strings::IDS_TOKEN_TIMED_OUT, std::to_string(seconds))});
}

void TokenCommand::Finish(Result result) {
  Stop();
  Wipe(output_);
  // The callback may run the command again or destroy this object: it is
  // taken out first and called last.
  Callback done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(result));
}

void TokenCommand::Stop() {
  timer_.stop();
  if (!process_) return;
  // Disconnecting first keeps the finished signal raised during waitForFinished from reaching
  // HandleFinished and reporting a second result.
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(1000);
  }
  // Deleted from the event loop: Stop may run inside one of its signals.
  process_->deleteLater();
  process_ = nullptr;
}

}  // namespace corvane::internet
