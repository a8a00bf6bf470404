// corvane send --to ADDRESS [--cc ADDRESS] [--bcc ADDRESS] --subject TEXT
//              [--attach FILE]... [--body-file FILE|-] [--profile NAME | --maildir DIR]
//
// A new message for scripts: composed here, put into the outbox durably,
// sent by the provider at its next exchange. Exit codes as sendmail's.
#include <sysexits.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"
#include "tools/Command.h"
#include "tools/OutboxSubmission.h"
#include "tools/host/Maildir.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;
namespace fs = std::filesystem;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_CMD_SEND_USAGE)).c_str());
  return EX_USAGE;
}

// One attached file, by value: the file may change or go before the
// provider sends the message.
std::optional<int> Attach(const std::string& path, Message& message) {
  std::error_code error;
  // The size is read before the content, and a failure of either is reported as unreadable input.
  const auto size = fs::file_size(path, error);
  std::string bytes;
  if (error || !host::ReadWholeFile(path, bytes)) {
    ui::ShowMessage(IDS_MIME_CMD_CANNOT_READ, path);
    return EX_NOINPUT;
  }
  // An attachment's size is a 32-bit field, so a file of 5 GiB is refused here rather than having
  // its size truncated.
  if (size > std::numeric_limits<std::uint32_t>::max() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    ui::ShowMessage(IDS_CMD_FILE_TOO_BIG, path);
    return EX_DATAERR;
  }
  auto attachment = std::make_unique<Attachment>();
  // Both names are the last path component: "/tmp/a/report.pdf" gives "report.pdf".
  attachment->fileName = attachment->displayName = fs::path(path).filename().string();
  attachment->size = static_cast<std::uint32_t>(bytes.size());
  attachment->data = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(attachment->data.get(), bytes.data(), bytes.size());
  message.attachments.push_back(std::move(attachment));
  return std::nullopt;
}

}  // namespace

int RunSendCommand(const Arguments& args) {
  Message message;
  // Set before parsing; composing later formats the Date field from this same value.
  message.date = std::time(nullptr);
  host::Envelope envelope;
  std::optional<std::string> subject, bodyFile, maildir, profile;
  std::vector<std::string> attachments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // A role of -1 marks a word that is not a recipient option.
    std::int32_t role = -1;
    if (arg == "--to") role = RecipientTo;
    else if (arg == "--cc") role = RecipientCc;
    else if (arg == "--bcc") role = RecipientBcc;
    // Every option takes a value, so an option as the last word, or any unknown word, ends in the
    // usage text.
    if (!hasValue || (role < 0 && arg != "--subject" && arg != "--attach" && arg != "--body-file" &&
                      arg != "--maildir" && arg != "--profile")) {
      ui::ShowMessage(IDS_CMD_BAD_OPTION, arg);
      return Usage();
    }
    const std::string& value = args[++i];
    if (role >= 0) {
      // One value may hold several addresses: "a@x, B <b@y>" adds two recipients with the same
      // role, while a value yielding none is a data error.
      const std::vector<internet::MailAddress> list = internet::ParseAddressList(value);
      if (list.empty()) {
        ui::ShowMessage(IDS_CMD_BAD_ADDRESS, value);
        return EX_DATAERR;
      }
      for (const internet::MailAddress& entry : list) {
        if (!host::IsSafeAddress(entry.address)) {
          ui::ShowMessage(IDS_CMD_BAD_ADDRESS, entry.address);
          return EX_DATAERR;
        }
        auto recipient = std::make_unique<Recipient>(role);
        recipient->address = entry.address;
        // With no display name, the address doubles as the name.
        recipient->name = entry.name.empty() ? entry.address : entry.name;
        message.recipients.push_back(std::move(recipient));
        // The envelope keeps its own role and address list; it is what the outbox is given besides
        // the text.
        envelope.recipients.emplace_back(role, entry.address);
      }
    } else if (arg == "--subject") {
      subject = value;
    } else if (arg == "--attach") {
      attachments.push_back(value);
    } else if (arg == "--body-file") {
      bodyFile = value;
    } else {
      (arg == "--maildir" ? maildir : profile) = value;
    }
  }
  // Only a missing --subject fails; an empty subject is accepted.
  if (!subject) return Usage();
  if (envelope.recipients.empty()) {
    ui::ShowMessage(IDS_CMD_NO_RECIPIENTS);
    return EX_USAGE;
  }
  message.subject = *subject;
  if (bodyFile) {
    std::string body;
    if (*bodyFile == "-") {
      // "-" reads standard input to its end; reaching the end is not an error, only a stream
      // failure is.
      body.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      if (std::cin.bad()) {
        ui::ShowMessage(IDS_CMD_CANNOT_READ_INPUT);
        return EX_IOERR;
      }
    } else if (!host::ReadWholeFile(*bodyFile, body)) {
      ui::ShowMessage(IDS_MIME_CMD_CANNOT_READ, *bodyFile);
      return EX_NOINPUT;
    }
    // The body is given CRLF line ends before composing; the stored text is converted back to
    // local ends below.
    message.body = internet::WithCrLf(body);
  }
  // Files are read only after every option has been checked, and the first unreadable or oversized
  // file stops the command.
  for (const std::string& path : attachments)
    if (std::optional<int> failed = Attach(path, message)) return *failed;

  const internet::EncodeResult composed = internet::ComposeMessageText(
      message, internet::AttachmentMode::Mime, internet::FormatDate(message.date));
  // The folder is resolved last, so a profile that cannot be opened is reported only after the
  // message has been built.
  const std::optional<std::string> folder = MailboxFolder(maildir, profile);
  if (!folder) return EX_CONFIG;
  return SubmitToOutbox(*folder, envelope, host::WithLocalLineEnds(composed.text));
}

}  // namespace corvane::tools
