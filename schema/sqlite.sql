-- The workgroup database on SQLite. Keys increase and are never reused
-- (AUTOINCREMENT), so rows come in key order.
CREATE TABLE "Workgroups" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(255),
  "Login Name" VARCHAR(255),
  "Login Password" VARCHAR(255),
  "Address" VARCHAR(255)
);
CREATE TABLE "Users" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(255),
  "Password" VARCHAR(255),
  "Mailbox" VARCHAR(255),
  "Active" BIT NOT NULL DEFAULT 1
);
-- Message bodies are long text: any length, read and written in pieces.
CREATE TABLE "SentMessages" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Send Time" TIMESTAMP,
  "From" VARCHAR(255),
  "Subject" VARCHAR(255),
  "Body" TEXT
);
CREATE TABLE "SentRecipients" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(255),
  "Address" VARCHAR(255),
  "Type" SMALLINT,
  "Message" INTEGER,
  "Read" BIT NOT NULL DEFAULT 0
);
CREATE TABLE "SentAttachments" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Message" INTEGER,
  "Filename" VARCHAR(255),
  "Display Name" VARCHAR(255),
  "Data" LONGVARBINARY
);
CREATE TABLE "ReceivedMessages" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Send Time" TIMESTAMP,
  "From" VARCHAR(255),
  "Subject" VARCHAR(255),
  "Body" TEXT
);
CREATE TABLE "ReceivedRecipients" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(255),
  "Address" VARCHAR(255),
  "Type" SMALLINT,
  "Message" INTEGER,
  "Read" BIT NOT NULL DEFAULT 0
);
CREATE TABLE "ReceivedAttachments" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Message" INTEGER,
  "Filename" VARCHAR(255),
  "Display Name" VARCHAR(255),
  "Data" LONGVARBINARY
);
-- Lookups by owning message and by addressee.
CREATE INDEX "SentRecipientsMessage" ON "SentRecipients" ("Message");
CREATE INDEX "SentAttachmentsMessage" ON "SentAttachments" ("Message");
CREATE INDEX "ReceivedRecipientsMessage" ON "ReceivedRecipients" ("Message");
CREATE INDEX "ReceivedRecipientsAddress" ON "ReceivedRecipients" ("Address");
CREATE INDEX "ReceivedAttachmentsMessage" ON "ReceivedAttachments" ("Message");
