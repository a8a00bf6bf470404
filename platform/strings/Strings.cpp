/*
 * Keeps every text the program shows or sends in one compile-time table of number/text rows and
 * serves them by binary search. The rows live in a constexpr array, and a static_assert rejects
 * the build unless their numbers rise strictly, which is the order the lookup in Text depends on.
 * Text returns a view straight into that table. Substitute copies a text while replacing each "%1"
 * with one argument, and Format chains the two. Nothing is written after compilation, so the
 * functions need no set-up and no particular call order.
 */
#include "platform/strings/Strings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::strings {
namespace {

// One table row: an integer key and the text it stands for. As a plain aggregate of an int and a
// string_view, it can be built inside a constexpr array and read in constant expressions. The
// compile-time order check below needs that.
struct Entry {
  // Lookup key. Each row's id must be strictly greater than the previous row's. That ordering both
  // keeps lower_bound in Text correct and forbids two rows sharing one key.
  int id;
  // Views a string literal, and string literals have static storage duration, so a view returned
  // by Text stays valid for the whole run. The view covers exactly the characters between the
  // quotes, without the terminating null. That includes any "%1" placeholder and, for protocol
  // lines, their own "\r\n" endings.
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

    {IDS_SMTP_HELO, "HELO %1\r\n"},
    {IDS_SMTP_MAIL_FROM, "MAIL FROM:<%1>\r\n"},
    {IDS_SMTP_RCPT_TO, "RCPT TO:<%1>\r\n"},
    {IDS_SMTP_DATA, "DATA\r\n"},
    {IDS_SMTP_RSET, "RSET\r\n"},
    {IDS_SMTP_QUIT, "QUIT\r\n"},
    {IDS_SMTP_EHLO, "EHLO %1\r\n"},
    {IDS_SMTP_STARTTLS, "STARTTLS\r\n"},
    {IDS_SMTP_AUTH, "AUTH %1\r\n"},
    {IDS_SMTP_GREETING, "220 Tavrik Internet service ready\r\n"},
    {IDS_SMTP_HELO_REPLY, "250 Tavrik \r\n"},
    {IDS_SMTP_OK, "250 OK\r\n"},
    {IDS_SMTP_START_INPUT, "354 Start Mail Input\r\n"},
    {IDS_SMTP_NO_SUCH_USER, "550 No such user here\r\n"},
    {IDS_SMTP_CLOSING, "221 Internet Service closing transmission channel\r\n"},
    {IDS_SMTP_BAD_SEQUENCE, "503 Bad sequence of commands\r\n"},
    {IDS_SMTP_UNRECOGNIZED, "500 Syntax error, command unrecognized\r\n"},
    {IDS_SMTP_LINE_TOO_LONG, "500 Line too long\r\n"},
    {IDS_SMTP_SYNTAX_ERROR, "501 Syntax error in parameters or arguments\r\n"},
    {IDS_SMTP_TOO_MANY_RECIPIENTS, "452 Too many recipients\r\n"},
    {IDS_SMTP_TOO_BIG, "552 Message size exceeds fixed maximum message size\r\n"},
    {IDS_SMTP_NO_RECIPIENTS, "554 No valid recipients\r\n"},
    {IDS_SMTP_LOCAL_ERROR, "451 Requested action aborted: local error in processing\r\n"},
    {IDS_SMTP_BUSY, "421 Tavrik Too many connections, closing transmission channel\r\n"},
    {IDS_SMTP_TIMEOUT, "421 Tavrik Timeout, closing transmission channel\r\n"},
    {IDS_SMTP_EHLO_STARTTLS_REPLY, "250-Tavrik \r\n250 STARTTLS\r\n"},
    {IDS_SMTP_READY_FOR_TLS, "220 Ready to start TLS\r\n"},
    {IDS_SMTP_UNSAFE_ADDRESS,
     "The message '%1' was not sent: one of its addresses contains a line break or an angle "
     "bracket. It stays in the outgoing queue."},
    {IDS_SMTP_ATTACHMENT_LEFT_OUT,
     "The attachment '%1' could not be read; the message was sent without it!"},
    {IDS_SMTP_MESSAGE_REFUSED,
     "The mail host refused a message; it was taken out of the outgoing queue and not sent:\n%1"},
    {IDS_SMTP_RECIPIENTS_REFUSED,
     "The mail host refused some recipients of a message; it was sent to the others only:\n%1"},
    {IDS_SMTP_MESSAGE_DEFERRED,
     "The mail host cannot take a message now; it stays in the outgoing queue for the next "
     "exchange:\n%1"},
    {IDS_SMTP_HOST_REFUSED,
     "The mail host refused the session; no further message was sent:\n%1"},
    {IDS_SMTP_HOST_CLOSING,
     "The mail host ended the session; the messages not yet sent stay in the outgoing queue:\n%1"},
    {IDS_SMTP_NOTHING_SENT,
     "%1\nNo message was sent; the messages stay in the outgoing queue."},
    {IDS_SMTP_NO_STARTTLS,
     "The mail host '%1' does not offer STARTTLS, which the Security setting asks for; the "
     "session was ended before anything was sent in plain text."},
    {IDS_SMTP_STARTTLS_REFUSED, "The mail host '%1' refused STARTTLS:"},
    {IDS_SMTP_AUTH_FAILED, "The mail host '%1' did not accept the login:"},
    {IDS_SMTP_OVER_SIZE_LIMIT, "larger than the %1 bytes the mail host takes; not sent"},

