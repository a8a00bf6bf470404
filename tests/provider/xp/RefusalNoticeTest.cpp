/*
 * Checks the notice sent back to a sender when an SMTP host refuses some recipients for good: one
 * helper builds a message delivered to one address and refused for another, and the tests read the
 * notice's text, headers, body and attachments. A refused message with an empty sender gets no
 * notice.
 */
#include <gtest/gtest.h>

#include "provider/xp/RefusalNotice.h"

namespace corvane::xp {
namespace {

// Looks an attachment up by base name or display name and returns its bytes as text; the
// placeholder in place of a missing attachment makes a failing find show what was absent.
std::string AttachmentText(const Message& message, const std::string& name) {
  for (const auto& attachment : message.attachments)
    if (attachment->GetBaseName() == name || attachment->displayName == name)
      return std::string(reinterpret_cast<const char*>(attachment->data.get()), attachment->size);
  return "(no " + name + ")";
}

internet::RefusedMessage Refused(const std::string& sender) {
  internet::RefusedMessage refused;
  refused.message = std::make_unique<Message>();
  refused.message->subject = "Quarterly figures";
  refused.message->sender.name = "Max";
  refused.message->sender.address = sender;
  // Two recipients while only one is refused, so the test can check that the accepted address
  // stays out of the delivery status.
  for (const char* address : {"ada@example.org", "cy@far.test"}) {
    auto to = std::make_unique<Recipient>(RecipientTo);
    to->address = address;
    refused.message->recipients.push_back(std::move(to));
  }
  refused.delivered = true;
  refused.addresses = {"cy@far.test"};
  // The reply text holds a line break, which the readable body must show as a single space, as the
  // expected string in the first test shows.
  refused.refusals = {{"RCPT TO:<cy@far.test>", {550, "5.1.1 <cy@far.test>: Recipient address rejected\nsee the list"}}};
  return refused;
}

TEST(RefusalNoticeTest, ReportsTheRefusedRecipientsToTheSender) {
  const internet::RefusedMessage refused = Refused("max@tavrik.example");
  const std::string text = RefusalNoticeText(refused, "mail.example.org", 1700000000);
  EXPECT_NE(text.find("Content-Type: multipart/report; report-type=delivery-status;"), std::string::npos);

  const std::unique_ptr<Message> notice = RefusalNotice(refused, "mail.example.org", 1700000000);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->sender.name, "Corvane");
  EXPECT_EQ(notice->sender.address, "");
  ASSERT_EQ(notice->recipients.size(), 1u);
  EXPECT_EQ(notice->recipients.front()->address, "max@tavrik.example");
  EXPECT_EQ(notice->subject, "Undelivered mail: Quarterly figures");
  // The readable part names the address, the command and the whole reply.
  for (const char* part : {"delivered, except to these recipients", "    cy@far.test",
                           "mail.example.org", "RCPT TO:<cy@far.test>",
                           "550 5.1.1 <cy@far.test>: Recipient address rejected see the list"})
    EXPECT_NE(notice->body.find(part), std::string::npos) << part << " in\n" << notice->body;
  const std::string status = AttachmentText(*notice, "delivery-status.txt");
  for (const char* field : {"Final-Recipient: rfc822; cy@far.test", "Action: failed", "Status: 5.1.1",
                            "Remote-MTA: dns; mail.example.org", "Diagnostic-Code: smtp; 550 5.1.1"})
    EXPECT_NE(status.find(field), std::string::npos) << field << " in\n" << status;
  // ada was accepted, so only the refused recipient may get a status entry.
  EXPECT_EQ(status.find("ada@example.org"), std::string::npos);
  const std::string header = AttachmentText(*notice, "original-header.txt");
  EXPECT_NE(header.find("Subject: Quarterly figures"), std::string::npos) << header;
  EXPECT_NE(header.find("To: ada@example.org, cy@far.test"), std::string::npos) << header;
}

TEST(RefusalNoticeTest, ARefusedNoticeIsNotAnsweredWithAnother) {
  // An empty sender marks a notice itself; answering it with another could go back and forth
  // between hosts, so RefusalNotice returns null.
  EXPECT_EQ(RefusalNotice(Refused(""), "mail.example.org", 1700000000), nullptr);
}

}  // namespace
}  // namespace corvane::xp
