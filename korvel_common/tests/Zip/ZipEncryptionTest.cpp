/*
 * Checks how ZipFile reads and writes encrypted members, against archives made by 7-Zip, Info-ZIP
 * and Python's zipfile as well as its own. A test hands ZipFile the address of a cache with
 * scripted answers, reads or adds members, then compares the bytes, the error code and message,
 * and what the cache recorded of the calls. A null cache brings the fallback password into play
 * instead. Damage is made by editing bytes of a finished archive at offsets worked out from the
 * ZIP headers. Tests that cannot do without 7-Zip skip when it is absent; the others run without
 * it.
 */
#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

#include <utility>

using namespace ziptest;

namespace {

// An application's password cache with scripted answers.
class ScriptedCache : public MZipAuthentizationCache
{
public:
    // Used up from the front, one per request: the first half is the code GetPassword returns, the
    // second the password it hands out.
    std::vector<std::pair<int, std::wstring>> answers;
    TZipEncryption encryption = TZipEncryption::None;
    // Counts every request, also those made after the answers ran out, so it can exceed
    // answers.size().
    int asked = 0;
    int encryptionAsked = 0;
    std::vector<std::wstring> acceptedNames;
    std::vector<bool> writingFlags;

    int GetPassword(const ZipFile&, const std::wstring&, int64_t, bool writing, std::wstring& password) override
    {
        // Recorded before the answers are looked at, so a request that gets no password leaves its
        // flag too.
        writingFlags.push_back(writing);
        if (static_cast<size_t>(asked) >= answers.size()) {
            ++asked;
            return kZipNoPassword;
        }
        const auto& answer = answers[static_cast<size_t>(asked++)];
        password = answer.second;
        return answer.first;
    }
    // Sixteen bytes, the salt length of AES-256 members, and the same on each call.
    void GetSalt(std::string& salt) override { salt = "0123456789abcdef"; }
    TZipEncryption GetEncryption(const ZipFile&, const std::wstring&) override
    {
        ++encryptionAsked;
        return encryption;
    }
    void PasswordAccepted(const ZipFile&, const std::wstring& name, const std::wstring&) override
    {
        // Tests compare this list as a whole, so its order and any repeated name matter, not just
        // whether a name is in it.
        acceptedNames.push_back(name);
    }
};

class ZipEncryption : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }

    // A 7-Zip archive of one member "secret.txt" with the given AES strength.
    std::string SevenZipAes(const std::string& name, const std::string& method, const std::string& password,
                            const std::string& content)
    {
        const std::string seven = SevenZip();
        if (seven.empty())
            return {};
        // Each archive gets a source folder named after it, so archives made with different
        // content in one test do not share a secret.txt.
        const std::string dir = Path(name + ".src");
        CUtils::CreateDirectories(W(dir), false);
        kvtest::WriteFile(dir + "/secret.txt", content);
        const std::string archive = Path(name);
        const kvtest::ProcessResult r =
            kvtest::Run({seven, "a", "-tzip", "-mem=" + method, "-p" + password, archive, dir + "/secret.txt"});
        // A failed run is recorded but the path is still returned; the caller then fails again
        // when it opens the archive.
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return archive;
    }

    static std::string Content()
    {
        std::string text;
        // The same text on each call, so a test can write it and later build it again to compare.
        // It begins "0,828,643," because 7919 % 1013 is 828 and 15838 % 1013 is 643.
        for (int i = 0; i < 2000; ++i)
            text += std::to_string(i * 7919 % 1013) + ",";
        return text;
    }
};

} // namespace