    {IDS_POP3_USER, "USER"},
    {IDS_POP3_PASS, "PASS"},
    {IDS_POP3_LIST, "LIST\r\n"},
    {IDS_POP3_RETR, "RETR"},
    {IDS_POP3_DELE, "DELE"},
    {IDS_POP3_RSET, "RSET\r\n"},
    {IDS_POP3_QUIT, "QUIT\r\n"},
    {IDS_POP3_CAPA, "CAPA\r\n"},
    {IDS_POP3_STLS, "STLS\r\n"},
    {IDS_POP3_AUTH, "AUTH"},
    {IDS_POP3_ACCESS_FAILED,
     "Failed to gain access to the POP3 server for hostname '%1'! Please check that you have "
     "entered a valid hostname and password."},
    {IDS_POP3_MESSAGE_TOO_BIG,
     "A message on the POP3 server '%1' is larger than the largest message accepted; it was "
     "left on the server."},
    {IDS_POP3_DELE_REFUSED,
     "The POP3 server refused to delete a message that was received; it stays on the server "
     "and will be received again:\n%1"},
    {IDS_POP3_QUIT_UNCONFIRMED,
     "The POP3 server '%1' did not confirm the end of the session, so the messages received "
     "may not have been deleted there and may be received again."},
    {IDS_POP3_NO_STLS,
     "The POP3 server '%1' does not offer STLS, so the session was ended before the login was "
     "sent. Ask the provider for the secure port, or set Security in the section Host to 2 for "
     "TLS from the first byte."},
    {IDS_POP3_AUTH_FAILED, "The POP3 server refused the login:\n%1"},
    {IDS_POP3_HOST_REFUSED, "The POP3 server refused the session:\n%1"},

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
    {IDS_MIME_ENCODING_QP, "Content-Transfer-Encoding: quoted-printable\r\n"},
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

    {IDS_TLS_CERTIFICATE_REFUSED,
     "The certificate of a mail host was refused, and the session was ended before anything "
     "was sent. Host, reason and the certificate's SHA-256 fingerprint (which "
     "CertificateFingerprint in the section Host can accept):\n%1"},
    {IDS_TLS_HANDSHAKE_FAILED,
     "No secure connection could be made with a mail host, and the session was ended before "
     "anything was sent. Host and reason:\n%1"},
    {IDS_TLS_REASON_EXPIRED, "the certificate has expired"},
    {IDS_TLS_REASON_NOT_YET_VALID, "the certificate is not valid yet"},
    {IDS_TLS_REASON_WRONG_NAME, "the certificate was issued for another host name"},
    {IDS_TLS_REASON_UNTRUSTED, "the certificate's issuer is not trusted"},
    {IDS_TLS_REASON_REVOKED, "the certificate has been revoked"},
    {IDS_TLS_REASON_NOT_PINNED, "the certificate is not the one CertificateFingerprint names"},

