// The browser cookie store over a database made with the sqlite3 tool in
// the browser's table layout, with protected and AES-GCM encrypted values.
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <mbedtls/gcm.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef"; // 32 bytes: AES-256

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The browser's layout: "v10", 12-byte nonce, ciphertext, 16-byte tag.
std::string BrowserEncrypt(const std::string& plain, const std::string& key)
{
    const std::string nonce = "nonce-123456";
    std::string cipher(plain.size(), '\0');
    unsigned char tag[16];
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, reinterpret_cast<const unsigned char*>(key.data()),
                       unsigned(key.size() * 8));
    mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, plain.size(),
                              reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), nullptr, 0,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              reinterpret_cast<unsigned char*>(cipher.data()), sizeof(tag), tag);
    mbedtls_gcm_free(&gcm);
    return "v10" + nonce + cipher + std::string(reinterpret_cast<char*>(tag), sizeof(tag));
}

class CookiesTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        path_ = root_ / "Cookies";
    }

    // The browser's own table (more columns than the store relies on).
    void MakeDatabase(const std::vector<std::string>& rows)
    {
        std::string sql =
            "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
            "INSERT INTO meta VALUES('version','12');"
            "CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,name TEXT NOT NULL,"
            "value TEXT NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,"
            "is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL DEFAULT 1,"
            "is_persistent INTEGER NOT NULL DEFAULT 1,priority INTEGER NOT NULL DEFAULT 1,"
            "encrypted_value BLOB DEFAULT '',samesite INTEGER NOT NULL DEFAULT -1,"
            "source_scheme INTEGER NOT NULL DEFAULT 0,UNIQUE (host_key, name, path));";
        long long created = 13000000000000000LL;
        for (const std::string& row : rows)
            sql += "INSERT INTO cookies(creation_utc,host_key,name,value,path,expires_utc,is_secure,is_httponly,"
                   "last_access_utc,encrypted_value) VALUES(" +
                   std::to_string(created++) + "," + row + ");";
        auto result = kvtest::Run({"sqlite3", path_}, sql);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    static std::vector<std::string> Names(const std::vector<CookiesManager::TCookie>& cookies)
    {
        std::vector<std::string> names;
        for (const auto& c : cookies)
            names.push_back(c.name + "=" + c.value);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string path_;
};

const std::string kFuture = std::to_string(CookiesManager::BrowserTimeNow() + 3600LL * 1000000);
const std::string kPast = std::to_string(CookiesManager::BrowserTimeNow() - 3600LL * 1000000);

} // namespace

TEST_F(CookiesTest, MatchesDomainPathSecureAndExpiry)
{
    MakeDatabase({
        "'.example.com','domain','d','/'," + kFuture + ",0,0,0,X''",
        "'www.example.com','hostonly','h','/',0,0,0,0,X''",
        "'example.com','apex','a','/',0,0,0,0,X''",
        "'.other-example.com','foreign','f','/',0,0,0,0,X''",
        "'badexample.com','alike','x','/',0,0,0,0,X''",
        "'.example.com','secure','s','/',0,1,0,0,X''",
        "'.example.com','expired','e','/'," + kPast + ",0,0,0,X''",
        "'.example.com','api','p','/api',0,0,0,0,X''",
        "'.example.com','apix','q','/apix',0,0,0,0,X''",
    });
    CookiesManager store(path_, true);
    std::vector<CookiesManager::TCookie> cookies;
    ASSERT_EQ(store.GetCookiesForHost("www.example.com:8443", cookies), 0);
    EXPECT_EQ(Names(cookies), (std::vector<std::string>{"domain=d", "hostonly=h"}));

    ASSERT_EQ(store.GetCookiesForHost("WWW.Example.com", "/api/list", true, cookies), 0);
    EXPECT_EQ(Names(cookies), (std::vector<std::string>{"api=p", "domain=d", "hostonly=h", "secure=s"}));

    ASSERT_EQ(store.GetCookiesForHost("example.com", cookies), 0);
    EXPECT_EQ(Names(cookies), (std::vector<std::string>{"apex=a", "domain=d"}));

    EXPECT_EQ(store.GenerateCookiesHeaderForHost("nothing.test"), "");
    EXPECT_EQ(store.GenerateCookiesHeaderForHost("example.com"), "Cookie: domain=d; apex=a");
}

