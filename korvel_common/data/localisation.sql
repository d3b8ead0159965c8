-- The localisation database that the build places beside the modules: the
-- languages of the product and the table of their texts. A key without a row
-- for a language is added by the program at load time with the key as text.
BEGIN;

CREATE TABLE IF NOT EXISTS "language" ("id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "full_code" TEXT, "short_code" TEXT, "display_name" TEXT, "windows_id" integer, "osx_id" TEXT);
CREATE TABLE IF NOT EXISTS "string" ("id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "key" TEXT NOT NULL, "language" integer, "value" TEXT NOT NULL, "approved" integer);

-- windows_id is the Windows primary language id.
INSERT INTO "language" ("id", "full_code", "short_code", "display_name", "windows_id", "osx_id") VALUES
  (1, 'cs-CZ', 'cs', 'Češťina', 5, 'cs-CZ'),
  (2, 'en-US', 'en', 'English', 9, 'en-US'),
  (3, 'de-DE', 'de', 'Deutsch', 7, 'de-DE'),
  (4, 'sl-SI', 'sl', 'Slovenščina', 36, 'sl-SI');

COMMIT;