    {IDS_SASL_UNKNOWN_SETTING,
     "The authentication method set for the mail host '%1' is not PLAIN, LOGIN or XOAUTH2; "
     "no credentials were sent."},
    {IDS_SASL_NOT_OFFERED,
     "The mail host '%1' does not offer the authentication method that can be used; no "
     "credentials were sent."},
    {IDS_SASL_NEEDS_TLS,
     "The mail host '%1' would have the password sent without encryption; it was not sent. "
     "Set Security to STARTTLS or TLS."},
    {IDS_SASL_NO_TOKEN_COMMAND,
     "Authentication with the mail host '%1' by XOAUTH2 needs a token command, and none is "
     "set."},
    {IDS_TOKEN_START_FAILED, "The token command could not be started."},
    {IDS_TOKEN_TIMED_OUT, "The token command gave no token in time (%1 s); it was stopped."},
    {IDS_TOKEN_FAILED, "The token command failed (exit status %1); no token was sent."},
    {IDS_TOKEN_EMPTY, "The token command wrote no token."},
    {IDS_TOKEN_TOO_LONG, "The token command wrote more than a token; it was not used."},

    {IDS_CONNECT_TO_CAPTION, "Connect To"},
    {IDS_CONNECT_USER_LABEL, "&User name"},
    {IDS_CONNECT_PASSWORD_LABEL, "&Password"},
    {IDS_CONNECT_SAVE_PASSWORD, "&Save Password"},
    {IDS_CONNECT_BUTTON, "&Connect"},
    {IDS_CONNECT_CANCEL_BUTTON, "Cance&l"},
    {IDS_CONNECTING_CAPTION, "Connecting..."},
    {IDS_CONNECTING_STATUS, "Status:"},
    {IDS_CONNECTING_CANCEL_BUTTON, "&Cancel"},
    {IDS_STATUS_INITIALISING, "Status: Initialising Modem..."},
    {IDS_STATUS_DIALING, "Status: Dialing..."},
    {IDS_STATUS_VERIFYING, "Status: Verifying user name and password..."},
    {IDS_DIALUP_HEADLESS,
     "No display: dialling '%1' with its stored user name and password, as for a silent "
     "connection."},

    {IDS_ENTER_INTEGER, "Please enter an integer."},
    {IDS_ENTER_INTEGER_RANGE, "Please enter an integer between %1 and %2."},
    {IDS_ENTER_MAX_CHARS, "Please enter no more than %1 characters."},
    {IDS_PHONEBOOK_NEED_NAME, "You must give the connection a name!"},
    {IDS_PHONEBOOK_NAME_TAKEN, "The phonebook already has a connection named '%1'!"},
    {IDS_PHONEBOOK_WRITE_FAILED, "Could not write the phonebook '%1'!"},
    {IDS_NO_DISPLAY_FOR_SHEET, "The settings cannot be shown: there is no display."},
    {IDS_SECURITY_NEED_TOKEN_COMMAND, "An XOAUTH2 logon needs a token command that prints a fresh access token!"},
    {IDS_SECURITY_BAD_FINGERPRINT, "The certificate fingerprint must be the 64 hexadecimal digits of a SHA-256 fingerprint (colons and blanks may separate them)!"},
    {IDS_SECURITY_TEST_PASSED, "The connection to %1 works."},
    {IDS_SECURITY_TEST_FAILED, "The connection to %1 failed."},
    {IDS_STORAGE_IN_USE,
     "The storage file '%1' is being used by another Corvane process! Only one process at a time "
     "can use a storage file."},

