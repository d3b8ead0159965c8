/*
 * Runs the definition manager against a python3 peer that answers over local HTTP, and checks what
 * is fetched, cached, refused and asked again. The fixture starts the peer, waits for the file
 * holding its port and points the configuration there. Tests steer the peer through a mode file
 * and read back its request log, so a cached answer shows as a log that did not grow. The manager
 * is a process-wide singleton, hence it is dropped both before and after each test.
 */
#include "Ifc/IFCDefinitionManager.h"

#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

// A manager a companion would register, with a hook that sees every answer.
class CountingManager : public IFCDefinitionManager
{
public:
    static CountingManager* Register()
    {
        // A refused registration leaves the manager with its maker.
        auto m = std::make_unique<CountingManager>();
        // RegisterManager throws when a manager already exists, and the unique_ptr then frees this
        // one. Releasing has to wait until the call has returned, when the base class has taken
        // the manager over.
        RegisterManager(m.get());
        return m.release();
    }
    void HTTPResponseCompleted(int status, const std::string& body) override
    {
        // Noted before the base class handles the answer, so the status is kept even if that
        // handling throws.
        statuses += std::to_string(status) + " ";
        IFCDefinitionManager::HTTPResponseCompleted(status, body);
    }
    std::string statuses;
};

class Definitions : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // Drops a manager left by earlier code, so that the test's first GetInstance or Register
        // starts with an empty cache.
        IFCDefinitionManager::Deinitialize();
        dir_ = root_ / "peer";
        CUtils::CreateDirectories(W(dir_), false);
        ASSERT_EQ(CUtils::CreateProcessKV(L"python3",
                                          {W(KORVEL_SOURCE_DIR "/korvel_common/tests/Ifc/DefinitionPeer.py"), W(dir_)},
                                          server_, true),
                  0);
        // The peer chooses when it is ready, so its port file is polled up to 500 times at 10 ms,
        // about 5 seconds in total.
        for (int i = 0; i < 500 && !kvtest::FileExists(dir_ + "/port"); ++i)
            CUtils::SleepMs(10);
        ASSERT_TRUE(kvtest::FileExists(dir_ + "/port"));
        kvtest::UseConfig("[Vanteos]\r\nifc_definition_service=http://127.0.0.1:" + kvtest::ReadFile(dir_ + "/port") +
                          "/\r\nifc_definition_timeout_ms=5000\r\n");
    }

    void TearDown() override
    {
        // The manager goes before the peer it talks to, and the base class last, in reverse of
        // SetUp.
        IFCDefinitionManager::Deinitialize();
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so the peer may never
        // have been started.
        if (server_)
            CUtils::CloseProcess(server_);
        kvtest::RootedTest::TearDown();
    }

    // One line per request, the path, a space and the query: a list request without parameters
    // ends in a space. No log file yet means nothing was asked.
    std::string Requests()
    {
        const std::string path = dir_ + "/requests";
        return kvtest::FileExists(path) ? kvtest::ReadFile(path) : "";
    }
    void Mode(const std::string& mode) { kvtest::WriteFile(dir_ + "/mode", mode); }

    // Every name is followed by a semicolon, so an empty list gives an empty string and order
    // matters in comparisons.
    static std::string Names(const std::vector<IFCUserDataPropertySet>& sets)
    {
        std::string out;
        for (const auto& s : sets)
            out += CUtils::WstringToStringUTF8(s.GetPropertySetName()) + ";";
        return out;
    }
    static std::string Names(const std::vector<IFCUserDataProperty>& properties)
    {
        std::string out;
        for (const auto& p : properties)
            out += CUtils::WstringToStringUTF8(p.GetPropertyName()) + ";";
        return out;
    }

    std::string dir_;
    void* server_ = nullptr;
};

TEST_F(Definitions, EachDefinitionIsFetchedOnce)
{
    IFCDefinitionManager& m = IFCDefinitionManager::GetInstance();
    EXPECT_EQ(&IFCDefinitionManager::GetInstance(), &m);
    EXPECT_EQ(Names(m.ListPropertySets()), "Pset_WallCommon;Pset_SlabCommon;");
    EXPECT_EQ(Names(m.ListPropertySets()), "Pset_WallCommon;Pset_SlabCommon;");
    EXPECT_EQ(Requests(), "/ifc/pset_list.php \n");

    EXPECT_EQ(Names(m.ListPropertySetProperties(0)), "IsExternal;FireRating;");
    EXPECT_EQ(Names(m.ListPropertySetProperties(0)), "IsExternal;FireRating;");
    const IFCUserDataProperty p = m.GetPropertyDefinition(0, 1);
    EXPECT_EQ(p.GetPropertyName(), L"FireRating");
    // Equal element pointers show that both calls lead to the same cached XML node, not to two
    // equal copies.
    EXPECT_EQ(m.GetPropertyDefinition(0, 1).GetElement(), p.GetElement());
    EXPECT_TRUE(p.HasDefinition());
    EXPECT_EQ(p.GetValueType(0).GetIFCType(), L"IfcBoolean");
    // A property taken from elsewhere finds its cached copy by its names.
    IFCUserData other;
    const IFCUserDataProperty outside = other.GetPropertySet(L"Pset_WallCommon").GetProperty(L"FireRating");
    EXPECT_EQ(m.GetPropertyDefinition(outside).GetElement(), p.GetElement());
    // Eight calls on the manager's lists and definitions above leave three requests, one per
    // distinct question.
    EXPECT_EQ(Requests(), "/ifc/pset_list.php \n"
                          "/ifc/property_list.php pset=Pset_WallCommon\n"
                          "/ifc/property_def.php property=FireRating pset=Pset_WallCommon\n");
    EXPECT_EQ(m.GetLastStatus(), 200);
}