TEST_F(ZipEncryption, ReadsSevenZipAesMembersWithTheRightPassword)
{
    if (SevenZip().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    const std::string content = Content();
    for (const char* method : {"AES256", "AES192", "AES128"}) {
        SCOPED_TRACE(method);
        const std::string path = SevenZipAes(std::string(method) + ".zip", method, "Pa55word", content);
        // Declared before the ZipFile that is given its address, so it is destroyed after it. The
        // other tests keep this order as well.
        ScriptedCache cache;
        cache.answers = {{kZipPasswordFinal, L"Pa55word"}};
        ZipFile zip(W(path), &cache, false, false, false);
        TZipFileIteratorEntry entry;
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        ASSERT_TRUE(it.NextEntry(entry));
        // The encrypted bit has to show in the listing, before any password was asked for.
        EXPECT_EQ(entry.attributes & 0x4000, 0x4000u);
        std::unique_ptr<InputStream> in(entry.GetUncompressedData());
        EXPECT_EQ(Streams::ReadStream(*in), content);
        EXPECT_EQ(cache.acceptedNames, std::vector<std::wstring>{L"secret.txt"});
        // One flag means one request for the whole read, and false means it was made for reading.
        EXPECT_EQ(cache.writingFlags, std::vector<bool>{false});
    }
}

TEST_F(ZipEncryption, PasswordAnswersWrongPasswordsAndTheRetryBound)
{
    if (SevenZip().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    const std::string path = SevenZipAes("p.zip", "AES256", "right", "payload");

    ScriptedCache finalWrong;
    // A "final" answer ends the matter: the wrong password raises the error at once instead of a
    // second request.
    finalWrong.answers = {{kZipPasswordFinal, L"wrong"}};
    ZipFile a(W(path), &finalWrong, false, false, false);
    const Thrown wrong = Catch([&] { ReadMember(a, "secret.txt"); });
    EXPECT_EQ(wrong.code, -1380001);
    EXPECT_EQ(wrong.message, "Invalid password");

    ScriptedCache retry;
    retry.answers = {{kZipPasswordRetry, L"wrong"}, {kZipPasswordRetry, L"right"}};
    ZipFile b(W(path), &retry, false, false, false);
    EXPECT_EQ(ReadMember(b, "secret.txt"), "payload");
    EXPECT_EQ(retry.asked, 2);

    // With nothing scripted the first request already gets kZipNoPassword, which has an error of
    // its own, apart from that of a wrong password.
    ScriptedCache none;
    ZipFile c(W(path), &none, false, false, false);
    const Thrown missing = Catch([&] { ReadMember(c, "secret.txt"); });
    EXPECT_EQ(missing.code, -1380007);
    EXPECT_EQ(missing.message, "Password not supplied");

    ScriptedCache tooLong;
    tooLong.answers = {{kZipPasswordTooLong, L""}};
    ZipFile d(W(path), &tooLong, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(d, "secret.txt"); }).message, "Password is too long");

    // Without a cache the fallback password is offered again and again;
    // the same answer twice ends the asking.
    ZipFile e(W(path), nullptr, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(e, "secret.txt"); }).message, "Invalid password");

    // A provider that keeps changing its wrong answer is stopped too.
    ScriptedCache endless;
    // The guesses all differ, since a repeated answer would end the asking for another reason. If
    // ZipFile went through all hundred, the cache would next answer kZipNoPassword and the message
    // would change, so the two checks below both show that ZipFile stopped by its own bound.
    for (int i = 0; i < 100; ++i)
        endless.answers.push_back({kZipPasswordRetry, W("guess" + std::to_string(i))});
    ZipFile f(W(path), &endless, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(f, "secret.txt"); }).message, "Invalid password");
    EXPECT_LT(endless.asked, 100);
}

TEST_F(ZipEncryption, TheFallbackPasswordOpensDeploymentPackages)
{
    if (SevenZip().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    const std::string path = SevenZipAes("f.zip", "AES256", "kvzp", "package");
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "secret.txt"), "package");
}