    {IDS_ADMIN_TITLE, "Corvane Administrator"},
    {IDS_ADMIN_ABOUT_CAPTION, "About Administrator"},
    {IDS_ADMIN_ABOUT_VERSION, "Corvane Administrator Version 1.0"},
    {IDS_ADMIN_READY, "Ready"},
    {IDS_ADMIN_HELP_CAPTION, "Administrator Help"},
    {IDS_ADMIN_HELP_TEXT,
     "The list on the left holds the users of the workgroup; the pane on the right shows the "
     "selected user and how many users are active.\n\n"
     "New User (Ctrl+N, Insert, or a double-click below the last user) adds a user. Edit User "
     "(Ctrl+E, Enter, or a double-click on a user) changes the selected user's name, mailbox, "
     "password and activity. Delete Users (Ctrl+D or Delete) removes the selected users after "
     "asking. Active (Ctrl+A) takes the selected user in or out of the mail exchange. Edit "
     "Workgroup (Ctrl+W) changes the workgroup's name, its login at the Internet provider and "
     "its Internet address.\n\n"
     "Every change is written to the workgroup database at once."},
    {IDS_ADMIN_LIST_WHATS_THIS,
     "The users of the workgroup, sorted by name. Select several with Shift or Ctrl; the right "
     "mouse button opens a menu of the user commands."},
    {IDS_ADMIN_VIEW_WHATS_THIS,
     "The name, mailbox and activity of the selected user, and the number of active users in "
     "the workgroup."},
    {IDS_ADMIN_NEED_DATASOURCE, "You must supply the name of a data source!"},
    {IDS_ADMIN_OPEN_FAILED, "Failed to open database!"},
    {IDS_ADMIN_ADD_USER_FAILED, "Failed to add the user '%1' to the database!"},
    {IDS_ADMIN_SAVE_USER_FAILED, "Failed to save the user '%1' to the database!"},
    {IDS_ADMIN_DELETE_USER_FAILED, "Failed to delete the user '%1' from the database!"},
    {IDS_ADMIN_CONFIRM_DELETE, "Are you sure you wish to delete the selected users?"},
    {IDS_ADMIN_SAVE_WORKGROUP_FAILED, "Failed to save the workgroup '%1' to the database!"},
    {IDS_ADMIN_NEED_USER_NAME, "You must supply a name for the user!"},
    {IDS_ADMIN_NEED_MAILBOX, "You must supply a mailbox name for the user!"},
    {IDS_ADMIN_PASSWORD_TOO_SHORT, "You must supply a password of six characters or more!"},
    {IDS_ADMIN_PASSWORD_MISMATCH,
     "The password verification differs from the password. Please reenter one or both of "
     "these!"},
    {IDS_ADMIN_NEED_WORKGROUP_NAME, "Must supply a name for the workgroup!"},
    {IDS_ADMIN_NEED_LOGIN_NAME, "You must supply a login name!"},
    {IDS_ADMIN_NEED_LOGIN_PASSWORD, "You must supply a login password!"},
    {IDS_ADMIN_NEED_ADDRESS, "You must supply a workgroup address!"},
    {IDS_ADMIN_TEXT_TOO_LONG, "The %1 may hold at most 255 characters!"},
    {IDS_ADMIN_MENU_FILE, "&File"},
    {IDS_ADMIN_MENU_EXIT, "E&xit"},
    {IDS_ADMIN_MENU_EDIT, "&Edit"},
    {IDS_ADMIN_MENU_VIEW, "&View"},
    {IDS_ADMIN_MENU_TOOLBAR, "&Toolbar"},
    {IDS_ADMIN_MENU_STATUS_BAR, "&Status Bar"},
    {IDS_ADMIN_MENU_HELP, "&Help"},
    {IDS_ADMIN_MENU_HELP_TOPICS, "&Help Topics"},
    {IDS_ADMIN_MENU_ABOUT, "&About Administrator..."},
    {IDS_ADMIN_CMD_EDIT_WORKGROUP, "Edit &Workgroup..."},
    {IDS_ADMIN_CMD_NEW_USER, "&New User..."},
    {IDS_ADMIN_CMD_EDIT_USER, "&Edit User..."},
    {IDS_ADMIN_CMD_DELETE_USERS, "&Delete Users"},
    {IDS_ADMIN_CMD_ACTIVE, "Active"},
    {IDS_ADMIN_POPUP_ACTIVE, "&Active"},
    {IDS_ADMIN_PROMPT_EDIT_WORKGROUP, "Edit the workgroup details"},
    {IDS_ADMIN_PROMPT_NEW_USER, "Create a new user"},
    {IDS_ADMIN_PROMPT_EDIT_USER, "Edit the selected user"},
    {IDS_ADMIN_PROMPT_DELETE_USERS, "Delete the selected users"},
    {IDS_ADMIN_PROMPT_EXIT, "Quit the application"},
    {IDS_ADMIN_PROMPT_TOOLBAR, "Show or hide the toolbar"},
    {IDS_ADMIN_PROMPT_STATUS_BAR, "Show or hide the status bar"},
    {IDS_ADMIN_PROMPT_HELP_TOPICS, "List Help topics"},
    {IDS_ADMIN_PROMPT_ABOUT, "Display program information and version number"},
    {IDS_ADMIN_TIP_NEW_USER, "New User"},
    {IDS_ADMIN_TIP_EDIT_USER, "Edit User"},
    {IDS_ADMIN_TIP_DELETE_USERS, "Delete Users"},
    {IDS_ADMIN_INDICATOR_CAPS, "CAP"},
    {IDS_ADMIN_INDICATOR_NUM, "NUM"},
    {IDS_ADMIN_INDICATOR_SCROLL, "SCRL"},
    {IDS_ADMIN_VIEW_NAME, "Name:"},
    {IDS_ADMIN_VIEW_MAILBOX, "Mailbox:"},
    {IDS_ADMIN_VIEW_ACTIVE, "Active:"},
    {IDS_ADMIN_VIEW_TOTAL, "Total Active Users:"},
    {IDS_ADMIN_YES, "Yes"},
    {IDS_ADMIN_NO, "No"},
    {IDS_ADMIN_USER_CAPTION, "User"},
    {IDS_ADMIN_LABEL_NAME, "&Name"},
    {IDS_ADMIN_LABEL_MAILBOX, "&Mailbox"},
    {IDS_ADMIN_LABEL_ACTIVE, "&Active"},
    {IDS_ADMIN_CHANGE_PASSWORD_BUTTON, "Change &Password..."},
    {IDS_ADMIN_OK, "OK"},
    {IDS_ADMIN_CANCEL, "Cancel"},
    {IDS_ADMIN_PASSWORD_CAPTION, "Change Password"},
    {IDS_ADMIN_LABEL_PASSWORD, "&Password"},
    {IDS_ADMIN_LABEL_VERIFY, "&Verify"},
    {IDS_ADMIN_OK_KEY, "&OK"},
    {IDS_ADMIN_CANCEL_KEY, "&Cancel"},
    {IDS_ADMIN_WORKGROUP_CAPTION, "Workgroup"},
    {IDS_ADMIN_PAGE_NAME, "Name"},
    {IDS_ADMIN_PAGE_ADDRESS, "Address"},
    {IDS_ADMIN_NAME_PAGE_TEXT,
     "Enter the name of your workgroup. This can be anything you like and is used to identify "
     "your mail database."},
    {IDS_ADMIN_LABEL_LOGIN_NAME, "&Login Name"},
    {IDS_ADMIN_LABEL_LOGIN_PASSWORD, "Login &Password"},
    {IDS_ADMIN_LABEL_ADDRESS, "&Address"},
    {IDS_ADMIN_ADDRESS_PAGE_TEXT,
     "Enter the login name and password with which your workgroup logs in to its dial-up "
     "service, and the Internet node address of your workgroup, for example "
     "office.example.com. Every user's mail address is the mailbox, an at sign and this "
     "address."},
    {IDS_ADMIN_NO_SUCH_USER, "There is no user '%1'!"},
    {IDS_ADMIN_SEVERAL_USERS, "More than one user matches '%1'! Choose the user by its ID."},
    {IDS_ADMIN_MAILBOX_NOT_ADDRESS,
     "A mailbox may hold only the letters A to Z and a to z, digits, the characters "
     "! # $ % & ' * + - / = ? ^ _ ` { | } ~ and single dots between them!"},
    {IDS_ADMIN_MAILBOX_TAKEN,
     "Another user already has the mailbox '%1'! Mailboxes that differ only in letter case "
     "are the same address."},

