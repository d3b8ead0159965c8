// Task files against python3 (hashlib, cryptography) and openssl enc.
#include "Signing/JavaSignerHelper.h"
#include "SigningTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

using namespace kvsigntest;
using kvtest::ThrownText;

namespace {

const char* const kPythonDecrypt = "import sys, hashlib\n"
                                   "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                                   "path, keytext = sys.argv[1], sys.argv[2]\n"
                                   "h = hashlib.sha256(path.encode('utf-8') + keytext.encode('latin-1')).digest()\n"
                                   "for _ in range(378): h = hashlib.sha256(h).digest()\n"
                                   "data = open(path, 'rb').read()\n"
                                   "d = Cipher(algorithms.AES(h[:16]), modes.CBC(data[:16])).decryptor()\n"
                                   "plain = d.update(data[16:]) + d.finalize()\n"
                                   "pad = plain[-1]\n"
                                   "assert 1 <= pad <= 16 and plain[-pad:] == bytes([pad]) * pad\n"
                                   "sys.stdout.write(h[:16].hex() + '\\n')\n"
                                   "sys.stdout.buffer.write(plain[:-pad])\n";

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class TaskFiles : public kvtest::RootedTest
{};

} // namespace

TEST_F(TaskFiles, PythonAndOpensslDecryptWhatWeWrite)
{
    if (!HavePython("cryptography"))
        GTEST_SKIP() << "python3-cryptography missing";
    const std::string path = root_ / "sgncfg_Ab3dE9.bin";
    // 32 bytes of JSON: the padding adds a whole block.
    const std::string json = "{\"task\":\"qrdetect\",\"x\":\"abcdef\"}";
    ASSERT_EQ(json.size(), 32u);
    JavaSignerHelper::EncryptContentToFile(json, W(path));
    const std::string file = kvtest::ReadFile(path);
    EXPECT_EQ(file.size(), 64u);

    const kvtest::ProcessResult py = kvtest::Run({Python(), "-c", kPythonDecrypt, path, KORVEL_SIGNER_KEY_TEXT});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    const std::string keyHex = py.out.substr(0, py.out.find('\n'));
    EXPECT_EQ(keyHex, Hex(JavaSignerHelper::DeriveSignerKey(path)));
    EXPECT_EQ(py.out.substr(py.out.find('\n') + 1), json);

    kvtest::WriteFile(root_ / "body.bin", file.substr(16));
    const kvtest::ProcessResult ossl = kvtest::Run({"openssl", "enc", "-d", "-aes-128-cbc", "-K", keyHex, "-iv",
                                                    Hex(file.substr(0, 16)), "-in", root_ / "body.bin"});
    ASSERT_EQ(ossl.exitCode, 0) << ossl.err;
    EXPECT_EQ(ossl.out, json);
    EXPECT_EQ(JavaSignerHelper::ReadAndDecryptFile(W(path)), json);
}

TEST_F(TaskFiles, SizesFollowThePadding)
{
    const std::string key = JavaSignerHelper::DeriveSignerKey("/t/a.bin");
    ASSERT_EQ(key.size(), 16u);
    struct Case
    {
        size_t plain;
        size_t cipher;
    };
    for (const Case c : {Case{0, 32}, Case{1, 32}, Case{15, 32}, Case{16, 48}, Case{31, 48}, Case{32, 64}}) {
        const std::string plain(c.plain, 'q');
        const std::string cipher = JavaSignerHelper::AesEncrypt(plain, key);
        EXPECT_EQ(cipher.size(), c.cipher) << c.plain;
        EXPECT_EQ(JavaSignerHelper::AesDecrypt(cipher, key), plain);
    }
    // Fresh IVs: the same text never gives the same file twice.
    EXPECT_NE(JavaSignerHelper::AesEncrypt("same", key), JavaSignerHelper::AesEncrypt("same", key));
    EXPECT_NE(JavaSignerHelper::DeriveSignerKey("/t/a.bin"), JavaSignerHelper::DeriveSignerKey("/t/A.bin"));
}

