// The proxy credential store: challenges, asking rules, wire forms.
#include "Foundation/KVException.h"
#include "Network/HTTPHeaders.h"
#include "Network/WebAuthenticator.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers from a queue, remembering every question.
class QueuedAuthenticator : public WebAuthenticator
{
public:
    // One recorded question. lastError tells why the store had to ask, which is how the tests see
    // what it thought of the previous answer.
    struct Asked
    {
        std::wstring resource;
        bool proxy;
        std::wstring realm;
        TLastError lastError;
    };

    // Answers are given out in the order in which they were queued, one for each question.
    void Queue(const std::wstring& user, const std::wstring& password) { answers_.push_back({user, password}); }

    bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                TLastError lastError, std::wstring& userName, std::wstring& password) override
    {
        // Recorded before the queue is looked at, so a question that gets no answer is counted
        // too.
        asked.push_back({resource, proxy, realm, lastError});
        // An empty queue acts like a user who cancels: the result is false and the output strings
        // stay as they were.
        if (answers_.empty())
            return false;
        userName = answers_.front().first;
        password = answers_.front().second;
        answers_.pop_front();
        return true;
    }

    std::vector<Asked> asked;

private:
    std::deque<std::pair<std::wstring, std::wstring>> answers_;
};

const std::wstring kProxy = L"proxy.test:3128";

} // namespace

TEST(ProxyAuth, ParsesChallenges)
{
    // The scheme "basic" is accepted in either case, but "ntlm" in lower case is not. "Digest" is
    // refused, yet its realm is still filled in, so the realm alone does not tell that a challenge
    // was accepted.
    struct Case
    {
        const char* challenge;
        bool ok;
        int32_t method;
        const wchar_t* realm;
    } cases[] = {
        {"Basic realm=\"Office proxy\"", true, AuthMethodBasic, L"Office proxy"},
        {"basic realm=plain", true, AuthMethodBasic, L"plain"},
        {"Basic charset=UTF-8; Realm = \"r\" ", true, AuthMethodBasic, L"r"},
        {"NTLM abc", true, AuthMethodNtlm, L""},
        {"ntlm abc", false, 0, L""},
        {"Basic", false, 0, L""},
        {"Digest realm=\"x\"", false, 0, L"x"},
    };
    for (const Case& c : cases) {
        int32_t method = 0;
        std::wstring realm;
        EXPECT_EQ(ProxyCredentialCache::ParseAuthenticateHeader(c.challenge, method, realm), c.ok) << c.challenge;
        // The method is compared only for accepted challenges, while the realm below is checked
        // for refused ones as well.
        if (c.ok) {
            EXPECT_EQ(method, c.method) << c.challenge;
        }
        EXPECT_EQ(realm, c.realm) << c.challenge;
    }
}

TEST(ProxyAuth, BasicRefusesColonAndAsksAgain)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    // Basic sends name and password joined by a colon and the receiver splits at the first one, so
    // a name with a colon could not be told apart from its password.
    asker.Queue(L"bad:name", L"pw");
    asker.Queue(L"user", L"pw");
    HTTPHeaders headers;
    ASSERT_TRUE(cache.AnswerProxyChallenge(&asker, kProxy, "Basic realm=\"R\"", headers));
    ASSERT_EQ(asker.asked.size(), 2u);
    EXPECT_EQ(asker.asked[0].lastError, WebAuthenticator::NoError);
    EXPECT_EQ(asker.asked[0].realm, L"R");
    EXPECT_TRUE(asker.asked[0].proxy);
    EXPECT_EQ(asker.asked[1].lastError, WebAuthenticator::InvalidUserName);
    // The Base64 form of "user:pw", the second answer. Nothing of the refused first answer may be
    // in it.
    EXPECT_EQ(headers.GetHeader("Proxy-Authorization"), "Basic dXNlcjpwdw==");

    // Stored: a cached-only request hands the same out without asking.
    HTTPHeaders again;
    // The null authenticator shows that nobody needs to be asked: the entry stored by the call
    // above is enough.
    EXPECT_TRUE(cache.AddProxyAuthorization(nullptr, kProxy, AuthMethodCachedOnly, L"", again));
    EXPECT_EQ(again.GetHeader("Proxy-Authorization"), "Basic dXNlcjpwdw==");
}

TEST(ProxyAuth, ControlCharactersAreRefused)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    // The tab makes the password invalid and the 0x7F in the next answer makes the name invalid.
    // Each fault is reported with the question after it, so asked[1] blames the password and
    // asked[2] the name.
    asker.Queue(L"user", L"pass\tword");
    asker.Queue(std::wstring(L"us") + wchar_t(0x7F), L"x");
    asker.Queue(L"user", L"password");
    int32_t method = AuthMethodBasic;
    std::string user, password;
    ASSERT_TRUE(cache.GetCredentials(&asker, method, kProxy, true, L"", user, password));
    ASSERT_EQ(asker.asked.size(), 3u);
    EXPECT_EQ(asker.asked[1].lastError, WebAuthenticator::InvalidPassword);
    EXPECT_EQ(asker.asked[2].lastError, WebAuthenticator::InvalidUserName);
    EXPECT_EQ(user, "user");
    EXPECT_EQ(password, "password");
}

// After the asking limit nothing refused is kept or sent.
TEST(ProxyAuth, TenRefusedAnswersStoreNothing)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    // Queues more answers than the limit allows, so the asking ends because of the limit and not
    // because the queue ran dry.
    for (int i = 0; i < 12; ++i)
        asker.Queue(L"a:b", L"pw");
    int32_t method = AuthMethodBasic;
    std::string user, password;
    EXPECT_FALSE(cache.GetCredentials(&asker, method, kProxy, true, L"", user, password));
    // Ten questions were asked, so two of the twelve answers are still queued.
    EXPECT_EQ(asker.asked.size(), 10u);
    EXPECT_TRUE(user.empty());
    EXPECT_TRUE(password.empty());
    EXPECT_FALSE(cache.HasEntry(kProxy));
    HTTPHeaders headers;
    EXPECT_FALSE(cache.AddProxyAuthorization(nullptr, kProxy, AuthMethodCachedOnly, L"", headers));
    EXPECT_FALSE(headers.HasHeader("Proxy-Authorization"));
}