TEST_F(CookiesTest, DecryptsValuesAndLeavesOutUnreadableOnes)
{
    std::string protectedValue;
    ASSERT_TRUE(CUtils::OSEncryptString("from-dpapi", protectedValue, kKey));
    MakeDatabase({
        "'site.test','dpapi','','/',0,0,0,0,X'" + Hex(protectedValue) + "'",
        "'site.test','gcm','','/',0,0,0,0,X'" + Hex(BrowserEncrypt("from-gcm", kKey)) + "'",
        "'site.test','wrongkey','','/',0,0,0,0,X'" + Hex(BrowserEncrypt("hidden", std::string(32, 'z'))) + "'",
        "'site.test','plain','visible','/',0,0,0,0,X''",
    });
    CookiesManager store(path_, true);
    store.SetOSEncryptionPassword(CUtils::ReplaceAll(kKey, "=", "%3d"));
    std::vector<CookiesManager::TCookie> cookies;
    ASSERT_EQ(store.GetCookiesForHost("site.test", cookies), 0);
    EXPECT_EQ(Names(cookies), (std::vector<std::string>{"dpapi=from-dpapi", "gcm=from-gcm", "plain=visible"}));
}

TEST_F(CookiesTest, SetCookieUpdatesInMemoryOnly)
{
    MakeDatabase({});
    const std::string before = kvtest::ReadFile(path_);
    CookiesManager store(path_, true);
    EXPECT_EQ(store.SetCookie("www.shop.test:8080", "cart=1;2;3"), 0);
    EXPECT_EQ(store.SetCookie("www.shop.test:8080", "cart=4; MAX-AGE=600; HttpOnly"), 0);
    EXPECT_EQ(store.SetCookie("www.shop.test", "lang=cs=CZ; path=/"), 0);
    EXPECT_EQ(store.SetCookie("www.shop.test", "gone=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT"), 0);
    EXPECT_EQ(store.SetCookie("www.shop.test", "wide=1; Domain=shop.test"), 0);
    EXPECT_EQ(store.SetCookie("www.shop.test", "stolen=1; Domain=bank.test"), 0);
    std::vector<CookiesManager::TCookie> cookies;
    ASSERT_EQ(store.GetCookiesForHost("www.shop.test", cookies), 0);
    EXPECT_EQ(Names(cookies), (std::vector<std::string>{"cart=4", "lang=cs=CZ", "wide=1"}));
    ASSERT_EQ(store.GetCookiesForHost("img.shop.test", cookies), 0);
    EXPECT_EQ(Names(cookies), (std::vector<std::string>{"wide=1"}));
    ASSERT_EQ(store.GetCookiesForHost("bank.test", cookies), 0);
    EXPECT_TRUE(cookies.empty());
    // The browser's file is not changed.
    EXPECT_EQ(kvtest::ReadFile(path_), before);
}

TEST_F(CookiesTest, StoredValuesAreProtectedOnDisk)
{
    {
        CookiesManager store(path_, false);
        EXPECT_EQ(store.SetCookie("site.test", "token=very-secret-value"), 0);
    }
    auto dump = kvtest::Run({"sqlite3", path_, "SELECT name, value, length(encrypted_value) FROM cookies"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out.find("very-secret-value"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("token||"), std::string::npos) << dump.out;
    CookiesManager again(path_, false);
    EXPECT_EQ(again.GenerateCookiesHeaderForHost("site.test"), "Cookie: token=very-secret-value");
}

TEST_F(CookiesTest, MissingDatabaseIsCreatedWithTables)
{
    CookiesManager store(path_, true);
    std::vector<CookiesManager::TCookie> cookies;
    EXPECT_EQ(store.GetCookiesForHost("any.test", cookies), 0);
    auto tables = kvtest::Run({"sqlite3", path_, ".tables"});
    EXPECT_NE(tables.out.find("cookies"), std::string::npos);
    EXPECT_NE(tables.out.find("meta"), std::string::npos);

    CookiesManager unopenable(root_ / "no-such-folder/Cookies", false);
    EXPECT_NE(unopenable.GetCookiesForHost("any.test", cookies), 0);
    EXPECT_EQ(unopenable.GenerateCookiesHeaderForHost("any.test"), "");
}

TEST_F(CookiesTest, KeyEscapeAndDates)
{
    EXPECT_EQ(CookiesManager::ParseCookieDate("Sun, 06 Nov 1994 08:49:37 GMT"),
              (784111777LL + 11644473600LL) * 1000000);
    EXPECT_EQ(CookiesManager::ParseCookieDate("Sunday, 06-Nov-94 08:49:37 GMT"),
              (784111777LL + 11644473600LL) * 1000000);
    EXPECT_EQ(CookiesManager::ParseCookieDate("not a date"), 0);

    // "%3d" is the escape of "="; its upper-case form is not.
    const std::string key = std::string(31, 'k');
    MakeDatabase({"'k.test','c','','/',0,0,0,0,X'" + Hex(BrowserEncrypt("ok", key + "=")) + "'"});
    CookiesManager lower(path_, true);
    lower.SetOSEncryptionPassword(key + "%3d");
    EXPECT_EQ(lower.GenerateCookiesHeaderForHost("k.test"), "Cookie: c=ok");
    CookiesManager upper(path_, true);
    upper.SetOSEncryptionPassword(key + "%3D");
    EXPECT_EQ(upper.GenerateCookiesHeaderForHost("k.test"), "");
}