TEST_F(ZipEncryption, TamperedDataAndMissingAesFields)
{
    if (SevenZip().empty())
        GTEST_SKIP() << "7-Zip is not installed";
    const std::string path = SevenZipAes("t.zip", "AES256", "pw", Content());
    const std::string bytes = kvtest::ReadFile(path);
    // Reads a little-endian 16-bit field. The casts to unsigned char matter where char is signed:
    // a byte such as 0x99 would otherwise widen to a negative number and spoil the sum.
    const auto le16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at]) |
                                   (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    // A local header has 30 fixed bytes, with the name's length at offset 26 and the extra field's
    // at 28. For "secret.txt" the data starts at 30 + 10 + the extra field's length.
    const size_t dataStart = 30 + le16(26) + le16(28);

    std::string flipped = bytes;
    // AES-256 data opens with a 16-byte salt and a 2-byte password check, 18 in all. Going 40
    // bytes further leaves both intact, so the password is still taken and only the authentication
    // code can reveal the change.
    flipped[dataStart + 18 + 40] ^= 0x01;
    kvtest::WriteFile(Path("flipped.zip"), flipped);
    ScriptedCache cache;
    cache.answers = {{kZipPasswordFinal, L"pw"}};
    ZipFile tampered(W(Path("flipped.zip")), &cache, false, false, false);
    const Thrown t = Catch([&] { ReadMember(tampered, "secret.txt"); });
    EXPECT_EQ(t.code, -1380003) << t.message;
    EXPECT_EQ(t.message, "Authentication failed");

    // The AES field's identifier renamed in the local header, then in the
    // central header.
    const std::string id("\x01\x99", 2);
    // The search starts where the local header's extra field does, just behind the name, and the
    // next one starts at the first central header, so each finds its own copy of the field. Only
    // one byte of the identifier changes afterwards, so no length or offset in the archive moves.
    const size_t local = bytes.find(id, 30 + le16(26));
    const size_t central = bytes.find(id, bytes.find("PK\x01\x02"));
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    std::string noLocal = bytes;
    noLocal[local] = 0x02;
    kvtest::WriteFile(Path("nolocal.zip"), noLocal);
    ScriptedCache cache2;
    cache2.answers = {{kZipPasswordFinal, L"pw"}};
    // The archive still opens, as the constructor is outside Catch; the local header's missing
    // field shows only when the member is read.
    ZipFile a(W(Path("nolocal.zip")), &cache2, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(a, "secret.txt"); }).message, "Missing AES encryption header");
    std::string noCentral = bytes;
    noCentral[central] = 0x02;
    kvtest::WriteFile(Path("nocentral.zip"), noCentral);
    // Here the constructor itself must throw, so the archive is opened inside the lambda.
    const Thrown open = Catch([&] { ZipFile b(W(Path("nocentral.zip")), nullptr, false, false, false); });
    EXPECT_EQ(open.code, -18);
}

