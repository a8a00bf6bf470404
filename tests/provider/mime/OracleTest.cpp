// The reader against Python's email package on real mail: Python's own test
// messages and messages in the shapes today's mailers send (mail/*.eml).
// mail_oracle.py computes the expected readings; see its header for the rules.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "provider/mime/MessageText.h"

namespace corvane::internet {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// As a POP3 server sends a stored message: every line ending in CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An LF gets a CR only when none comes before it, so lines already ending in CR LF stay
    // unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Drops the CR of each CR LF pair and trims blanks and line ends at both ends, so bodies compare
// equal whatever line endings and surrounding space each reader keeps; all-blank text gives an
// empty string.
std::string LfTrimmed(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  const auto first = out.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
}

// Hashes the attachment bytes to lower-case hex for comparison with the oracle's sha256;
// fromRawData wraps the buffer without copying it.
std::string Sha256(const Attachment& a) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(a.data.get()), static_cast<qsizetype>(a.size));
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Copies each matching file of a source folder into a per-process temporary folder with CR LF line
// ends, keeps the copies in sorted order, and deletes the folder on destruction. A .txt file
// counts only if its name starts with msg_.
class Corpus {
 public:
  explicit Corpus(const fs::path& source, const std::string& extension) {
    work_ = fs::temp_directory_path() / ("corvane-oracle-" + std::to_string(::getpid()) + "-" +
                                         source.filename().string());
    fs::create_directories(work_);
    for (const auto& entry : fs::directory_iterator(source)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(extension) || (extension == ".txt" && !name.starts_with("msg_"))) continue;
      const fs::path copy = work_ / name;
      std::ofstream(copy, std::ios::binary) << WithCrLf(ReadAll(entry.path()));
      files_.push_back(copy);
    }
    std::sort(files_.begin(), files_.end());
  }
  ~Corpus() { fs::remove_all(work_); }

  const std::vector<fs::path>& Files() const { return files_; }

  // The oracle's reading of every file, by path.
  std::map<std::string, QJsonObject> Expected() const {
    // Runs the oracle script once over all copies, putting each path in single quotes for the
    // shell; the script path comes from a build definition.
    std::string command = "/usr/bin/python3 '" CORVANE_MAIL_ORACLE "'";
    for (const fs::path& file : files_) command += " '" + file.string() + "'";
    std::map<std::string, QJsonObject> readings;
    FILE* pipe = popen(command.c_str(), "r");
    // If the script cannot be started the map stays empty, and the size check in ExpectAgreement
    // then fails.
    if (pipe == nullptr) return readings;
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    // Each output line is one JSON object whose file field names the copy it describes; a last
    // line without a newline is read up to the end of the output.
    for (std::size_t start = 0, end; start < output.size(); start = end + 1) {
      end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      const QJsonObject object =
          QJsonDocument::fromJson(QByteArray::fromStdString(output.substr(start, end - start))).object();
      readings[object.value("file").toString().toStdString()] = object;
    }
    return readings;
  }

 private:
  fs::path work_;
  std::vector<fs::path> files_;
};

// Compares each file's reading with the oracle's: body, attachment names and hashes in order,
// subject, date, and recipients as type, name and address in order. When the oracle gives null for
// a body, hash or date, that value is not compared.
void ExpectAgreement(const Corpus& corpus) {
  ASSERT_FALSE(corpus.Files().empty());
  const std::map<std::string, QJsonObject> expected = corpus.Expected();
  ASSERT_EQ(expected.size(), corpus.Files().size()) << "the oracle did not read every file";
  for (const fs::path& file : corpus.Files()) {
    SCOPED_TRACE(file.filename().string());
    const QJsonObject& want = expected.at(file.string());
    const ReadResult read = ReadPop3Text(ReadAll(file));
    const Message& got = *read.message;

    if (!want.value("body").isNull()) {
      EXPECT_EQ(LfTrimmed(got.body), LfTrimmed(want.value("body").toString().toStdString()));
    }

    const QJsonArray attachments = want.value("attachments").toArray();
    EXPECT_EQ(got.attachments.size(), static_cast<std::size_t>(attachments.size()));
    // The count mismatch is already reported, so the remaining checks for this file, subject and
    // recipients included, are skipped instead of pairing attachments wrongly.
    if (got.attachments.size() != static_cast<std::size_t>(attachments.size())) continue;
    auto it = got.attachments.begin();
    for (const QJsonValue& value : attachments) {
      const QJsonObject a = value.toObject();
      EXPECT_EQ((*it)->fileName, a.value("name").toString().toStdString());
      // Python does not keep the bytes of message/* parts as they came.
      if (!a.value("sha256").isNull()) {
        EXPECT_EQ(Sha256(**it), a.value("sha256").toString().toStdString());
      }
      ++it;
    }

    EXPECT_EQ(got.subject, want.value("subject").toString().toStdString());
    if (!want.value("date").isNull()) {
      // Both dates are compared as whole seconds since the epoch.
      EXPECT_EQ(static_cast<qint64>(got.date), want.value("date").toInteger());
    }

    std::vector<std::tuple<int, std::string, std::string>> gotRecipients, wantRecipients;
    for (const auto& r : got.recipients) gotRecipients.emplace_back(r->type, r->name, r->address);
    for (const QJsonValue& value : want.value("recipients").toArray()) {
      const QJsonArray r = value.toArray();
      wantRecipients.emplace_back(r[0].toInt(), r[1].toString().toStdString(), r[2].toString().toStdString());
    }
    EXPECT_EQ(gotRecipients, wantRecipients);
  }
}

// The source folders of both corpora come from build definitions.
TEST(RealMail, PythonEmailTestDataReadsAsPythonReadsIt) {
  ExpectAgreement(Corpus(CORVANE_PYTHON_EMAIL_DATA, ".txt"));
}

TEST(RealMail, TodaysMailerShapesReadAsPythonReadsThem) {
  ExpectAgreement(Corpus(CORVANE_MAIL_CORPUS, ".eml"));
}

}  // namespace
}  // namespace corvane::internet
