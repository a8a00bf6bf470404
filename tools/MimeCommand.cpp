// corvane mime parse [--smtp] [--from ADDRESS] [--rcpt TYPE:ADDRESS]... FILE...
// corvane mime compose [--uuencode] [--date RFC822-DATE] < message.json
#include "tools/MimeCommand.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"
#include "tools/Command.h"
#include "tools/host/Maildir.h"

namespace corvane::tools {
namespace {

// The explicit length keeps any embedded NUL bytes in the converted text.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(strings::Text(strings::IDS_MIME_CMD_USAGE)).c_str());
  return 2;
}

// ISO 8601 local time with the zone's offset: 1997-01-07T10:20:30+01:00.
std::string IsoDate(std::time_t time) {
  std::tm tm{};
  // localtime_r also fills tm_gmtoff, the zone's offset east of UTC in seconds.
  localtime_r(&time, &tm);
  // The offset in minutes, for example tm_gmtoff -19800 gives -330, absolute 330, printed as
  // "-05:30".
  const long offset = tm.tm_gmtoff / 60;
  const long absolute = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                absolute / 60, absolute % 60);
  return text;
}

QJsonObject AddressJson(const Recipient& recipient, bool withType) {
  QJsonObject object{{"name", Q(recipient.name)}, {"address", Q(recipient.address)}};
  // Only recipients carry a type; the sender object has just a name and an address.
  if (withType) object.insert("type", recipient.type);
  return object;
}

// "to:addr", "cc:addr", "bcc:addr" (any case) as a recipient of that type.
std::unique_ptr<Recipient> RecipientOption(const std::string& value) {
  // Splits at the first colon, so the address may itself contain colons. "CC:a@b" gives type "cc"
  // after lowering.
  const auto colon = value.find(':');
  if (colon == std::string::npos) return nullptr;
  std::string type = value.substr(0, colon);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::int32_t code;
  if (type == "to") code = RecipientTo;
  else if (type == "cc") code = RecipientCc;
  else if (type == "bcc") code = RecipientBcc;
  else return nullptr;
  auto recipient = std::make_unique<Recipient>(code);
  recipient->address = value.substr(colon + 1);
  // The option carries no display name, so the address stands in for it.
  recipient->name = recipient->address;
  return recipient;
}

int Parse(const Arguments& args) {
  bool smtp = false;
  std::string from;
  std::vector<std::string> rcpts;
  std::vector<std::string> files;
  // Starts at 1 because args[0] is "parse". A --from or --rcpt with no following word falls to the
  // "--" branch and is reported as a bad option.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--smtp") {
      smtp = true;
    } else if (arg == "--from" && i + 1 < args.size()) {
      from = args[++i];
    } else if (arg == "--rcpt" && i + 1 < args.size()) {
      rcpts.push_back(args[++i]);
    } else if (arg.starts_with("--")) {
      ui::ShowMessage(strings::IDS_MIME_CMD_BAD_OPTION, arg);
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage();
  // Every --rcpt is checked before any file is read, so a bad one stops the command with nothing
  // printed, exit 2.
  for (const std::string& rcpt : rcpts) {
    if (!RecipientOption(rcpt)) {
      ui::ShowMessage(strings::IDS_MIME_CMD_BAD_RCPT, rcpt);
      return 2;
    }
  }

  int status = 0;
  for (const std::string& path : files) {
    std::string text;
    // An unreadable file is reported and sets exit status 1, but the remaining files are still
    // parsed.
    if (!host::ReadWholeFile(path, text)) {
      ui::ShowMessage(strings::IDS_MIME_CMD_CANNOT_READ, path);
      status = 1;
      continue;
    }
    std::unique_ptr<Message> message;
    std::vector<internet::ReadWarning> warnings;
    // Without --smtp, --from and --rcpt are ignored and the file is read as POP3 text.
    if (smtp) {
      // As the SMTP server role reads it: sender and recipients from the
      // envelope, everything else from the content.
      message = std::make_unique<Message>();
      message->sender.name = message->sender.address = from;
      // Each string was checked above, so RecipientOption does not give null here.
      for (const std::string& rcpt : rcpts) message->recipients.push_back(RecipientOption(rcpt));
      warnings = internet::ReadSmtpContent(text, *message);
    } else {
      internet::ReadResult result = internet::ReadPop3Text(text);
      message = std::move(result.message);
      warnings = std::move(result.warnings);
    }
    // One compact JSON object per file, each on its own line, with the file's path added.
    QJsonObject object = MessageToJson(*message, warnings);
    object.insert("file", Q(path));
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
  }
  return status;
}