TEST_F(ZipEncryption, MembersWrittenForAnAesCacheAreAes256AndOthersReadThem)
{
    const std::string path = Path("ours.zip");
    ScriptedCache cache;
    // Asks for 128 bits on purpose: the strength byte checked below must say 256 all the same.
    cache.encryption = TZipEncryption::Aes128;
    // More answers than the two writes and one read should need; how many are used is not checked.
    for (int i = 0; i < 6; ++i)
        cache.answers.push_back({kZipPasswordFinal, L"Secret!"});
    {
        ZipFile zip(W(path), &cache, true, false, false);
        {
            // The block releases the stream before the next member is added.
            RefPtr<OutputStream> out = zip.AddFile(L"one.txt", nullptr, nullptr);
            out->WriteString(Content());
        }
        {
            RefPtr<OutputStream> out = zip.AddFile(L"dir/two.txt", nullptr, nullptr);
            out->WriteString("second");
        }
        // Reads a member back through the object that wrote it, while that object is still open.
        EXPECT_EQ(ReadMember(zip, "one.txt"), Content());
    }
    // Two members were added, yet the kind of encryption was asked for only once.
    EXPECT_EQ(cache.encryptionAsked, 1);
    EXPECT_EQ(cache.writingFlags.front(), true);
    const std::string bytes = kvtest::ReadFile(path);
    // The AES field in the central header: identifier, data size 7, version 2, then the letters
    // "AE". The length 8 is passed because the zero bytes would end a C string early, and the
    // literal is split because "\x00AE" would be read as one long hex escape. The strength byte
    // follows directly, at offset 8.
    const size_t field = bytes.find(std::string("\x01\x99\x07\x00\x02\x00"
                                                "AE",
                                                8),
                                    bytes.find("PK\x01\x02"));
    ASSERT_NE(field, std::string::npos);
    EXPECT_EQ(bytes[field + 8], 3); // strength 256
    const std::string seven = SevenZip();
    if (!seven.empty()) {
        const kvtest::ProcessResult r = kvtest::Run({seven, "t", path, "-pSecret!"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The failing run shows that the members really are encrypted; a plain archive would pass
        // the test with any password.
        const kvtest::ProcessResult bad = kvtest::Run({seven, "t", path, "-pwrong"});
        EXPECT_NE(bad.exitCode, 0);
    }
    ScriptedCache reader;
    reader.answers = {{kZipPasswordFinal, L"Secret!"}};
    ZipFile zip(W(path), &reader, false, false, false);
    EXPECT_EQ(ReadMember(zip, "dir/two.txt"), "second");
}

TEST_F(ZipEncryption, StrongEncryptionIsRecognisedAndRefused)
{
    // The script sets the flags after zipfile has closed the archive. 0x41 is bit 0, encrypted,
    // with bit 6, strong encryption; the flags sit at offset 6 of a local header and 8 of a
    // central one. "strong" has to be written first, because the script patches the local header
    // at offset 0 and the first central header it finds.
    const std::string path = Path("strong.zip");
    // A member flagged for strong encryption whose data starts with a
    // well-formed decryption header.
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('strong', b'\x00\x00' + b'\x04\x00\x00\x00' + b'abcd' + b'ciphertext')
    z.writestr('plain', 'still readable')
data = bytearray(open(sys.argv[1], 'rb').read())
local = 0
data[local + 6] |= 0x41
central = data.find(b'PK\x01\x02')
data[central + 8] |= 0x41
open(sys.argv[1], 'wb').write(bytes(data))
)",
           {path});
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(zip, "strong"); }).message, "Unsupported encryption algorithm");
    // The refusal concerns one member: the same object goes on to read the other.
    EXPECT_EQ(ReadMember(zip, "plain"), "still readable");
}

