// corvane queue (--profile NAME | --storage FILE) [--json]
//
// Lists the outgoing and incoming queues of a storage file. It only reads:
// no lock is taken and nothing is written, so it may run beside a provider
// and never changes a damaged file.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/log/Log.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/StorageFile.h"
#include "tools/Command.h"
#include "tools/HostProfile.h"
#include "tools/MimeCommand.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_CMD_QUEUE_USAGE)).c_str());
  return 2;
}

// What the message weighs in the queue: its body and its attachments.
std::uint64_t ContentSize(const Message& message) {
  std::uint64_t size = message.body.size();
  for (const auto& attachment : message.attachments) size += attachment->size;
  return size;
}

std::string ShortDate(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

void PrintTable(const char* title, const MessageList& queue) {
  std::printf("%s: %zu\n", title, queue.size());
  for (const auto& message : queue) {
    std::string to;
    for (const auto& recipient : message->recipients) to += (to.empty() ? "" : ", ") + recipient->address;
    std::printf("  %s  %10llu  %s -> %s  %s\n", ShortDate(message->date).c_str(),
                static_cast<unsigned long long>(ContentSize(*message)), message->sender.address.c_str(),
                to.c_str(), message->subject.c_str());
  }
}

void PrintJson(const char* queueName, const MessageList& queue) {
  for (const auto& message : queue) {
    QJsonObject object = MessageToJson(*message, {});
    object.remove("warnings");
    object.insert("queue", queueName);
    object.insert("size", static_cast<qint64>(ContentSize(*message)));
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
  }
}

}  // namespace

int RunQueueCommand(const Arguments& args) {
  std::optional<std::string> profile, storage;
  bool json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if ((args[i] == "--profile" || args[i] == "--storage") && i + 1 < args.size()) {
      (args[i] == "--profile" ? profile : storage) = args[i + 1];
      ++i;
    } else {
      ui::ShowMessage(IDS_CMD_BAD_OPTION, args[i]);
      return Usage();
    }
  }
  if (profile.has_value() == storage.has_value()) return Usage();

  std::string name;
  if (storage) {
    name = *storage;
    // A file named by hand must be there; a profile's may not exist yet,
    // before its first exchange.
    if (!std::filesystem::exists(name)) {
      ui::ShowMessage(IDS_LOAD_STORAGE_FAILED, name);
      return 1;
    }
  } else {
    std::unique_ptr<HostProfile> host = HostProfile::Open(*profile);
    if (!host) return 1;
    name = host->StorageFileName();
    if (name.empty()) {
      ui::ShowMessage(IDS_NO_STORAGE_FILE);
      return 1;
    }
  }

  MessageList outgoing, incoming;
  std::string problem;
  if (!StorageFile::Peek(name, outgoing, incoming, problem)) {
    log::Line("storage file " + name + ": " + problem);
    ui::ShowMessage(IDS_LOAD_STORAGE_FAILED, name);
    return 1;
  }
  if (json) {
    PrintJson("outgoing", outgoing);
    PrintJson("incoming", incoming);
  } else {
    PrintTable("Outgoing", outgoing);
    PrintTable("Incoming", incoming);
  }
  return 0;
}

}  // namespace corvane::tools
