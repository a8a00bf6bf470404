/*
 * Each DoFieldExchange names its table's columns and the members that hold them, in the fixed
 * order the base uses to list, fetch and write them. ID comes first in every one, because the base
 * takes the first bound column as the key and writes an added row's key back into it.
 */
#include "db/Recordsets.h"

namespace corvane::db {

void MessageRecordset::DoFieldExchange(FieldExchange& fx) {
  fx.Long("ID", m_ID);
  fx.DateTime("Send Time", m_SendTime);
  fx.Text("From", m_From);
  fx.Text("Subject", m_Subject);
  // Long text, read whole in pieces; a value too large to hold leaves the member empty and sets
  // LongDataUnreachable.
  fx.LongText("Body", m_Body);
}

void RecipientRecordset::DoFieldExchange(FieldExchange& fx) {
  fx.Long("ID", m_ID);
  fx.Text("Name", m_Name);
  fx.Text("Address", m_Address);
  fx.Short("Type", m_Type);
  fx.Long("Message", m_Message);
  fx.Bool("Read", m_Read);
}

void AttachmentRecordset::DoFieldExchange(FieldExchange& fx) {
  fx.Long("ID", m_ID);
  fx.Long("Message", m_Message);
  fx.Text("Filename", m_Filename);
  fx.Text("Display Name", m_DisplayName);
  fx.LongBinary("Data", m_Data);
}

void WorkgroupRecordset::DoFieldExchange(FieldExchange& fx) {
  fx.Long("ID", m_ID);
  fx.Text("Name", m_Name);
  fx.Text("Login Name", m_LoginName);
  fx.Text("Login Password", m_LoginPassword);
  fx.Text("Address", m_Address);
}

void UserRecordset::DoFieldExchange(FieldExchange& fx) {
  fx.Long("ID", m_ID);
  fx.Text("Name", m_Name);
  fx.Text("Password", m_Password);
  fx.Text("Mailbox", m_Mailbox);
  fx.Bool("Active", m_Active);
}

}  // namespace corvane::db