namespace {

// Archives of the traditional PKWARE cipher, made by Info-ZIP's zip -P
// (deflated and stored) and by 7-Zip's ZipCrypto, each with the members
// "note.txt" and "data/big.bin".
class ZipPkware : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }

    // Starts "0\n7919,15838,": a line break follows each number whose index is a multiple of 16.
    // It is the same on each call, and long enough for the damage test to change a byte thousands
    // of bytes into it.
    static std::string Big()
    {
        std::string text;
        for (int i = 0; i < 30000; ++i)
            text += std::to_string(i * 7919 % 100003) + (i % 16 ? "," : "\n");
        return text;
    }

    // Writes the two files on the first call and reuses them later, with note.txt as the sign that
    // they exist.
    std::string Sources()
    {
        const std::string dir = Path("src");
        if (!kvtest::FileExists(dir + "/note.txt")) {
            CUtils::CreateDirectories(W(dir + "/data"), false);
            kvtest::WriteFile(dir + "/note.txt", "a short note\n");
            kvtest::WriteFile(dir + "/data/big.bin", Big());
        }
        return dir;
    }

    // Runs inside the source folder so that the members get the relative names the tests look up.
    // The password and paths stand in single quotes in the shell command, so they must not contain
    // one themselves.
    std::string InfoZip(const std::string& name, const std::string& password, bool stored = false)
    {
        const std::string archive = Path(name);
        const kvtest::ProcessResult r =
            kvtest::Run({"sh", "-c",
                         "cd '" + Sources() + "' && zip -q " + (stored ? "-0 " : "") + "-P '" + password + "' '" +
                             archive + "' note.txt data/big.bin"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return archive;
    }

    // Call only when SevenZip() is not empty: its result is the command word itself, and it is not
    // quoted, so it must be a single shell word.
    std::string SevenZipCrypto(const std::string& name, const std::string& password)
    {
        const std::string archive = Path(name);
        const kvtest::ProcessResult r =
            kvtest::Run({"sh", "-c",
                         "cd '" + Sources() + "' && " + SevenZip() + " a -bd -tzip -mem=ZipCrypto '-p" + password +
                             "' '" + archive + "' note.txt data/big.bin"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return archive;
    }

    // Lists the archive, then reads both members with one final answer scripted for each. The
    // count of exactly two encrypted members also holds for archives that gained plain members
    // since.
    void ExpectReadWith(const std::string& archive, const std::string& password)
    {
        ScriptedCache cache;
        cache.answers = {{kZipPasswordFinal, W(password)}, {kZipPasswordFinal, W(password)}};
        ZipFile zip(W(archive), &cache, false, false, false);
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        TZipFileIteratorEntry item;
        int encrypted = 0;
        while (it.NextEntry(item))
            encrypted += (item.attributes & 0x4000) != 0;
        EXPECT_EQ(encrypted, 2);
        EXPECT_EQ(ReadMember(zip, "note.txt"), "a short note\n");
        EXPECT_EQ(ReadMember(zip, "data/big.bin"), Big());
        // The password counts as accepted once the data proved it.
        EXPECT_EQ(cache.acceptedNames, (std::vector<std::wstring>{L"note.txt", L"data/big.bin"}));
    }

    // Traditional encryption checks one byte of its random header: a wrong
    // password gets past it once in 256 archives and then fails on the data
    // instead. Never is anything read or the password accepted; of a few
    // wrong passwords at least one is refused at once.
    void ExpectRefused(const std::string& archive)
    {
        int refusedAtOnce = 0;
        // All four passing the one-byte check has a chance of 1 in 256^4, about one in four
        // billion, so the count below can be required to be above zero.
        for (const wchar_t* password : {L"not it", L"not it 2", L"not it 3", L"not it 4"}) {
            ScriptedCache wrong;
            wrong.answers = {{kZipPasswordFinal, password}};
            ZipFile zip(W(archive), &wrong, false, false, false);
            const Thrown t = Catch([&] { ReadMember(zip, "note.txt"); });
            if (t.code == -1380001) {
                EXPECT_EQ(t.message, "Invalid password");
                ++refusedAtOnce;
            } else {
                // The password got past the header check, so the member was decrypted to wrong
                // bytes, and the data's own check has to fail.
                EXPECT_EQ(t.code, -1380004) << t.message;
                EXPECT_EQ(t.message, "Verification failed");
            }
            EXPECT_TRUE(wrong.acceptedNames.empty());
        }
        EXPECT_GT(refusedAtOnce, 0);
    }
};

} // namespace

TEST_F(ZipPkware, InfoZipAndSevenZipArchivesAreReadWithTheRightPasswordOnly)
{
    std::vector<std::string> archives = {InfoZip("deflated.zip", "s3cret"), InfoZip("stored.zip", "s3cret", true)};
    if (!SevenZip().empty())
        archives.push_back(SevenZipCrypto("seven.zip", "s3cret"));
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        ExpectReadWith(archive, "s3cret");
        ExpectRefused(archive);
    }
}

TEST_F(ZipPkware, PasswordAnswersAreThoseOfAesMembers)
{
    // The answers below need "wrong" and the fallback password refused by
    // the one-byte header check, which lets a wrong password pass once in
    // 256 archives (see above): an archive where both are refused at once.
    std::string archive;
    // Each archive has a new random header, so another try can turn out differently. One is
    // unsuitable about twice in 256 times, so the first nearly always serves and eight failures in
    // a row are not to be expected.
    for (int i = 0; i < 8 && archive.empty(); ++i) {
        const std::string made = InfoZip("p" + std::to_string(i) + ".zip", "right");
        ScriptedCache wrong;
        wrong.answers = {{kZipPasswordFinal, L"wrong"}};
        ZipFile withWrong(W(made), &wrong, false, false, false);
        ZipFile withFallback(W(made), nullptr, false, false, false);
        if (Catch([&] { ReadMember(withWrong, "note.txt"); }).code == -1380001 &&
            Catch([&] { ReadMember(withFallback, "note.txt"); }).code == -1380001)
            archive = made;
    }
    ASSERT_FALSE(archive.empty());

    // Answer 2: asked again until the right one comes.
    ScriptedCache retry;
    retry.answers = {{kZipPasswordRetry, L"wrong"}, {kZipPasswordRetry, L"right"}};
    ZipFile a(W(archive), &retry, false, false, false);
    EXPECT_EQ(ReadMember(a, "note.txt"), "a short note\n");
    EXPECT_EQ(retry.asked, 2);

    ScriptedCache none;
    ZipFile b(W(archive), &none, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(b, "note.txt"); }).code, -1380007);

    // Without a cache the deployment's fallback password is tried, once.
    ZipFile c(W(archive), nullptr, false, false, false);
    EXPECT_EQ(Catch([&] { ReadMember(c, "note.txt"); }).message, "Invalid password");
    const std::string package = InfoZip("package.zip", "kvzp");
    ZipFile d(W(package), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(d, "data/big.bin"), Big());
    // A second stream of the same member asks again and reads the same.
    EXPECT_EQ(ReadMember(d, "data/big.bin"), Big());
}