TEST_F(Definitions, UnknownSetIsAddedAndAskedForWithItsNameEncoded)
{
    IFCDefinitionManager& m = IFCDefinitionManager::GetInstance();
    IFCUserData other;
    const IFCUserDataPropertySet wanted = other.GetPropertySet(L"Pset_\u017Dlut\u00E1");
    // The set belongs to another document and the manager has no list yet; it asks for this set's
    // properties without fetching the list of sets first.
    EXPECT_EQ(Names(m.ListPropertySetProperties(wanted)), "Barva;");
    // A definition of an unknown property: its set is listed first, which
    // asks nothing since the set now holds the property.
    const IFCUserDataProperty fresh = other.GetPropertySet(L"New set").GetProperty(L"X y");
    const IFCUserDataProperty defined = m.GetPropertyDefinition(fresh);
    EXPECT_STREQ(KVXMLUtils::FirstChildElement(defined.GetElement(), "Definition")->GetText(), "Defined X y");
    EXPECT_EQ(Requests(), "/ifc/property_list.php pset=Pset_\u017Dlut\u00E1\n"
                          "/ifc/property_def.php property=X y pset=New set\n");
}

TEST_F(Definitions, ADeeplyNestedAnswerIsRefusedAndTheCacheStillServes)
{
    IFCDefinitionManager& m = IFCDefinitionManager::GetInstance();
    Mode("deep");
    // The refused answer shows as an empty list with status 200, not as an exception.
    EXPECT_EQ(Names(m.ListPropertySets()), "");
    EXPECT_EQ(m.GetLastStatus(), 200);
    Mode("");
    IFCUserData other;
    EXPECT_EQ(Names(m.ListPropertySetProperties(other.GetPropertySet(L"Pset_SlabCommon"))), "LoadBearing;");
}

TEST_F(Definitions, FailedAnswersLeaveTheCacheAsItWas)
{
    CountingManager* m = CountingManager::Register();
    EXPECT_EQ(&IFCDefinitionManager::GetInstance(), m);
    Mode("404");
    EXPECT_EQ(kvtest::ThrownText<IFCDefinitionManagerException>([&] { m->ListPropertySets(); }),
              "Failed to obtain requested data.");
    EXPECT_EQ(m->statuses, "404 ");
    EXPECT_EQ(m->GetLastStatus(), 404);
    // Both answers leave set A without properties, so the second round has to ask for them again.
    for (const char* mode : {"html", "cut"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        // Not XML: ignored, the list counts as loaded but holds nothing.
        EXPECT_TRUE(
            IFCDefinitionManager::GetInstance().ListPropertySetProperties(IFCUserData().GetPropertySet(L"A")).empty());
    }
    Mode("huge");
    EXPECT_EQ(kvtest::ThrownText<IFCDefinitionManagerException>([&] { m->ListPropertySets(); }),
              "Failed to obtain requested data.");
    // After each failure the next call asks again, and a pending request
    // never stays behind.
    Mode("prefix");
    // A comes first because the calls in the loop added it to the cache, and the fetched sets are
    // appended behind it.
    EXPECT_EQ(Names(m->ListPropertySets()), "A;Pset_WallCommon;Pset_SlabCommon;");
    const std::string all = Requests();
    // Five calls needed the service: one each under 404, html, cut, huge and prefix. More lines
    // would mean a repeated request, fewer a call answered without asking.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << all;
}

TEST_F(Definitions, SlowServiceTimesOut)
{
    IFCDefinitionManager& m = IFCDefinitionManager::GetInstance();
    Mode("slow");
    // Any KVException will do here, whatever its text; the limit is the 5000 ms configured in
    // SetUp.
    EXPECT_NE(kvtest::ThrownText<KVException>([&] { m.ListPropertySets(); }), "(nothing thrown)");
    Mode("");
    EXPECT_EQ(Names(m.ListPropertySets()), "Pset_WallCommon;Pset_SlabCommon;") << "asked again, nothing pending";
}

TEST_F(Definitions, RegistrationAndDeinitialisation)
{
    // The first use creates the default manager, and from then on a registration is refused.
    IFCDefinitionManager::GetInstance();
    EXPECT_EQ(
        kvtest::ThrownText<IFCDefinitionManagerException>([] { CountingManager::Register(); }),
        "IFCDefinintionManager already initialized. Please Initialize manager in your addon startup method before "
        "first use.");
    IFCDefinitionManager::Deinitialize();
    // A second call, with no manager left, must do no harm.
    IFCDefinitionManager::Deinitialize();
    {
        // Declared ahead of the registration, so its destructor runs at the end of the block, when
        // the manager is in place.
        IFCDefinitionManager::IFCDefinitionManagerCleaner cleaner;
        CountingManager::Register();
    }
    IFCDefinitionManager& fresh = IFCDefinitionManager::GetInstance();
    // With nothing cached, index 0 is already out of range; the error comes before any request, as
    // the empty log below confirms.
    EXPECT_EQ(kvtest::ThrownText<IFCUserDataException>([&] { fresh.ListPropertySetProperties(0); }),
              "Property set index out of bounds");
    EXPECT_EQ(Requests(), "");
}

TEST_F(Definitions, CachedDefinitionAsksNothing)
{
    IFCDefinitionManager& m = IFCDefinitionManager::GetInstance();
    IFCUserData own;
    IFCUserDataProperty p = own.GetPropertySet(L"S").GetProperty(L"P");
    m.GetPropertyDefinition(p);
    const std::string once = Requests();
    m.GetPropertyDefinition(p);
    // S is the sole set in the cache and P its sole property, so indexes 0, 0 reach the definition
    // fetched above.
    m.GetPropertyDefinition(0, 0);
    EXPECT_EQ(Requests(), once);
}

} // namespace