TEST_F(TaskFiles, DamagedFilesAreRefused)
{
    const std::string path = root_ / "task.bin";
    const std::string json(40, 'j');
    JavaSignerHelper::EncryptContentToFile(json, W(path));
    const std::string good = kvtest::ReadFile(path);
    ASSERT_EQ(good.size(), 64u);
    auto readWith = [&](const std::string& bytes) {
        kvtest::WriteFile(path, bytes);
        return ThrownText([&] { JavaSignerHelper::ReadAndDecryptFile(W(path)); });
    };
    EXPECT_EQ(readWith(good.substr(0, 15)), "CipherText is too small to contain an IV");
    EXPECT_EQ(readWith(good.substr(0, 16)), "AES CBC decryption failed");
    EXPECT_EQ(readWith(good.substr(0, 63)), "AES CBC decryption failed");
    EXPECT_EQ(readWith(good.substr(0, 40)), "AES CBC decryption failed");
    // A bit flipped in the block before the last flips the same bit of the
    // padding: 8 bytes of 8 become 8 bytes of which one is 9 or so.
    std::string flipped = good;
    flipped[16 + 16 + 10] ^= 0x01;
    EXPECT_EQ(readWith(flipped), "Invalid PKCS#7 padding");
    flipped = good;
    flipped[16 + 16 + 15] ^= 0x40;
    EXPECT_EQ(readWith(flipped), "Invalid PKCS#7 padding");
    EXPECT_EQ(readWith(good), "(nothing thrown)");
}

TEST_F(TaskFiles, EveryPaddingByteIsChecked)
{
    // openssl writes a block that ends in 01 02 03: its last byte alone
    // would pass for padding.
    const std::string key = JavaSignerHelper::DeriveSignerKey("x");
    const std::string iv(16, '\x11');
    kvtest::WriteFile(root_ / "plain", std::string(13, 'A') + "\x01\x02\x03");
    const kvtest::ProcessResult r = kvtest::Run(
        {"openssl", "enc", "-e", "-aes-128-cbc", "-nopad", "-K", Hex(key), "-iv", Hex(iv), "-in", root_ / "plain"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ThrownText([&] { JavaSignerHelper::AesDecrypt(iv + r.out, key); }), "Invalid PKCS#7 padding");
    kvtest::WriteFile(root_ / "plain", std::string(13, 'A') + "\x03\x03\x03");
    const kvtest::ProcessResult ok = kvtest::Run(
        {"openssl", "enc", "-e", "-aes-128-cbc", "-nopad", "-K", Hex(key), "-iv", Hex(iv), "-in", root_ / "plain"});
    EXPECT_EQ(JavaSignerHelper::AesDecrypt(iv + ok.out, key), std::string(13, 'A'));
    EXPECT_EQ(ThrownText([&] { JavaSignerHelper::AesDecrypt(std::string(32, 'k'), "short"); }),
              "Failed to set AES decryption key");
}

TEST_F(TaskFiles, TheKeyIsThePathText)
{
    const std::string path = root_ / "a/task.bin";
    CUtils::CreateDirectories(W(root_ / "a"), false);
    JavaSignerHelper::EncryptContentToFile("{\"documents\":[]}", W(path));
    const std::string moved = root_ / "task.bin";
    kvtest::WriteFile(moved, kvtest::ReadFile(path));
    // Another path, or the same file under another spelling, keys another key.
    for (const std::string& other : {moved, root_.path() + "/a/./task.bin", root_.path() + "//a/task.bin"}) {
        std::string plain;
        const std::string thrown = ThrownText([&] { plain = JavaSignerHelper::ReadAndDecryptFile(W(other)); });
        EXPECT_TRUE(thrown != "(nothing thrown)" || plain != "{\"documents\":[]}") << other;
    }
    EXPECT_EQ(JavaSignerHelper::ReadAndDecryptFile(W(path)), "{\"documents\":[]}");
    EXPECT_NE(ThrownText([&] { JavaSignerHelper::ReadFromFile(W(root_ / "none.bin")); }), "(nothing thrown)");
}

TEST_F(TaskFiles, TaskJsonHasTheMembersAndTypes)
{
    KVConfigPdfParameters settings;
    settings.tempdir = "/tmp/x/";
    settings.thumbprint = "ab12";
    settings.tsa = "http://127.0.0.1:1/";
    settings.tsaUser = "u";
    settings.tsaPass = "p\"w";
    settings.reason = "Gr\xc3\xbc\xc3\x9f"
                      "e";
    settings.location = "L";
    settings.contact = "C";
    settings.image = "/i.png";
    settings.toIncludeSignature = true;
    KVConfigPdfParameters doc;
    doc.input = "/in/a.pdf";
    doc.output = "/out";
    doc.page = 2;
    doc.x = 1.5;
    doc.y = 2;
    doc.width = 3.25;
    doc.height = 4;
    doc.angle = 90;
    doc.imageId = "id";
    const std::string text = BuildSignerTask("sign", settings, {doc, KVConfigPdfParameters()});
    EXPECT_NE(text.find("\n  \"contact\""), std::string::npos) << text;

    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    EXPECT_EQ(v.getMemberNames(),
              (std::vector<std::string>{"contact", "documents", "image", "location", "reason", "task", "tempdir",
                                        "thumbprint", "toIncludeSignature", "tsa", "tsaPass", "tsaUser"}));
    EXPECT_EQ(v["task"].asString(), "sign");
    EXPECT_EQ(v["tsaPass"].asString(), "p\"w");
    EXPECT_EQ(v["reason"].asString(), settings.reason);
    EXPECT_TRUE(v["toIncludeSignature"].isBool());
    ASSERT_EQ(v["documents"].size(), 2u);
    const Json::Value& d = v["documents"][0];
    EXPECT_EQ(d.getMemberNames(), (std::vector<std::string>{"angle", "imageId", "input", "output", "page", "rect"}));
    EXPECT_TRUE(d["page"].isInt());
    EXPECT_TRUE(d["angle"].isInt());
    EXPECT_EQ(d["rect"]["width"].asDouble(), 3.25);
    EXPECT_EQ(d["rect"]["x"].asDouble(), 1.5);
    EXPECT_EQ(v["documents"][1]["input"].asString(), "");

    for (const char* bad : {"QRDETECT", "Sign", "", "qrdetect "})
        EXPECT_EQ(ThrownText<std::invalid_argument>([&] { BuildSignerTask(bad, settings, {doc}); }),
                  std::string("Invalid task type: ") + bad);
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { BuildSignerTask("sign", settings, {}); }),
              "Document parameters cannot be null or empty.");
}

