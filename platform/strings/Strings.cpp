#include "platform/strings/Strings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::strings {
namespace {

struct Entry {
  int id;
  std::string_view text;
};

// Kept sorted by number; a static_assert below checks it.
constexpr Entry kTable[] = {
    {IDS_SETTINGS_CAPTION, "Corvane Settings"},
    {IDS_SAVE_STORAGE_FAILED, "Could not save the file '%1'!"},
    {IDS_LOAD_STORAGE_FAILED, "Could not load the file '%1'!"},
    {IDS_STORAGE_DEFAULT_EXT, "dat"},
    {IDS_STORAGE_FILTER, "Data Files (*.dat) |*.dat|All Files (*.*)|*.*||"},
    {IDS_ATTACH_ERROR,
     "Error attaching file! Press OK to send the message without attachments. Press Cancel to "
     "stop the sending of this message. Selecting 'Link attachment to original file' in the "
     "Insert File dialog box may overcome this problem."},
    {IDS_NEED_STORAGE_FILENAME,
     "You must supply a storage filename for the service provider to keep important "
     "information!"},
    {IDS_NEED_HOST_ADDRESS, "You must supply a host address to send mail to!"},
    {IDS_WAIT_FOR_SESSIONS,
     "The server is still sending/receiving mail. Would you like to wait for it to finish (Yes) "
     "or terminate the service (No)?"},
    {IDS_REGISTRY_MAKER, "Tavrik"},
    {IDS_NO_STORAGE_FILE,
     "There is no storage file specified for the Corvane! You must enter a filename in the "
     "Storage tab of the property sheet for the service to work properly!"},
    {IDS_OPTIONS_NEXT_LOGON, "The new options will take effect next time you logon to the Corvane!"},
    {IDS_DIALUP_ENUM_FAILED, "Failed to get dial-up services!"},
    {IDS_DIALUP_ENUM_NO_MEMORY, "Out of memory getting dial-up services!"},
    {IDS_DIALUP_CONNECT_FAILED, "Failed to connect to the dial-up service '%1'!"},
    {IDS_DIALUP_PARAMS_FAILED, "Failed to get dial-up information for the service '%1'!"},
    {IDS_DIALUP_CONNECTIONS_FAILED, "Failed to get existing dial-up connections!"},
    {IDS_HANGUP_FAILED, "Failed to hang up!"},
    {IDS_ASK_DISCONNECT, "Disconnect from the dial-up service?"},
    {IDS_ASK_DISCONNECT_SHUTDOWN, "Disconnect from the dial-up service before shutting down?"},
    {IDS_MODEM_IN_USE,
     "The modem is being used by another Dial-Up Networking connection or another program. "
     "Disconnect the other connection or close the program and then try again again."},
    {IDS_CONNECTING_TO, "Connecting to %1"},
    {IDS_SAVE_PASSWORD_FAILED, "Failed to save password!"},
    {IDS_OPEN_DATASOURCE_FAILED, "Failed to open data source '%1'!"},
    {IDS_SELECT_USER, "You must select a user!"},
    {IDS_ENUM_DATASOURCES_FAILED, "Failed to enumerate data sources!"},
    {IDS_NEED_DATASOURCE,
     "You must specify the data source of the message store in the Host page of the property "
     "sheet for the service to work!"},
    {IDS_SEND_MESSAGE_FAILED, "Failed to send the message '%1'!"},
    {IDS_RECEIVE_MESSAGE_FAILED, "Failed to receive the message '%1'!"},
    {IDS_ATTACHMENT_TOO_BIG,
     "The attachment '%1' is too big! Press OK to send the message without the attachment. Press "
     "Cancel to stop sending."},
    {IDS_LOAD_ATTACHMENT_FAILED, "Failed to load received attachment '%1'!"},
    {IDS_ENTER_USER_PASSWORD, "Enter the password for the selected user."},
    {IDS_WRONG_PASSWORD, "The password that you entered is incorrect!"},
    {IDS_NO_USER_FOR_MACHINE,
     "No user is defined for this machine! You must make sure that there are users defined and "
     "that you have selected the user for this machine in the property sheet."},

    {IDS_NO_WORKGROUP, "Workgroup does not exist! Get the system administrator to make one."},
    {IDS_LOAD_WORKGROUP_FAILED, "Failed to load workgroup from database!"},
    {IDS_LOAD_USERS_FAILED, "Failed to load users from database!"},
    {IDS_DATA_TRUNCATED, "Data truncated."},
    {IDS_ROW_FETCH_ERROR, "Error retrieving a row: the driver reported an error in the row."},
    {IDS_NOT_OPEN, "The database connection is not open."},

    {IDS_LOAD_SENT_FAILED, "Failed to load sent messages from database!"},
    {IDS_LOAD_RECEIVED_MESSAGES_FAILED, "Failed to load received messages from the database!"},
    {IDS_LOAD_RECEIVED_MESSAGE_FAILED, "Failed to load received message from the database!"},
    {IDS_DELETE_MESSAGE_FAILED, "Failed to delete message from the database!"},

    {IDS_MIME_DATE_LINE, "Date: %1\r\n"},
    {IDS_MIME_FROM_LINE, "From: %1\r\n"},
    {IDS_MIME_SUBJECT_LINE, "Subject: %1\r\n"},
    {IDS_MIME_SENDER_LINE, "Sender: %1\r\n"},
    {IDS_MIME_TO_LINE, "To: %1\r\n"},
    {IDS_MIME_CC_LINE, "cc: %1\r\n"},
    {IDS_MIME_BCC_LINE, "Bcc: %1\r\n"},
    {IDS_MIME_VERSION_LINE, "MIME-Version: 1.0\r\n"},
    {IDS_MIME_MULTIPART_TYPE, "Content-Type: multipart/mixed"},
    {IDS_MIME_TEXT_TYPE, "Content-type: text/plain"},
    {IDS_MIME_CHARSET_ASCII, "charset=US-ASCII"},
    {IDS_MIME_ENCODING_7BIT, "Content-Transfer-Encoding: 7bit\r\n"},
    {IDS_MIME_BOUNDARY, "Tavrik-Boundary-part"},
    {IDS_MIME_ATTACHMENT_TYPE, "\r\nContent-type: application/octet-stream"},
    {IDS_MIME_ATTACHMENT_ENCODING, "\r\nContent-Transfer-Encoding: Quoted-printable\r\n"},
    {IDS_MIME_ACCESS_TYPE, "access-type=local-file;"},
    {IDS_MIME_CHARSET_UTF8, "charset=UTF-8"},
    {IDS_MIME_ENCODING_8BIT, "Content-Transfer-Encoding: 8bit\r\n"},
    {IDS_MIME_CMD_USAGE,
     "usage: corvane mime parse [--smtp] [--from ADDRESS] [--rcpt TYPE:ADDRESS]... FILE...\n"
     "       corvane mime compose [--uuencode] [--date RFC822-DATE] < message.json"},
    {IDS_MIME_CMD_CANNOT_READ, "Cannot read the file '%1'!"},
    {IDS_MIME_CMD_BAD_JSON, "The message description is not valid JSON: %1"},
    {IDS_MIME_CMD_BAD_RCPT,
     "The recipient '%1' is not of the form TYPE:ADDRESS with TYPE to, cc or bcc."},
    {IDS_MIME_CMD_LEFT_OUT, "The attachment '%1' could not be read and was left out."},
    {IDS_MIME_CMD_BAD_OPTION, "Unknown option or missing value: %1"},
    {IDS_MIME_CMD_BAD_ATTACHMENT,
     "The attachment '%1' needs either a path or base64 data."},

    {IDS_CMD_DB_CREATED, "Created an empty workgroup database in %1."},
    {IDS_CMD_DB_CREATE_FAILED, "Failed to create the workgroup database in %1!"},
    {IDS_CMD_FILE_EXISTS, "The file %1 exists already."},
    {IDS_CMD_FILE_MISSING, "The file %1 does not exist."},
};

constexpr bool IsSorted() {
  for (std::size_t i = 1; i < std::size(kTable); ++i)
    if (kTable[i - 1].id >= kTable[i].id) return false;
  return true;
}
static_assert(IsSorted(), "string table must be sorted by number without duplicates");

}  // namespace

std::string_view Text(int id) {
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                             [](const Entry& e, int wanted) { return e.id < wanted; });
  if (it == std::end(kTable) || it->id != id) return {};
  return it->text;
}

std::string Substitute(std::string_view text, std::string_view arg) {
  std::string out;
  out.reserve(text.size() + arg.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "%1") == 0) {
      out.append(arg);
      i += 2;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string Format(int id, std::string_view arg) { return Substitute(Text(id), arg); }

}  // namespace corvane::strings
