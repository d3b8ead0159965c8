#!/usr/bin/env python3
"""Writes the add-on's localisation database from its JSON source."""
import json, os, sqlite3, sys

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    data = json.load(f)
tmp = target + ".tmp"
if os.path.exists(tmp):
    os.remove(tmp)
db = sqlite3.connect(tmp)
db.execute('CREATE TABLE "language" ("id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "full_code" TEXT, '
           '"short_code" TEXT, "display_name" TEXT, "windows_id" integer, "osx_id" TEXT)')
db.execute('CREATE TABLE "string" ("id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "key" TEXT NOT NULL, '
           '"language" integer, "value" TEXT NOT NULL, "approved" integer)')
for lang in data["languages"]:
    cur = db.execute("INSERT INTO language (full_code, short_code, display_name, windows_id, osx_id) "
                     "VALUES (?, ?, ?, ?, ?)", (lang["full_code"], lang["short_code"], lang["display_name"],
                                                lang["windows_id"], lang["osx_id"]))
    for key, value in data["texts"].get(lang["full_code"], {}).items():
        db.execute("INSERT INTO string (key, language, value, approved) VALUES (?, ?, ?, 1)",
                   (key, cur.lastrowid, value))
db.commit()
db.close()
os.replace(tmp, target)