TEST_F(ZipPkware, DamagedDataFailsItsCheckAndUnzipsToNothing)
{
    // Stored, not deflated, so that a changed byte alters the content without breaking a
    // compressed stream, and the member's checksum is what catches it.
    const std::string archive = InfoZip("d.zip", "kvzp", true);
    std::string bytes = kvtest::ReadFile(archive);
    // The first match is the name in the member's local header, since the central directory comes
    // after all the data.
    const size_t at = bytes.find("data/big.bin");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of the name. The rest leads well past the 12-byte encryption header, so the
    // password check still passes.
    bytes[at + 12 + 40 + 5000] ^= 0x20; // inside the stored, encrypted data
    kvtest::WriteFile(archive, bytes);

    ZipFile zip(W(archive), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "note.txt"), "a short note\n");
    const Thrown t = Catch([&] { ReadMember(zip, "data/big.bin"); });
    EXPECT_EQ(t.code, -1380004);
    EXPECT_EQ(t.message, "Verification failed");

    const std::string target = Path("out");
    // Unpacking must report the failure and also leave no file with the damaged content behind.
    EXPECT_FALSE(CUtils::UnzipFile(W(archive), W(target), false));
    EXPECT_FALSE(kvtest::FileExists(target + "/data/big.bin"));

    // The sound archive unpacks with the fallback password.
    const std::string sound = InfoZip("s.zip", "kvzp");
    ASSERT_TRUE(CUtils::UnzipFile(W(sound), W(Path("good")), false));
    EXPECT_EQ(kvtest::ReadFile(Path("good/data/big.bin")), Big());
    EXPECT_EQ(kvtest::ReadFile(Path("good/note.txt")), "a short note\n");
}

TEST_F(ZipPkware, RewrittenArchivesKeepTheirEncryptedMembers)
{
    std::vector<std::string> archives = {InfoZip("deflated.zip", "pw")};
    if (!SevenZip().empty())
        archives.push_back(SevenZipCrypto("seven.zip", "pw"));
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        {
            // No cache is given, and the archive's password is not the fallback one, so the save
            // has to carry the encrypted members over without being able to decrypt them.
            ZipFile zip(W(archive), nullptr, false, false, false);
            zip.AddFile(L"added.txt", std::string("plain, added later"), false);
            ASSERT_EQ(zip.Close(), 0);
        }
        {
            ZipFile zip(W(archive), nullptr, false, false, false);
            // Declared after the ZipFile, so the stream is released first when the block ends;
            // this time there is no call to Close, and the archive is finished by its destructor.
            RefPtr<OutputStream> out = zip.AddFile(L"streamed.txt", nullptr, nullptr);
            out->WriteString("streamed later");
        }
        ExpectToolsAccept(archive, "pw");
        // Expects exactly two encrypted members, which also shows that the two added ones stayed
        // plain.
        ExpectReadWith(archive, "pw");
        ZipFile zip(W(archive), nullptr, false, false, false);
        EXPECT_EQ(ReadMember(zip, "added.txt"), "plain, added later");
        EXPECT_EQ(ReadMember(zip, "streamed.txt"), "streamed later");
    }
}
