// The user's credential store: persisted entries in a protected file under
// the product root, session entries in memory.
#include "os/Credentials.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using kvos::cred::Credential;

namespace {

class Credentials : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        kvos::cred::ResetSessionStore();
        kvos::cred::SetPersistentWritesRefused(false);
    }
    void TearDown() override
    {
        kvos::cred::ResetSessionStore();
        kvos::cred::SetPersistentWritesRefused(false);
        RootedTest::TearDown();
    }
    static Credential Make(std::u16string target, std::u16string user, std::string blob,
                           uint32_t persist = kvos::cred::kPersistLocalMachine)
    {
        Credential c;
        c.targetName = std::move(target);
        c.userName = std::move(user);
        c.blob = std::move(blob);
        c.persist = persist;
        return c;
    }
    static std::vector<std::u16string> Targets()
    {
        std::vector<Credential> all;
        std::vector<std::u16string> targets;
        if (kvos::cred::Enumerate(all))
            for (const Credential& c : all)
                targets.push_back(c.targetName);
        return targets;
    }
};

} // namespace

TEST_F(Credentials, WriteReadListReplaceAndDelete)
{
    std::vector<Credential> none;
    EXPECT_FALSE(kvos::cred::Enumerate(none));
    EXPECT_TRUE(none.empty());
    Credential read;
    EXPECT_FALSE(kvos::cred::Read(u"srv", kvos::cred::kTypeGeneric, read));

    ASSERT_TRUE(kvos::cred::Write(Make(u"srv", u"me", std::string("p\0w\0", 4)), 0));
    ASSERT_TRUE(kvos::cred::Write(Make(u"b\u0141", u"you", ""), 0));
    EXPECT_EQ(Targets(), (std::vector<std::u16string>{u"srv", u"b\u0141"}));
    ASSERT_TRUE(kvos::cred::Read(u"srv", kvos::cred::kTypeGeneric, read));
    EXPECT_EQ(read.userName, u"me");
    EXPECT_EQ(read.blob, std::string("p\0w\0", 4));
    EXPECT_EQ(read.persist, kvos::cred::kPersistLocalMachine);
    // Another type of the same target is another entry.
    EXPECT_FALSE(kvos::cred::Read(u"srv", kvos::cred::kTypeDomainPassword, read));

    ASSERT_TRUE(kvos::cred::Write(Make(u"srv", u"me2", "x\0"), 0));
    ASSERT_TRUE(kvos::cred::Read(u"srv", kvos::cred::kTypeGeneric, read));
    EXPECT_EQ(read.userName, u"me2");
    EXPECT_EQ(Targets().size(), 2u);

    EXPECT_TRUE(kvos::cred::Delete(u"srv", kvos::cred::kTypeGeneric));
    EXPECT_FALSE(kvos::cred::Delete(u"srv", kvos::cred::kTypeGeneric));
    EXPECT_EQ(Targets(), (std::vector<std::u16string>{u"b\u0141"}));
}

TEST_F(Credentials, BadEntriesAreRefused)
{
    EXPECT_FALSE(kvos::cred::Write(Make(u"", u"me", "pw"), 0));
    EXPECT_FALSE(kvos::cred::Write(Make(u"", u"me", "pw", kvos::cred::kPersistSession), 0));
    Credential c = Make(u"t", u"me", "");
    c.persist = 7;
    EXPECT_FALSE(kvos::cred::Write(c, 0));
    c.persist = kvos::cred::kPersistLocalMachine;
    c.type = 0;
    EXPECT_FALSE(kvos::cred::Write(c, 0));
    EXPECT_TRUE(Targets().empty());
}

TEST_F(Credentials, TheStoreFileHoldsNoPlainTextAndIsTheUsersAlone)
{
    const std::u16string password = u"Secr3t-pass";
    std::string blob;
    for (char16_t unit : password)
        blob += std::string{static_cast<char>(unit), '\0'};
    ASSERT_TRUE(kvos::cred::Write(Make(u"mail.example.test", u"someone", blob), 0));
    const std::string file = kvtest::ReadFile(kvos::cred::StoreFilePath());
    ASSERT_FALSE(file.empty());
    for (const std::string& plain : {std::string("mail.example.test"), std::string("someone"), std::string("Secr3t"),
                                     std::string("m\0a\0i\0l\0", 8), std::string("S\0e\0c\0r\0", 8)})
        EXPECT_EQ(file.find(plain), std::string::npos) << plain;
    const kvtest::ProcessResult mode = kvtest::Run({"stat", "-c", "%a", kvos::cred::StoreFilePath()});
    EXPECT_EQ(kvtest::TrimNewlines(mode.out), "600");
    // A damaged file reads as an empty store, and the next write starts it again.
    kvtest::WriteFile(kvos::cred::StoreFilePath(), file.substr(0, file.size() - 3));
    EXPECT_TRUE(Targets().empty());
    ASSERT_TRUE(kvos::cred::Write(Make(u"again", u"u", ""), 0));
    EXPECT_EQ(Targets(), (std::vector<std::u16string>{u"again"}));
}

TEST_F(Credentials, SessionEntriesLiveInMemoryBesideThePersistedOnes)
{
    kvos::cred::SetPersistentWritesRefused(true);
    EXPECT_FALSE(kvos::cred::Write(Make(u"kept", u"me", "a\0"), 0));
    ASSERT_TRUE(kvos::cred::Write(Make(u"kept", u"me", "a\0", kvos::cred::kPersistSession), 0));
    EXPECT_FALSE(kvtest::FileExists(kvos::cred::StoreFilePath()));
    Credential read;
    ASSERT_TRUE(kvos::cred::Read(u"kept", kvos::cred::kTypeGeneric, read));
    EXPECT_EQ(read.persist, kvos::cred::kPersistSession);
    kvos::cred::SetPersistentWritesRefused(false);
    ASSERT_TRUE(kvos::cred::Write(Make(u"file", u"me", ""), 0));
    EXPECT_EQ(Targets(), (std::vector<std::u16string>{u"file", u"kept"}));
    // The logon session ends: only the persisted entry is left.
    kvos::cred::ResetSessionStore();
    EXPECT_EQ(Targets(), (std::vector<std::u16string>{u"file"}));
}