TEST_F(TaskFiles, FoldersAndFilesAreNamedAndKeptPrivate)
{
    kvtest::LogCapture log;
    std::wstring folder;
    {
        SignerTaskFolder task;
        folder = task.Folder();
        const std::wstring temp = CUtils::GetTempPathKV();
        ASSERT_EQ(folder.compare(0, temp.size(), temp), 0);
        const std::wstring name = folder.substr(temp.size());
        ASSERT_EQ(name.size(), 9u);
        EXPECT_EQ(name.back(), L'/');
        const std::wstring file = CUtils::GetFileNameFromPath(task.TaskFile());
        ASSERT_EQ(file.size(), 7u + 6u + 4u);
        EXPECT_EQ(file.substr(0, 7), L"sgncfg_");
        EXPECT_EQ(file.substr(13), L".bin");
        for (wchar_t c : name.substr(0, 8) + file.substr(7, 6))
            EXPECT_TRUE(std::iswalnum(c) && c < 128) << static_cast<int>(c);

        struct stat st;
        ASSERT_EQ(stat(U8(folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        JavaSignerHelper::EncryptContentToFile("{}", task.TaskFile());
        ASSERT_EQ(stat(U8(task.TaskFile()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(CUtils::IsExistingDirectory(folder));
    EXPECT_TRUE(log.Contains("Temporary directory cleaned up: " + U8(folder)));
    EXPECT_TRUE(log.Contains("JavaSignerHelper::AesEncrypt: AesEncrypt called with plainText size: 2"));
    EXPECT_TRUE(log.Contains("AesEncrypt completed, output size: 32"));
    EXPECT_TRUE(log.Contains("EncryptContentToFile successfully wrote to file: "));
}

TEST_F(TaskFiles, AWriteFailureIsReported)
{
    kvtest::LogCapture log;
    const std::string path = root_ / "missing/task.bin";
    EXPECT_EQ(ThrownText([&] { JavaSignerHelper::EncryptContentToFile("{}", W(path)); }),
              "Failed to write encrypted content to file.");
    EXPECT_TRUE(log.Contains("EncryptContentToFile encountered an error: Failed to write encrypted content to file."));
}