    {IDS_SETUP_TITLE, "Corvane Setup"},
    {IDS_SETUP_PAGE_WELCOME, "Welcome"},
    {IDS_SETUP_PAGE_DATABASE, "Database"},
    {IDS_SETUP_PAGE_WORKGROUP, "Workgroup"},
    {IDS_SETUP_PAGE_USER, "User"},
    {IDS_SETUP_PAGE_MODEM, "Modem"},
    {IDS_SETUP_PAGE_HOST, "Host Information"},
    {IDS_SETUP_PAGE_ATTACHMENTS, "Attachments"},
    {IDS_SETUP_PAGE_CONNECTION, "Connection"},
    {IDS_SETUP_BACKDROP_TITLE, "Workgroup Corvane Setup"},
    {IDS_SETUP_CONNECTION_INTRO,
     "The Corvane lets you choose when and how often to make a connection to the Internet in "
     "order to send and receive mail. Choose the relevant settings and press %1."},
    {IDS_SETUP_DATABASE_DEFAULT_EXT, "mdb"},
    {IDS_SETUP_DATABASE_FILTER, "MDB Files (*.mdb)|*.mdb|All Files (*.*)|*.*||"},
    {IDS_SETUP_NEED_USER_NAME, "You must supply a user name!"},
    {IDS_SETUP_NEED_MAILBOX, "You must supply a mailbox name!"},
    {IDS_SETUP_NEED_HOST_NAME, "You must supply a host name!"},
    {IDS_SETUP_NEED_HOST_PASSWORD, "You must supply a host password!"},
    {IDS_SETUP_NEED_HOST_ADDRESS, "You must supply a host address!"},
    {IDS_SETUP_NEED_DATASOURCE, "You must supply a data source name!"},
    {IDS_SETUP_NEED_DATABASE_FILE, "You must supply a valid filename for the database file!"},
    {IDS_SETUP_BAD_DATABASE_FILE,
     "The filename specified is invalid. Either the directory does not exist or you do not have "
     "sufficient rights to create a file in the specified directory."},
    {IDS_SETUP_NOT_WORKGROUP_DATABASE,
     "The specified data source name does not represent a valid workgroup database. Specify a "
     "new data source name and select the workgroup MDB database file."},
    {IDS_SETUP_DIALUP_FAILED, "Failed to get dial up services!"},
    {IDS_SETUP_DIALUP_NO_MEMORY, "Insufficient memory to get dial up services!"},