int Compose(const Arguments& args) {
  auto mode = internet::AttachmentMode::Mime;
  std::string date;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--uuencode") {
      mode = internet::AttachmentMode::Uuencode;
    } else if (args[i] == "--date" && i + 1 < args.size()) {
      date = args[++i];
    } else {
      ui::ShowMessage(strings::IDS_MIME_CMD_BAD_OPTION, args[i]);
      return Usage();
    }
  }
  // Reads all of standard input up to end of file before parsing.
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  QJsonParseError parseError;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(input.data(), static_cast<qsizetype>(input.size())), &parseError);
  // Valid JSON that is not an object, such as an array, is reported as "not an object"; a syntax
  // error gets Qt's error text.
  if (!document.isObject()) {
    ui::ShowMessage(strings::IDS_MIME_CMD_BAD_JSON,
                    parseError.error == QJsonParseError::NoError ? "not an object" : S(parseError.errorString()));
    return 1;
  }
  std::string error;
  const std::unique_ptr<Message> message = MessageFromJson(document.object(), error);
  if (!message) {
    ui::ShowMessage(strings::IDS_MIME_CMD_BAD_ATTACHMENT, error);
    return 1;
  }
  // Without --date, the two-argument overload chooses the Date header itself.
  const internet::EncodeResult result = date.empty() ? internet::ComposeMessageText(*message, mode)
                                                     : internet::ComposeMessageText(*message, mode, date);
  std::fwrite(result.text.data(), 1, result.text.size(), stdout);
  // The composed text is flushed before any message about omitted attachments is shown.
  std::fflush(stdout);
  for (const Attachment* omitted : result.omitted) ui::ShowMessage(strings::IDS_MIME_CMD_LEFT_OUT, omitted->fileName);
  // The text is still written when attachments were left out, but the exit status is 1.
  return result.omitted.empty() ? 0 : 1;
}

}  // namespace

QJsonObject MessageToJson(const Message& message, const std::vector<internet::ReadWarning>& warnings) {
  QJsonArray recipients;
  for (const auto& recipient : message.recipients) recipients.append(AddressJson(*recipient, true));
  QJsonArray attachments;
  for (const auto& attachment : message.attachments) {
    // fromRawData does not copy, which is enough here because the hash is taken while the
    // attachment is alive.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(attachment->data.get()),
                                                     static_cast<qsizetype>(attachment->size));
    attachments.append(QJsonObject{
        {"fileName", Q(attachment->fileName)},
        {"displayName", Q(attachment->displayName)},
        {"size", static_cast<qint64>(attachment->size)},
        {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}});
  }
  QJsonArray warningList;
  for (const internet::ReadWarning& warning : warnings)
    warningList.append(QJsonObject{{"kind", Q(std::string(internet::WarningName(warning.kind)))},
                                   {"offset", static_cast<qint64>(warning.offset)}});
  return QJsonObject{{"sender", AddressJson(message.sender, false)},
                     {"recipients", recipients},
                     {"date", Q(IsoDate(message.date))},
                     {"subject", Q(message.subject)},
                     {"body", Q(message.body)},
                     {"attachments", attachments},
                     {"warnings", warningList}};
}

std::unique_ptr<Message> MessageFromJson(const QJsonObject& object, std::string& error) {
  auto message = std::make_unique<Message>();
  // A missing field reads as an empty string, because toString on an undefined value gives an
  // empty string.
  message->subject = S(object.value("subject").toString());
  message->body = S(object.value("body").toString());
  const QJsonObject sender = object.value("sender").toObject();
  message->sender.name = S(sender.value("name").toString());
  message->sender.address = S(sender.value("address").toString());
  for (const QJsonValue& value : object.value("recipients").toArray()) {
    const QJsonObject r = value.toObject();
    // A missing or non-numeric type becomes RecipientTo; any integer given is taken as it is.
    auto recipient = std::make_unique<Recipient>(r.value("type").toInt(RecipientTo));
    recipient->address = S(r.value("address").toString());
    recipient->name = S(r.value("name").toString());
    // Without a name, the address is shown as the name, as with --rcpt.
    if (recipient->name.empty()) recipient->name = recipient->address;
    message->recipients.push_back(std::move(recipient));
  }
  for (const QJsonValue& value : object.value("attachments").toArray()) {
    const QJsonObject a = value.toObject();
    auto attachment = std::make_unique<Attachment>();
    attachment->fileName = S(a.value("fileName").toString());
    attachment->displayName = S(a.value("displayName").toString());
    if (a.contains("path")) {
      // By reference: the file is read when the text is composed.
      attachment->fileName = std::filesystem::absolute(S(a.value("path").toString())).string();
      attachment->refersToLocalFile = true;
    } else if (a.contains("data")) {
      const QByteArray data = QByteArray::fromBase64(a.value("data").toString().toLatin1());
      // The size is recorded even when it is zero. data is left null for an empty payload.
      attachment->size = static_cast<std::uint32_t>(data.size());
      if (!data.isEmpty()) {
        attachment->data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(data.size()));
        std::memcpy(attachment->data.get(), data.constData(), static_cast<std::size_t>(data.size()));
      }
    } else {
      // An attachment with neither "path" nor "data" fails the whole message. The error text is
      // its fileName, which may be empty.
      error = attachment->fileName;
      return nullptr;
    }
    // The display name defaults to fileName, which for a "path" attachment is the absolute path.
    if (attachment->displayName.empty()) attachment->displayName = attachment->fileName;
    message->attachments.push_back(std::move(attachment));
  }
  return message;
}

// args[0] picks the subcommand; Parse and Compose skip it when reading their options.
int RunMimeCommand(const Arguments& args) {
  if (args.empty()) return Usage();
  if (args[0] == "parse") return Parse(args);
  if (args[0] == "compose") return Compose(args);
  return Usage();
}

}  // namespace corvane::tools
