// corvane sendmail [-t] [-i] [-oi] [-f ADDRESS] [--profile NAME | --maildir DIR]
//                  [--] [ADDRESS...]
//
// The submission command mail clients call in place of sendmail (mutt,
// mailx, git send-email, cron): the message on standard input goes into the
// outbox, durably, and the command returns at once with sendmail's exit
// codes; the provider sends it at its next exchange.
#include <sysexits.h>
#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/TextRoutines.h"
#include "tools/Command.h"
#include "tools/OutboxSubmission.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_CMD_SENDMAIL_USAGE)).c_str());
  return EX_USAGE;
}

struct SendmailOptions {
  bool fromHeaders = false;   // -t
  bool ignoreDots = false;    // -i, -oi
  std::string sender;         // -f, -r
  std::optional<std::string> maildir, profile;
  std::vector<std::string> recipients;
};

// Options that take a value, attached ("-fADDR") or as the next word; all
// but -f and -r are accepted for compatibility and ignored.
bool TakesValue(char letter) { return std::string_view("frFBNRVL").find(letter) != std::string_view::npos; }

// Parses the words; returns an exit code when they cannot be used.
std::optional<int> Parse(const Arguments& args, SendmailOptions& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.recipients.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--maildir" || arg == "--profile") {
      if (i + 1 == args.size()) return (ui::ShowMessage(IDS_CMD_BAD_OPTION, arg), Usage());
      (arg == "--maildir" ? options.maildir : options.profile) = args[++i];
    } else if (arg.starts_with("-o")) {
      // -oi as -i; the other old-style options (-oem, -odb, ...) change
      // nothing here.
      if (arg == "-oi") options.ignoreDots = true;
    } else if (arg.starts_with("-b")) {
      if (arg != "-bm") return (ui::ShowMessage(IDS_CMD_MODE_UNSUPPORTED, arg), EX_USAGE);
    } else if (arg.starts_with("-q")) {
      return (ui::ShowMessage(IDS_CMD_MODE_UNSUPPORTED, arg), EX_USAGE);
    } else if (TakesValue(arg[1])) {
      std::string value = arg.substr(2);
      if (value.empty()) {
        if (i + 1 == args.size()) return (ui::ShowMessage(IDS_CMD_BAD_OPTION, arg), Usage());
        value = args[++i];
      }
      // "-f <>" is the empty sender of a notification.
      if (value.size() >= 2 && value.front() == '<' && value.back() == '>') value = value.substr(1, value.size() - 2);
      if (arg[1] == 'f' || arg[1] == 'r') options.sender = value;
    } else if (arg.find_first_not_of("tiv", 1) == std::string::npos) {
      // Single letters, alone or together ("-ti").
      for (char letter : arg.substr(1)) {
        if (letter == 't') options.fromHeaders = true;
        if (letter == 'i') options.ignoreDots = true;
      }
    } else {
      ui::ShowMessage(IDS_CMD_BAD_OPTION, arg);
      return Usage();
    }
  }
  return std::nullopt;
}

// Standard input up to its end or, unless dots are ignored, up to a line
// holding a lone ".".
bool ReadMessage(bool ignoreDots, std::string& text) {
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&line, &capacity, stdin)) > 0) {
    const std::string_view view(line, static_cast<std::size_t>(length));
    if (!ignoreDots && (view == ".\n" || view == ".\r\n")) break;
    text.append(view);
  }
  std::free(line);
  return !std::ferror(stdin);
}

// The address-list words of the command line and the fields; entries
// without an address are dropped by the list reader.
void AddAddresses(std::string_view list, std::vector<std::string>& addresses) {
  for (const internet::MailAddress& entry : internet::ParseAddressList(list)) addresses.push_back(entry.address);
}

bool Listed(const std::vector<std::string>& addresses, std::string_view address) {
  for (const std::string& a : addresses)
    if (internet::EqualsIgnoreCase(a, address)) return true;
  return false;
}

// The text as stored: blind copies are named in the envelope only, and a
// text without a date gets one, as a mail host adds it on submission.
std::string StoredText(std::string_view text, const internet::HeaderFields& fields) {
  std::string stored = host::WithoutFields(text, {"Bcc", "Resent-Bcc"});
  if (fields.Find("Date")) return stored;
  const std::size_t lf = text.find('\n');
  const char* eol = lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
  const bool hasHeader = fields.BodyStart() != fields.HeaderStart();
  return "Date: " + internet::FormatDate(std::time(nullptr)) + eol + (hasHeader ? "" : eol) + stored;
}

}  // namespace

int RunSendmailCommand(const Arguments& args) {
  SendmailOptions options;
  if (std::optional<int> failed = Parse(args, options)) return *failed;

  std::string text;
  if (!ReadMessage(options.ignoreDots, text)) {
    ui::ShowMessage(IDS_CMD_CANNOT_READ_INPUT);
    return EX_IOERR;
  }
  const internet::HeaderFields fields(text);

  // Roles from the fields: To, Cc, and blind for every other address.
  std::vector<std::string> to, cc, bcc, given;
  AddAddresses(fields.AllValues("To"), to);
  AddAddresses(fields.AllValues("Cc"), cc);
  AddAddresses(fields.AllValues("Bcc"), bcc);
  for (const std::string& word : options.recipients) {
    const std::size_t before = given.size();
    AddAddresses(word, given);
    if (given.size() == before) {
      ui::ShowMessage(IDS_CMD_BAD_ADDRESS, word);
      return EX_DATAERR;
    }
  }
  std::vector<std::string> wanted;
  if (options.fromHeaders) {
    for (const auto* list : {&to, &cc, &bcc}) wanted.insert(wanted.end(), list->begin(), list->end());
  }
  wanted.insert(wanted.end(), given.begin(), given.end());

  host::Envelope envelope;
  envelope.sender = options.sender;
  std::vector<std::string> seen;
  for (const std::string& address : wanted) {
    if (Listed(seen, address)) continue;
    seen.push_back(address);
    if (!host::IsSafeAddress(address)) {
      ui::ShowMessage(IDS_CMD_BAD_ADDRESS, address);
      return EX_DATAERR;
    }
    const std::int32_t type = Listed(to, address) ? RecipientTo : Listed(cc, address) ? RecipientCc : RecipientBcc;
    envelope.recipients.emplace_back(type, address);
  }
  if (envelope.recipients.empty()) {
    ui::ShowMessage(IDS_CMD_NO_RECIPIENTS);
    return EX_USAGE;
  }
  if (!envelope.sender.empty() && !host::IsSafeAddress(envelope.sender)) {
    ui::ShowMessage(IDS_CMD_BAD_ADDRESS, envelope.sender);
    return EX_DATAERR;
  }
  const std::optional<std::string> folder = MailboxFolder(options.maildir, options.profile);
  if (!folder) return EX_CONFIG;
  return SubmitToOutbox(*folder, envelope, StoredText(text, fields));
}

}  // namespace corvane::tools