    {IDS_SETUP_INSTALLED,
     "The Corvane has been successfully installed. Start up Microsoft Exchange and add the "
     "service by selecting Services from the Tools menu."},
    {IDS_SETUP_FAILED, "The SMTP Mail gateway Installation failed. It failed for the following reason:\n%1"},
    {IDS_SETUP_REASON_REGISTRATION_FILE, "Failed to copy the registration file CRVTV32.REG."},
    {IDS_SETUP_REASON_PROVIDER_LIBRARY,
     "Failed to copy the file CRVTV32.DLL. This may because an existing DLL of the same name is "
     "already in use, or because you do not have access to copy the file, or you have "
     "insufficient disk space."},
    {IDS_SETUP_REASON_REGISTER,
     "The setup program failed to register the CRVTV32.DLL component object with the operating "
     "system."},
    {IDS_SETUP_UNDOCUMENTED_ERROR, "Undocumented error"},
    {IDS_SETUP_WRITE_FAILED, "Failed to write"},
    {IDS_SETUP_UNATTENDED_USAGE,
     "usage: crvsetup --unattended [--answers FILE] [--OPTION VALUE]...\n"
     "OPTION: data-source message-file login-name login-password address user-name mailbox\n"
     "        modem (0: this machine has the modem, 1: it uses the LAN database)\n"
     "        server-address server-type dial-up attachments connect-option connect-freq\n"
     "        connect-at-startup prefix source\n"
     "An answers file is an INI file with the same names in its [Answers] section;\n"
     "options given on the command line win."},
    {IDS_SETUP_NO_WINDOWS,
     "The setup wizard cannot be shown: there is no display. Run crvsetup --unattended."},

    {IDS_ODBC_OPEN_FAILED, "Failed to open the workgroup database!"},
    {IDS_ODBC_LOAD_WORKGROUP_FAILED, "Failed to load the workgroup!"},
    {IDS_ODBC_LOAD_USERS_FAILED, "Failed to load user table!"},
    {IDS_ODBC_LOCATE_FAILED, "Failed to locate data sources"},

