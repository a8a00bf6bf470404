/*
 * Declares one FixedRecordset per kind of workgroup row; its public members hold the current row's
 * columns, bound in the matching DoFieldExchange. GetDefaultSQL supplies the table. Workgroups,
 * users and the two message tables use fixed names. The recipient and attachment recordsets return
 * m_TableName, so the caller picks the sent or received table by setting it before Open.
 */
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "db/FixedRecordset.h"

// The seven recordsets over the eight workgroup tables.
namespace corvane::db {

// Names of the tables whose recordset takes its table at run time.
inline constexpr const char* kSentRecipients = "SentRecipients";
// Values for m_TableName of RecipientRecordset and AttachmentRecordset; the recordset queries
// whichever of these it is given.
inline constexpr const char* kSentAttachments = "SentAttachments";
inline constexpr const char* kReceivedRecipients = "ReceivedRecipients";
inline constexpr const char* kReceivedAttachments = "ReceivedAttachments";

class MessageRecordset : public FixedRecordset {
 public:
  using FixedRecordset::FixedRecordset;
  std::int32_t m_ID = 0;
  // Defaults to the time this recordset object was constructed, not the time a row is inserted.
  std::time_t m_SendTime = std::time(nullptr);
  std::string m_From;
  std::string m_Subject;
  std::string m_Body;  // long text

 protected:
  void DoFieldExchange(FieldExchange& fx) override;
};

class TXMessageRecordset final : public MessageRecordset {
 public:
  using MessageRecordset::MessageRecordset;

 protected:
  std::string GetDefaultSQL() const override { return "SentMessages"; }
};

class RXMessageRecordset final : public MessageRecordset {
 public:
  using MessageRecordset::MessageRecordset;

 protected:
  std::string GetDefaultSQL() const override { return "ReceivedMessages"; }
};

class RecipientRecordset final : public FixedRecordset {
 public:
  using FixedRecordset::FixedRecordset;
  std::int32_t m_ID = 0;
  std::string m_Name;
  std::string m_Address;
  // Bound through Short although the member is 32 bits wide.
  std::int32_t m_Type = 0;
  std::int32_t m_Message = 0;
  bool m_Read = false;
  // Must hold kSentRecipients or kReceivedRecipients before Open, since GetDefaultSQL returns it
  // as the table name.
  std::string m_TableName;

 protected:
  std::string GetDefaultSQL() const override { return m_TableName; }
  void DoFieldExchange(FieldExchange& fx) override;
};

class AttachmentRecordset final : public FixedRecordset {
 public:
  using FixedRecordset::FixedRecordset;
  std::int32_t m_ID = 0;
  std::int32_t m_Message = 0;
  std::string m_Filename;
  std::string m_DisplayName;
  Blob m_Data;
  // Must hold kSentAttachments or kReceivedAttachments before Open; GetDefaultSQL returns it
  // unchanged.
  std::string m_TableName;

 protected:
  std::string GetDefaultSQL() const override { return m_TableName; }
  void DoFieldExchange(FieldExchange& fx) override;
};

class WorkgroupRecordset final : public FixedRecordset {
 public:
  using FixedRecordset::FixedRecordset;
  std::int32_t m_ID = 0;
  std::string m_Name;
  std::string m_LoginName;
  std::string m_LoginPassword;
  std::string m_Address;

 protected:
  std::string GetDefaultSQL() const override { return "Workgroups"; }
  void DoFieldExchange(FieldExchange& fx) override;
};

class UserRecordset final : public FixedRecordset {
 public:
  using FixedRecordset::FixedRecordset;
  std::int32_t m_ID = 0;
  std::string m_Name;
  std::string m_Password;
  std::string m_Mailbox;
  bool m_Active = true;

 protected:
  std::string GetDefaultSQL() const override { return "Users"; }
  void DoFieldExchange(FieldExchange& fx) override;
};

}  // namespace corvane::db