TEST(ProxyAuth, SocksLengthLimits)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    // One character over the limit, first in the name, then in the password. Each length is sent
    // as a single byte, so 255 is the largest that fits, and the third answer uses exactly that.
    asker.Queue(std::wstring(256, L'u'), L"p");
    asker.Queue(L"u", std::wstring(256, L'p'));
    asker.Queue(std::wstring(255, L'u'), std::wstring(255, L'p'));
    std::string request;
    ASSERT_TRUE(cache.GetSocksUserPasswordRequest(&asker, kProxy, AuthMethodSocksUserPassword, request));
    ASSERT_EQ(asker.asked.size(), 3u);
    EXPECT_EQ(asker.asked[1].lastError, WebAuthenticator::InvalidUserName);
    EXPECT_EQ(asker.asked[2].lastError, WebAuthenticator::InvalidPassword);
    std::string expected;
    // The request is a version byte of 1, the length of the name, the name, the length of the
    // password and the password: 1 + 1 + 255 + 1 + 255 = 513 bytes here.
    expected.push_back('\x01');
    expected.push_back(char(255));
    expected += std::string(255, 'u');
    expected.push_back(char(255));
    expected += std::string(255, 'p');
    EXPECT_EQ(request, expected);

    // The method is checked as well: one that does not stand for user and password raises an
    // exception instead of returning false.
    EXPECT_THROW(cache.GetSocksUserPasswordRequest(&asker, kProxy, 1, request), KVIOException);
}

TEST(ProxyAuth, RefusedEntryIsAskedAgain)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    asker.Queue(L"user", L"old");
    asker.Queue(L"user", L"new");
    int32_t method = AuthMethodBasic;
    std::string user, password;
    ASSERT_TRUE(cache.GetCredentials(&asker, method, kProxy, true, L"", user, password));
    // From here on the stored "old" password must not be handed out, which the cached-only request
    // below checks.
    cache.MarkRefused(kProxy);

    HTTPHeaders cached;
    EXPECT_FALSE(cache.AddProxyAuthorization(nullptr, kProxy, AuthMethodCachedOnly, L"", cached));

    method = AuthMethodBasic;
    ASSERT_TRUE(cache.GetCredentials(&asker, method, kProxy, true, L"", user, password));
    // The question carries the reason Refused, so the user can be told that the earlier
    // credentials did not work.
    EXPECT_EQ(asker.asked.back().lastError, WebAuthenticator::Refused);
    EXPECT_EQ(password, "new");

    // A refusal marked for a proxy never answered counts as a first request.
    cache.MarkRefused(L"other:1");
    asker.Queue(L"x", L"y");
    method = AuthMethodBasic;
    ASSERT_TRUE(cache.GetCredentials(&asker, method, L"other:1", true, L"", user, password));
    // There was no entry to mark, so the user must not be told of a refusal.
    EXPECT_EQ(asker.asked.back().lastError, WebAuthenticator::NoError);
}

TEST(ProxyAuth, EmptyBasicCredentialsAndUnsupportedMethods)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    asker.Queue(L"", L"");
    HTTPHeaders headers;
    ASSERT_TRUE(cache.AddProxyAuthorization(&asker, kProxy, AuthMethodBasic, L"", headers));
    // Empty credentials are valid for Basic. What gets encoded is the lone colon between them,
    // which is "Og==" in Base64.
    EXPECT_EQ(headers.GetHeader("Proxy-Authorization"), "Basic Og==");

    // NTLM is recognised but never answered, even after asking.
    asker.Queue(L"u", L"p");
    HTTPHeaders ntlm;
    EXPECT_FALSE(cache.AddProxyAuthorization(&asker, L"ntlm:1", AuthMethodNtlm, L"", ntlm));
    // The answer given for NTLM is not kept, so no later request can find an entry that cannot be
    // used.
    EXPECT_FALSE(cache.HasEntry(L"ntlm:1"));

    // AuthMethodAny names no concrete scheme, so no header can be built from it, and that is an
    // error rather than a false result.
    EXPECT_THROW(ProxyCredentialCache::SetAuthorizationHeader(AuthMethodAny, "u", "p", headers), KVException);
    // With AuthMethodNone there is nothing to add, so the call succeeds without an authenticator.
    EXPECT_TRUE(cache.AddProxyAuthorization(nullptr, kProxy, AuthMethodNone, L"", headers));
}

TEST(ProxyAuth, BrowserRequestsMarkTheEntryRefused)
{
    ProxyCredentialCache cache;
    QueuedAuthenticator asker;
    asker.Queue(L"first", L"1");
    asker.Queue(L"second", L"2");
    std::wstring user, password;
    ASSERT_TRUE(cache.GetCredentialsW(&asker, L"https://site/", false, L"realm", user, password));
    EXPECT_EQ(user, L"first");
    // The same resource is asked for again without a call to MarkRefused. The repeated request
    // itself counts as a sign that "first" did not work, so the store asks again instead of
    // returning it.
    ASSERT_TRUE(cache.GetCredentialsW(&asker, L"https://site/", false, L"realm", user, password));
    EXPECT_EQ(asker.asked.back().lastError, WebAuthenticator::Refused);
    EXPECT_EQ(user, L"second");
    EXPECT_FALSE(asker.asked.back().proxy);
}