    {IDS_CMD_DB_CREATED, "Created an empty workgroup database in %1."},
    {IDS_CMD_DB_CREATE_FAILED, "Failed to create the workgroup database in %1!"},
    {IDS_CMD_FILE_EXISTS, "The file %1 exists already."},
    {IDS_CMD_FILE_MISSING, "The file %1 does not exist."},
    {IDS_CMD_DB_UPGRADED, "Upgraded the workgroup database in %1: message bodies are kept whole now."},
    {IDS_CMD_DB_UP_TO_DATE, "The workgroup database in %1 is up to date."},
    {IDS_CMD_DB_NOTHING_ENFORCED,
     "The workgroup database in %1 needs no change: SQLite never held message bodies to 255 characters."},
    {IDS_CMD_DB_UPGRADE_FAILED, "Failed to upgrade the workgroup database in %1!"},
    {IDS_CMD_SENDMAIL_USAGE,
     "usage: corvane sendmail [-t] [-i] [-oi] [-f ADDRESS] [--profile NAME | --maildir DIR]\n"
     "                        [--] [ADDRESS...]\n"
     "Reads a message from standard input and puts it into the outbox for the provider.\n"
     "  -t          take the recipients from To, Cc and Bcc too (Bcc is removed from the text)\n"
     "  -i, -oi     a line with a lone \".\" does not end the message\n"
     "  -f ADDRESS  the envelope sender\n"
     "  --profile   the profile whose mailbox folder takes the message (default $CORVANE_PROFILE)\n"
     "  --maildir   the mailbox folder itself; without either, $MAILDIR, else ~/Maildir\n"
     "The message goes into the .Outbox folder of the mailbox folder.\n"
     "Other sendmail options (-oem, -odb, -F NAME, -B TYPE, -N DSN, -v) are accepted and ignored."},
    {IDS_CMD_SEND_USAGE,
     "usage: corvane send --to ADDRESS [--to ADDRESS]... [--cc ADDRESS]... [--bcc ADDRESS]...\n"
     "                    --subject TEXT [--attach FILE]... [--body-file FILE|-]\n"
     "                    [--profile NAME | --maildir DIR]\n"
     "Puts a new message into the outbox for the provider; the exit code is sendmail's."},
    {IDS_CMD_QUEUE_USAGE, "usage: corvane queue (--profile NAME | --storage FILE) [--json]"},
    {IDS_CMD_BAD_OPTION, "Unknown or incomplete option '%1'."},
    {IDS_CMD_NO_RECIPIENTS, "No recipient addresses found!"},
    {IDS_CMD_BAD_ADDRESS, "The address '%1' cannot be used!"},
    {IDS_CMD_MODE_UNSUPPORTED, "The mode %1 is not supported; only messages can be submitted."},
    {IDS_CMD_CANNOT_READ_INPUT, "Cannot read the message from standard input!"},
    {IDS_CMD_FOLDER_FAILED, "Cannot create the mail folder %1!"},
    {IDS_CMD_WRITE_FAILED, "Cannot write the message into %1!"},
    {IDS_CMD_FILE_TOO_BIG, "The file '%1' is too big to attach (4 GB at most)!"},
    {IDS_CMD_PROFILE_USAGE,
     "usage: corvane profile create NAME [--ui] [--set KEY=VALUE]...\n"
     "       corvane profile configure NAME --ui [--set KEY=VALUE]...\n"
     "       corvane profile configure NAME --set KEY=VALUE [--set KEY=VALUE]...\n"
     "       corvane profile show NAME\n"
     "       corvane profile list\n"
     "KEY: ConnectOption ConnectFreq Filename HostAddress DialUpName AttachmentOptions\n"
     "     ConnectAtStartup HangUpMinutes PromptBeforeDisconnect AutoDisconnect\n"
     "     SilentConnection SMTPOnly UserID UseModem DataSourceName MailboxFolder"},
    {IDS_CMD_PROFILE_BAD_NAME, "'%1' cannot be the name of a profile!"},
    {IDS_CMD_PROFILE_MISSING, "There is no profile '%1'!"},
    {IDS_CMD_PROFILE_EXISTS, "The profile '%1' exists already."},
    {IDS_CMD_PROFILE_UNREADABLE, "Cannot read the profile %1!"},
    {IDS_CMD_PROFILE_NO_PROVIDER, "The profile '%1' has no Corvane service!"},
    {IDS_CMD_PROFILE_UNKNOWN_SETTING, "There is no setting '%1'."},
    {IDS_CMD_PROFILE_BAD_VALUE, "The value in '%1' is not valid for that setting!"},
    {IDS_CMD_PROFILE_SAVE_FAILED, "Cannot save the profile %1!"},
    {IDS_CMD_PROFILE_SERVICE_FAILED, "The Corvane service did not accept the profile's settings (error %1)!"},
    {IDS_CMD_RUN_USAGE, "usage: corvane run [--profile NAME] [--once] [--ui]"},
    {IDS_CMD_NO_PROVIDER_LIBRARY, "The transport provider library '%1' cannot be found!"},
    {IDS_CMD_LOGON_FAILED, "The provider could not log on with the profile '%1'!"},
    {IDS_CMD_STATUS_USAGE, "usage: corvane status [--profile NAME]"},
};

// Compares neighbouring rows so that the static_assert below can evaluate the table's order at
// compile time, which is why it must be constexpr. A one-row table would count as sorted, because
// the loop body would never run.
constexpr bool IsSorted() {
  // Starting at 1 pairs every row with its predecessor, so N rows take N-1 comparisons. For
  // example, ids 10, 20, 20 fail at i = 2 because 20 >= 20, and ids 10, 30, 20 fail there because
  // 30 >= 20.
  for (std::size_t i = 1; i < std::size(kTable); ++i)
    if (kTable[i - 1].id >= kTable[i].id) return false;
  // Reached only when no neighbouring pair was equal or descending. By transitivity, that means
  // the whole table is strictly increasing.
  return true;
}
// Turns a misplaced or repeated row into a build error instead of a silent lookup miss.
// lower_bound in Text needs ascending keys; with a descending pair it can step past the wanted
// row. With a repeated id, it lands on the first of the pair, so the second text could never be
// returned.
static_assert(IsSorted(), "string table must be sorted by number without duplicates");

}  // namespace

