-- The workgroup database on PostgreSQL. Keys come from sequences, so they
-- increase; names are quoted everywhere to keep their case.
CREATE TABLE "Workgroups" (
  "ID" SERIAL PRIMARY KEY,
  "Name" VARCHAR(255),
  "Login Name" VARCHAR(255),
  "Login Password" VARCHAR(255),
  "Address" VARCHAR(255)
);
CREATE TABLE "Users" (
  "ID" SERIAL PRIMARY KEY,
  "Name" VARCHAR(255),
  "Password" VARCHAR(255),
  "Mailbox" VARCHAR(255),
  "Active" BOOLEAN NOT NULL DEFAULT TRUE
);
-- Message bodies are long text: any length, read and written in pieces.
CREATE TABLE "SentMessages" (
  "ID" SERIAL PRIMARY KEY,
  "Send Time" TIMESTAMP,
  "From" VARCHAR(255),
  "Subject" VARCHAR(255),
  "Body" TEXT
);
CREATE TABLE "SentRecipients" (
  "ID" SERIAL PRIMARY KEY,
  "Name" VARCHAR(255),
  "Address" VARCHAR(255),
  "Type" SMALLINT,
  "Message" INTEGER,
  "Read" BOOLEAN NOT NULL DEFAULT FALSE
);
CREATE TABLE "SentAttachments" (
  "ID" SERIAL PRIMARY KEY,
  "Message" INTEGER,
  "Filename" VARCHAR(255),
  "Display Name" VARCHAR(255),
  "Data" BYTEA
);
CREATE TABLE "ReceivedMessages" (
  "ID" SERIAL PRIMARY KEY,
  "Send Time" TIMESTAMP,
  "From" VARCHAR(255),
  "Subject" VARCHAR(255),
  "Body" TEXT
);
CREATE TABLE "ReceivedRecipients" (
  "ID" SERIAL PRIMARY KEY,
  "Name" VARCHAR(255),
  "Address" VARCHAR(255),
  "Type" SMALLINT,
  "Message" INTEGER,
  "Read" BOOLEAN NOT NULL DEFAULT FALSE
);
CREATE TABLE "ReceivedAttachments" (
  "ID" SERIAL PRIMARY KEY,
  "Message" INTEGER,
  "Filename" VARCHAR(255),
  "Display Name" VARCHAR(255),
  "Data" BYTEA
);
-- Lookups by owning message and by addressee.
CREATE INDEX "SentRecipientsMessage" ON "SentRecipients" ("Message");
CREATE INDEX "SentAttachmentsMessage" ON "SentAttachments" ("Message");
CREATE INDEX "ReceivedRecipientsMessage" ON "ReceivedRecipients" ("Message");
CREATE INDEX "ReceivedRecipientsAddress" ON "ReceivedRecipients" ("Address");
CREATE INDEX "ReceivedAttachmentsMessage" ON "ReceivedAttachments" ("Message");