// Finds the row by binary search over kTable, taking about log2 of the row count in comparisons
// instead of a linear scan. The result is a non-owning view into the static table. If the id is
// below the first key, above the last, or in a gap between keys, the result is empty. Every row in
// kTable has non-empty text, so an empty result always means the id has no row.
std::string_view Text(int id) {
  // With a comparator of the form (element, value), lower_bound returns the first row whose id is
  // not less than the wanted one. With keys 10, 20, 30: id 20 lands on the second row, 25 on the
  // third, and 40 on end(). The lambda takes the Entry first and the int second, matching the
  // argument order lower_bound uses.
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                             [](const Entry& e, int wanted) { return e.id < wanted; });
  // Both tests are needed. end() means the id exceeds every key, and a mismatch means the id fell
  // into a gap, as 25 landing on the row for 30 above. Either way a default-constructed view comes
  // back, with size 0 and a null data(). It must therefore not be handed on as a C string.
  if (it == std::end(kTable) || it->id != id) return {};
  // No copy is made: the view points into the literal held by the matching row.
  return it->text;
}

// Walks text once from left to right, building a new string in which each "%1" becomes arg. A
// match moves i past both placeholder characters, and the output is only ever appended to, never
// read back. So an arg that itself contains "%1" appears literally in the result. Only the exact
// two-character sequence "%1" is recognised; "%2", "%%" or a lone "%" at the end are copied
// through unchanged.
std::string Substitute(std::string_view text, std::string_view arg) {
  // Fresh result buffer. An empty text gives an empty result whatever arg holds, which is how
  // Format ends up returning an empty string for an unknown id.
  std::string out;
  // Exact when the text holds one placeholder, leaving two spare characters, since each "%1" adds
  // arg.size() and drops 2. For example, "Connecting to %1" (16 characters) with arg "hostname"
  // (8) reserves 24 and ends at 22. With several placeholders and a long arg, the string grows
  // past this as needed.
  out.reserve(text.size() + arg.size());
  // i advances inside the body rather than in the loop header, because a match consumes two
  // characters and a plain copy consumes one.
  for (std::size_t i = 0; i < text.size();) {
    // compare(i, 2, ...) clamps the length to what remains. At the last character it compares a
    // one-character tail with "%1" and reports a mismatch instead of reading past the end. The
    // loop condition keeps i below size(), so the position is always in range and this call cannot
    // throw out_of_range.
    if (text.compare(i, 2, "%1") == 0) {
      // arg is appended as given. An empty arg just deletes the placeholder: "Connecting to %1"
      // with arg "" becomes "Connecting to " with its trailing space.
      out.append(arg);
      // Skips both placeholder characters. For "%%1", the first "%" goes through the else branch,
      // since "%%" is not "%1". The match then happens here, giving "%" followed by arg.
      i += 2;
    } else {
      // Any other byte is copied one at a time, including the bytes of multi-byte UTF-8 sequences.
      // A "%" byte can only be ASCII in UTF-8, never part of a longer sequence, so matching byte
      // by byte cannot split or misread a character.
      out.push_back(text[i++]);
    }
  }
  // Returned by value. The caller owns the result, and it no longer refers to text or arg, so
  // either may be a temporary.
  return out;
}

// Looks up the text, then substitutes. An unknown id gives an empty string. A text without "%1"
// comes back as a plain copy with arg unused.
std::string Format(int id, std::string_view arg) { return Substitute(Text(id), arg); }

}  // namespace corvane::strings
